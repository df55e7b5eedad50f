// A song file whose stream is longer than the player's buffer: the editor,
// the render and the exports play what the buffer holds, and say so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace exchange {

// The bytes of a stored stream that the buffer holds with the end pair
// behind them.
size_t playable_bytes(size_t stream_bytes);

// "kept 74.8 s of 1800 s" when the first `kept` bytes of the stream sound
// less than all `bytes` of it, else nothing: times as the player sounds
// them, on the fast tick.
std::string kept_text(const uint8_t *stream, size_t bytes, size_t kept);

} // namespace exchange
