// WRITE: the song in another program's format, asked for on the message
// line as SAVE asks, written whole or not at all.
#include "exchange/timeline.hpp"
#include "files/save.hpp"
#include "files/write.hpp"
#include "host/sound/render.hpp"
#include "playback/compiler.hpp"
#include "support/audio_analysis.hpp"
#include "support/files_fixture.hpp"

#include <algorithm>
#include <cerrno>
#include <sys/wait.h>

namespace {

using files_testing::Editor;
using files_testing::folder_names;
using testing_support::read_file;
using testing_support::write_file;

// Drives the export dialog with typed keys and checks both the message line and the files left in
// the folder. The base fixture puts notes into the editor and installs a WAV renderer that works
// through a child process; the helper that compiles the song lets a test call the exporters
// directly and compare the bytes. Screen reads are scheduled before the keys are run, at offsets
// that fall between two keypresses or after the last one, so moving a key in a typed string means
// moving the matching offset too.
struct Write : Editor {
    void SetUp() override {
        Editor::SetUp();
        files::render_wav = [](const std::vector<uint8_t> &song, pc::safe::Output &out,
                               const files::WavProgress &progress) {
            host::ChildRender r = host::render_in_child(ZIMBRAL_BINARY, song, out, progress);
            // The outcome is cast by number, so the two Outcome enums must list their values in
            // the same order.
            return files::WavRender{static_cast<files::WavRender::Outcome>(r.outcome), r.why};
        };
        put_notes(5, 10, 3);
        put_notes(20, 14, 40);
        put_notes(36, 60, 7);
    }
    void TearDown() override {
        // The hook is global state, so it is cleared here and does not carry over into a later
        // test.
        files::render_wav = nullptr;
        Editor::TearDown();
    }
    // The song as the compiler makes it, and as a song file.
    std::vector<files::Pair> pairs() {
        std::vector<files::Pair> p;
        m.run([&] {
            // format_song has to come first: stream_pairs reads the file_mem buffer and its byte
            // count.
            playback::format_song();
            p = files::stream_pairs(playback::file_mem, playback::file_mem_bytes);
        });
        return p;
    }
    static std::vector<uint8_t> bytes(const std::string &s) { return {s.begin(), s.end()}; }
};

TEST_F(Write, EachFormatIsWrittenUnderItsExtension) {
    const std::vector<files::Pair> song = pairs();
    write_file("TUNE.ZMB", files::song_file_bytes(files::current_settings(), song));
    std::string errors;
    // The expected WAV is rendered from a saved song file, a separate route from the dialog's own,
    // and the two must agree byte for byte.
    ASSERT_EQ(audio::run_render("TUNE.ZMB", "render.wav", errors), 0) << errors;
    struct Case {
        const char *typed;
        const char *file;
        std::vector<uint8_t> want;
    };
    // Typed names come out in upper case. A name without an extension gets that of the format,
    // while boot.cfg keeps its own and still holds GRUB data, so the number typed decides the
    // contents.
    const Case cases[] = {
        {"1\rtune\r", "TUNE.WAV", read_file("render.wav")},
        {"2\rtune\r", "TUNE.MID", bytes(exchange::export_midi(song, "NEW").bytes)},
        {"3\rtune\r", "TUNE.GRUB", bytes(exchange::export_grub(song).bytes)},
        {"4\rTune\r", "TUNE.BEEP", bytes(exchange::export_beep(song).bytes)},
        {"3\rboot.cfg\r", "BOOT.CFG", bytes(exchange::export_grub(song).bytes)},
    };
    // Taken after TUNE.ZMB and render.wav exist, so each export may add just its own file to the
    // set.
    std::set<std::string> names = folder_names();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string format, name;
        m.call(m.now_ms() + 50, [&] { format = m.text(16, 21, 36); });
        // At 125 ms the format number and its Enter are in. The prompt fills columns 16 to 34, so
        // letters echoed from column 35 on do not disturb this read.
        m.call(m.now_ms() + 125, [&] { name = m.text(16, 21, 19); });
        EXPECT_EQ(run_with_keys(files::write_export, c.typed), 0);
        EXPECT_EQ(format, " Format 1 WAV 2 MID 3 GRUB 4 BEEP : ");
        EXPECT_EQ(name, " Enter file name : ");
        EXPECT_EQ(read_file(c.file), c.want);
        names.insert(c.file);
        EXPECT_EQ(folder_names(), names) << "no temporary file left";
        EXPECT_EQ(m.text(16, 21, 48), std::string(48, ' '));
    }
    EXPECT_STREQ(song::file_name, "NEW") << "the song keeps its name";
}

