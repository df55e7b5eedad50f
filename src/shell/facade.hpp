// What a host may ask of the program, beside starting it: the small set of
// calls that keeps the hosts clear of the editor, the files, the intro and
// playback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell::facade {

// Whether the start shows the demo opener and the title logo.
void set_presentation(bool shown);

// True while the editor's command loop waits for a key or the mouse.
bool waiting_for_command();

// True while the keyboard's piano rows put notes (the K entry is on): a
// host then gives those keys by their place, whatever the layout types.
bool piano_keys();

// Loads the song file `name` as LOAD loads a picked one. Only while the
// command loop waits for a command.
void load_song(const char *name);

// The song as SAVE would write it, compiled anew (playback stops, as for
// every command that rewrites the note stream). Only while the command loop
// waits for a command.
std::vector<uint8_t> song_file();

// Whether the bytes are a song file this program can hold (the signature,
// settings it can take).
bool is_song_file(const std::vector<uint8_t> &bytes);

// A song file made of a MIDI file's melody, as --import makes it: false,
// with the reason in `error`, when nothing can be made of the file. The
// program's own song is left as it is.
bool import_midi(const std::vector<uint8_t> &midi, std::vector<uint8_t> &song, std::string &error);

// How WRITE has its WAV file rendered outside the running program (see
// files::render_wav).
using WavRenderer = bool (*)(const std::vector<uint8_t> &song, const std::string &wav_path);
void set_wav_renderer(WavRenderer render);

// True when the song has notes not yet kept in a song file.
bool song_unsaved();
// The host is going away at once: the song file of an unsaved song, for
// the host to keep as a rescue file (empty when there is nothing to keep).
// Waits for nothing; playback stops.
std::vector<uint8_t> unsaved_song();

// The column of the grid the playhead shows, or -1 when no song plays.
int32_t playhead_column();

} // namespace shell::facade
