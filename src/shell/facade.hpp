// What a host sees of the program: the few things it starts, asks and tells.
// A host includes this and pc/, never the editor, the files, the intro or
// the playback, so that the program's inside can change without its hosts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// ---- Running the program ----

// The program itself, as DOS would start it. Ends through pc::dos::exit.
[[noreturn]] void zimbral_main(int argc, char **argv);
// zimbral_main run to its end, for a host: the exit status, or 1 with what
// went wrong in `failure` when it ended by an exception of its own.
int run_zimbral(int argc, char **argv, std::string &failure);
// Whether a start shows the demo opener and the title logo first (it does
// unless told otherwise).
void set_presentation(bool shown);

// A line the host has for the user about the program's surroundings (it
// runs without sound), from any thread: said on the message line once the
// editor is drawn, as the editor's own messages are, for a second and a half
// or until a command needs the line; the editor never waits for it. Nothing
// is said while it is empty.
void set_start_notice(const char *text);

// The program is ended from outside (a closed terminal, a shutdown, a kill):
// an unsaved song is kept in a rescue file first, then the program ends with
// `status` through its exit handler: 128 + the signal that ended it, as a
// shell reports a program a signal ended, or 1 without one. Called by a host
// on the program thread.
[[noreturn]] void terminate(int status);
// What the user must be told once the terminal is theirs again (the rescue
// file's name); empty when there is nothing to tell.
const char *exit_message();

// Every module's state back to what it is before the program starts, so
// that one process can run the program more than once (the test host).
void reset_program();

// ---- What a host asks while the program runs ----

// The editor waits at its prompt for a command (a window's close button is
// then its EXIT command).
bool waiting_for_command();
// Nothing hears the timer ticks now: the player is idle, and the fast clock,
// if installed, calls nothing but the player, whose idle ticks do nothing.
// A tick source may then rest.
bool ticks_unheard();
// For a crash-signal handler: an unsaved song written to a rescue file with
// async-signal-safe calls only. The line for the user, or nullptr when there
// was nothing to keep.
const char *keep_song_at_crash();

// ---- A song file's sound, for the offline render ----

// The song file's header: how long it is, and whether `bytes` begin with
// its signature.
size_t song_header_bytes();
bool song_file_signed(const uint8_t *bytes, size_t length);
// Whether the header's settings are ones a grid can hold (a user scale the
// SCALE dialog takes, say): a song file whose settings are not is no song.
bool song_settings_fit(const uint8_t *bytes, size_t length);
// How long a note stream sounds, in PIT clocks, up to its end pair.
uint64_t stream_pit_clocks(const uint8_t *stream, size_t bytes);
// The most bytes of note stream the player reads, with room left behind
// them for the end pair that closes them.
size_t stream_room();
// The player made to sound `bytes` of note stream (cut to stream_room and
// closed with an end pair) from a buffer of its own: the fast clock
// installed with the player, and the start requested. The host then raises
// the ticks.
void play_stream(const uint8_t *stream, size_t bytes);
// The player has met the end of that stream.
bool stream_ended();
// The fast clock put back and the buffer let go.
void end_stream();
// For a stream of `bytes` of which the player sounds only the first `kept`:
// "kept 74.8 s of 1800 s", or nothing when they sound as long.
std::string stream_kept_text(const uint8_t *stream, size_t bytes, size_t kept);

// ---- What a page asks and tells while the program runs ----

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

// How WRITE has its WAV file rendered outside the running program, for a
// host that has no process of its own to run it in: the WAV file's bytes of
// the song file `song`, false when the render failed.
using WavRenderer = bool (*)(const std::vector<uint8_t> &song, std::vector<uint8_t> &wav);
void set_wav_renderer(WavRenderer render);

// The song as the editor's header names it: its name ("NEW" for a new
// one), and whether the header marks it with * as changed since it was
// last saved or loaded. Cheap enough to ask on every frame.
std::string song_name();
bool song_unsaved();
// The host is going away at once: the song file of an unsaved song, for
// the host to keep as a rescue file (empty when there is nothing to keep).
// Waits for nothing; playback stops.
std::vector<uint8_t> unsaved_song();

// The column of the grid the playhead shows, or -1 when no song plays.
int32_t playhead_column();

} // namespace shell