TEST_F(Write, OverwriteQuestionAndEscape) {
    write_file("tune.grub", {'o', 'l', 'd'});
    std::string question;
    // The Enter after the name is the seventh key, at about 160 ms, and the answer follows at
    // about 170, so 165 catches the question while it waits.
    m.call(m.now_ms() + 165, [&] { question = m.text(16, 21, 41); });
    EXPECT_EQ(run_with_keys(files::write_export, "3\rtune\rn"), 0);
    EXPECT_EQ(question, "File already exists, overwrite? (Y or N) ");
    EXPECT_EQ(read_file("tune.grub"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    EXPECT_EQ(run_with_keys(files::write_export, "3\rTUNE\ry"), 0);
    // TUNE finds the existing file despite the different case, and the overwritten file keeps its
    // lower-case name instead of gaining a TUNE.GRUB beside it.
    EXPECT_EQ(folder_names(), (std::set<std::string>{"tune.grub"}));
    EXPECT_EQ(read_file("tune.grub"), bytes(exchange::export_grub(pairs()).bytes));

    // Esc at either question writes nothing.
    for (const char *typed : {"\x1b", "\r", "2\r\x1b", "4\r\r"}) {
        // An empty entry counts as Esc: the four strings cover Esc and a bare Enter, first at the
        // format question and then at the name question.
        SCOPED_TRACE(typed);
        EXPECT_EQ(run_with_keys(files::write_export, typed), 0);
        EXPECT_EQ(folder_names(), (std::set<std::string>{"tune.grub"}));
        EXPECT_EQ(m.text(16, 21, 48), std::string(48, ' '));
    }
}

TEST_F(Write, WhatCannotBeWrittenSaysWhyAndWritesNothing) {
    struct Case {
        const char *typed;
        std::string message;
    } cases[] = {
        {"7\r", "Not a valid format number returning"},
        {"3\rabcdefghi\r", "File name too long (12 characters at most) returning"},
        {"2\ra*\r", "Unable to open file A*.MID returning"},
        {"1\rfolder\r", "Unable to open file FOLDER.WAV returning"},
        {"4\rhigh\r", "25000 Hz at 0.000 s is higher than beep plays returning"},
        {"2\rhigh\r", "25000 Hz at 0.000 s is higher than MIDI plays returning"},
        {"3\rhigh\r", "25000 Hz at 0.000 s is outside GRUB's 20 to 20000 Hz returning"},
    };
    // A directory already holding the name makes the open fail for the WAV case, and it must still
    // be the sole entry after each case.
    std::filesystem::create_directory("FOLDER.WAV");
    // A user scale up to 25000 Hz with a note on its top row.
    m.run([] {
        files::set_shape({2, 1000, 25000, 1000, 32});
        // Clearing drops the notes from SetUp, leaving the high note at column 0, which is why the
        // messages give 0.000 s.
        song::clear_mus_mem();
    });
    put_notes(song::grid_rows - 2, 0, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown;
        // Reads 200 ms after the last key, while the refusal is still on the line; for the three
        // keys' worth of time in "7\r" plus lead-in, the offset is 100 + 20 + 200 = 320 ms.
        m.call(m.now_ms() + 100 + 10 * std::strlen(c.typed) + 200,
               [&] { shown = m.text(16, 21, static_cast<int>(c.message.size())); });
        EXPECT_EQ(run_with_keys(files::write_export, c.typed), 0);
        EXPECT_EQ(shown, c.message);
        EXPECT_EQ(folder_names(), (std::set<std::string>{"FOLDER.WAV"}));
    }
}

} // namespace

namespace {

// The extension goes on the last part of a path: the dots of ".." are no
// extension.
TEST_F(Write, TheExtensionGoesOnTheLastPartOfThePath) {
    std::filesystem::create_directory("sub");
    std::filesystem::current_path("sub");
    EXPECT_EQ(run_with_keys(files::write_export, "2\r../up\r"), 0);
    // Back to the fixture's folder before checking, since UP.MID is read by a relative path and
    // must have landed beside sub, not in it.
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(folder_names(), (std::set<std::string>{"UP.MID", "sub"}));
    EXPECT_EQ(read_file("UP.MID"), bytes(exchange::export_midi(pairs(), "NEW").bytes));
}

struct LongWav : Write {
    void SetUp() override {
        Write::SetUp();
        // Over an hour of sound: a render of a good part of a second.
        m.run([] {
            files::set_shape({0, 3, 5, 0, 2});
            song::clear_mus_mem();
        });
        // The row steps through 5, 7, 9, 11, 6, 8, 10 and round again, so neighbouring notes
        // differ in pitch.
        for (int32_t k = 0; k < song::row_bytes / 2; k += 2) put_notes(5 + k % 7, k, 1);
    }
};

// While a WAV is written the message line says how far it is; Esc stops it
// and nothing is written.
TEST_F(LongWav, EscStopsAWavAndNothingIsWritten) {
    std::vector<std::string> shown;
    // Samples each millisecond because the moment the progress text appears depends on the render;
    // a single matching sample is enough. The 27 columns are 12 for "Writing WAV ", 3 for the
    // number and 12 for "%  Esc stops".
    for (int t = 100; t < 1000; ++t)
        m.call(m.now_ms() + t, [&] { shown.push_back(m.text(16, 21, 27)); });
    EXPECT_EQ(run_with_keys(files::write_export, "1\rlong\r\x1b"), 0);
    EXPECT_EQ(folder_names(), (std::set<std::string>{})) << "nothing written";
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string &s) {
        return s.rfind("Writing WAV ", 0) == 0 && s.find("%  Esc stops") == 15;
    }));
    EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
    // The render's child has ended and is reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A render that fails says what failed.
