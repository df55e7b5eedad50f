#include "playback/note_stream.hpp"

namespace playback {
uint8_t *file_mem = nullptr;
}