TEST_F(Write, AFailedRenderSaysWhatFailed) {
    // Replaces the hook from SetUp with one whose program path does not exist, so the child cannot
    // be started; TearDown clears it as usual.
    files::render_wav = [](const std::vector<uint8_t> &song, pc::safe::Output &out,
                           const files::WavProgress &progress) {
        host::ChildRender r = host::render_in_child("/nonexistent/zimbral", song, out, progress);
        return files::WavRender{static_cast<files::WavRender::Outcome>(r.outcome), r.why};
    };
    std::string shown;
    m.call(m.now_ms() + 100 + 10 * 7 + 500, [&] { shown = m.text(16, 21, 63); });
    EXPECT_EQ(run_with_keys(files::write_export, "1\rtune\r"), 0);
    // Trailing blanks are trimmed before comparing. On an all-blank line find_last_not_of gives
    // npos, and adding 1 wraps to 0, so the result is an empty string and the check fails cleanly.
    EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1),
              "WAV failed: cannot start the render: No such file or directory");
    EXPECT_EQ(folder_names(), (std::set<std::string>{}));
}

} // namespace

namespace {

// A name longer than the field is cut where the field ends: the echo never
// runs over the frame, which stands as it stood once the name is refused.
TEST_F(Write, ALongNameIsCutAtTheFieldAndTheFrameStays) {
    // Snapshot of the screen before either dialog opens, used as the reference for the frame.
    const std::vector<uint8_t> page = files_testing::video_page();
    using Dialog = void (*)();
    const std::pair<Dialog, std::string> dialogs[] = {
        {files::save_file, std::string(60, 'n') + "\r"},
        {files::write_export, "3\r" + std::string(60, 'n') + "\r"}};
    for (const auto &[dialog, typed] : dialogs) {
        std::string field, shown;
        double typed_at = m.now_ms() + 100 + 10 * static_cast<double>(typed.size());
        // 15 ms before the end of typing lies between the last letter and Enter, so the full echo
        // is still visible.
        m.call(typed_at - 15, [&] { field = m.text(35, 21, 46); });
        m.call(typed_at + 300, [&] { shown = m.text(16, 21, 52); });
        EXPECT_EQ(run_with_keys(dialog, typed), 0);
        // The field starts at column 35, so 44 letters end at 78; column 79 stays blank and column
        // 80 holds the frame's vertical line.
        EXPECT_EQ(field, std::string(44, 'n') + " \xB3") << "cut at column 78";
        EXPECT_EQ(shown, "File name too long (12 characters at most) returning");
        const std::vector<uint8_t> now = files_testing::video_page();
        for (int row : {21, 22}) // the frame beside the message line and below it
            for (int col : {79, 80}) {
                // A row takes 160 bytes, two per column with the character first: row 21, column
                // 79 is 20 * 160 + 78 * 2 = 3356.
                size_t at = static_cast<size_t>((row - 1) * 160 + (col - 1) * 2);
                EXPECT_EQ(now[at], page[at]) << row << ", " << col;
            }
        // Row 22 is compared whole, colour attributes included.
        EXPECT_EQ(std::vector<uint8_t>(now.begin() + 21 * 160, now.begin() + 22 * 160),
                  std::vector<uint8_t>(page.begin() + 21 * 160, page.begin() + 22 * 160));
    }
}

} // namespace
