// Start-up and the exit path, run whole in the headless host.
#include "pc/bios.hpp"
#include "pc/dos.hpp"
#include "pc/interrupts.hpp"
#include "pc/keyboard.hpp"
#include "pc/mouse_driver.hpp"
#include "pc/pit.hpp"
#include "pc/video.hpp"
#include "playback/clock.hpp"
#include "shell/startup.hpp"
#include "song/grid.hpp"
#include "support/files_fixture.hpp"
#include "support/testing.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using host::Headless;

bool screen_blank(const Headless &m, uint8_t attribute) {
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x)
            if (m.ch(x, y) != ' ' || m.attr(x, y) != attribute) return false;
    return true;
}

TEST(Startup, WithoutMouseDriverEndsBeforeAllocatingAnything) {
    Headless m;
    m.set_mouse_present(false);
    uint32_t free_before = pc::dos::farcoreleft();
    EXPECT_EQ(m.run_main({"zimbral"}), 1);
    EXPECT_EQ(m.row_text(1), " Mouse driver not found exiting...." + std::string(45, ' '));
    EXPECT_EQ(pc::dos::farcoreleft(), free_before);
    EXPECT_EQ(pc::getvect(8), &pc::bios::timer_service); // the clock was never touched
    EXPECT_EQ(playback::clock_installed, 0);
}

TEST(Startup, ShortOfMemoryForTheGridSaysHowMuchThereIs) {
    Headless m;
    m.set_heap_bytes(200000);
    EXPECT_EQ(m.run_main({"zimbral"}), 1);
    EXPECT_EQ(m.text(1, 1, 32), "Can Not alloocate enough memory.");
    EXPECT_EQ(m.text(1, 2, 53), "300,000 Bytes requested, 200000 available... Exiting ");
    EXPECT_EQ(m.attr(1, 1), 0x09); // light blue
    EXPECT_EQ(playback::clock_installed, 0);
}

TEST(Startup, ShortOfMemoryForTheNoteStream) {
    Headless m;
    m.set_heap_bytes(330000);
    EXPECT_EQ(m.run_main({"zimbral"}), 1);
    EXPECT_EQ(m.text(1, 1, 32), "Can Not alloocate enough memory.");
    EXPECT_EQ(m.text(1, 2, 10), std::string(10, ' '));
}

TEST(Startup, DefaultSongAndNormalExitPutTheMachineBack) {
    Headless m;
    uint32_t free_before = pc::dos::farcoreleft();
    m.keys(100, "xy"); // EXIT, confirmed
    EXPECT_EQ(m.run_main({"zimbral"}), 0);

    EXPECT_EQ(song::grid_rows, 38);
    EXPECT_EQ(song::row_bytes, 7894);
    EXPECT_EQ(song::speed, 32);
    EXPECT_EQ(song::max_seconds, 123);
    EXPECT_EQ(song::top_row, 10);
    EXPECT_EQ(song::view_octave, 3);
    EXPECT_STREQ(song::file_name, "NEW");

    // The exit handler: clock back, memory free, screen cleared in light
    // grey on black with a normal cursor, mouse hidden.
    EXPECT_EQ(pc::getvect(8), &pc::bios::timer_service);
    EXPECT_EQ(pc::pit::channel0_divisor(), 65536u);
    EXPECT_EQ(pc::dos::farcoreleft(), free_before);
    EXPECT_TRUE(screen_blank(m, 0x07));
    EXPECT_EQ(pc::video::cursor().shape, pc::video::CursorShape::normal);
    EXPECT_FALSE(pc::mouse_driver::cursor_visible());
    // The "y" came while the question's alert was still sounding: the exit
    // cuts it off rather than leave the speaker on.
    ASSERT_FALSE(m.speaker_log().empty());
    EXPECT_EQ(m.speaker_log().back().divisor, 0u);
}

TEST(Startup, MissingStartUpSongShowsTheArgumentAsTypedAndWaitsForAKey) {
    testing_support::ScratchDir dir;
    Headless m;
    std::string shown;
    m.call(500, [&] { shown = m.dump(); });
    // Home is taken whole: its second code would be the GOTO command's "G".
    m.key_extended(1000, pc::keyboard::scan::home);
    m.keys(1100, "xy");
    EXPECT_EQ(m.run_main({"zimbral", "tune"}), 0);
    EXPECT_EQ(shown.substr(0, 30), "An error occured loading tune ") << shown;
    EXPECT_EQ(shown.substr(81, 28), "Resuming with default setup ");
    EXPECT_EQ(shown.substr(162, 14), "Press any key ");
    EXPECT_GE(m.now_ms(), 1000);
    EXPECT_STREQ(song::file_name, "NEW");
    EXPECT_EQ(song::grid_rows, 38);
}

TEST(Startup, OnlyANameWithoutADotGetsTheSongExtension) {
    testing_support::ScratchDir dir;
    const auto user_song = files_testing::song_file({2, 100, 1000, 10, 50});
    testing_support::write_file("TUNE.TXT", user_song);
    testing_support::write_file("SONG", user_song);
    std::filesystem::create_directory("sub");
    struct Case {
        const char *argument, *folder;
        bool loaded;
    } cases[] = {
        {"tune.txt", ".", true},   // opened as typed
        {"tune", ".", false},      // looked for as TUNE.ZMB
        {"..\\SONG", "sub", true}, // the dot of ".." is a dot
    };
    for (const Case &c : cases) {
        std::filesystem::current_path(c.folder);
        Headless m;
        m.key(300, ' '); // past the missing song's "Press any key"
        m.keys(500, "xy");
        EXPECT_EQ(m.run_main({"zimbral", c.argument}), 0) << c.argument;
        EXPECT_EQ(song::grid_rows, c.loaded ? 93 : 38) << c.argument;
        std::filesystem::current_path(dir.path());
    }
}

TEST(Startup, TooLongAStartUpNameIsRefusedWithTheDefaultSong) {
    testing_support::ScratchDir dir;
    Headless m;
    std::string shown;
    m.call(100, [&] { shown = m.dump(); });
    m.key(200, ' ');
    m.keys(300, "xy");
    // "LONGNAME1" + ".ZMB" is 13 characters: more than a DOS name holds.
    EXPECT_EQ(m.run_main({"zimbral", "LONGNAME1"}), 0);
    EXPECT_NE(shown.find("LONGNAME1 is too long"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Resuming with default setup"), std::string::npos);
    EXPECT_STREQ(song::file_name, "NEW");
}

TEST(Startup, AHostsNoticeStandsOnTheMessageLineOnceTheEditorIsUp) {
    const std::string notice = "No audio device: running without sound";
    std::string plain_row;
    {
        Headless m;
        m.call(100, [&] { plain_row = m.row_text(21); });
        EXPECT_EQ(m.run_main({"zimbral"}), Headless::still_running);
    }
    Headless m;
    std::string shown, still, after;
    std::vector<uint8_t> attributes;
    m.call(100, [&] {
        shown = m.row_text(21);
        for (int x = 16; x < 16 + static_cast<int>(notice.size()); ++x)
            attributes.push_back(m.attr(x, 21));
    });
    m.call(1400, [&] { still = m.text(16, 21, static_cast<int>(notice.size())); });
    m.call(1600, [&] { after = m.row_text(21); });
    m.keys(2000, "xy");
    shell::set_start_notice(notice.c_str());
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    // In the editor's message style: at column 16 of row 21, in the current
    // yellow on blue, over the bottom marker row, for a second and a half.
    EXPECT_EQ(shown.substr(0, 15), plain_row.substr(0, 15));
    EXPECT_EQ(shown.substr(15, notice.size()), notice);
    EXPECT_EQ(shown.substr(15 + notice.size()), plain_row.substr(15 + notice.size()));
    EXPECT_EQ(attributes, std::vector<uint8_t>(notice.size(), 0x1E));
    EXPECT_EQ(still, notice);
    EXPECT_EQ(after, plain_row); // painted over by the redraw of the view
}

TEST(Startup, KeysTypedWhileTheNoticeStandsAreKeptAndItIsSaidOnce) {
    Headless m;
    std::string prompt;
    m.key(500, 'x');
    m.call(1600, [&] { prompt = m.text(16, 21, 20); });
    m.key(2000, 'y');
    shell::set_start_notice("No audio device: running without sound");
    EXPECT_EQ(m.run_main({"zimbral"}), 0);
    EXPECT_EQ(prompt, "EXIT, are you sure ?");

    Headless again;
    std::string row;
    again.call(100, [&] { row = again.text(16, 21, 10); });
    EXPECT_EQ(again.run_main({"zimbral"}), Headless::still_running);
    EXPECT_EQ(row.find("No audio"), std::string::npos) << row;
}

TEST(Startup, CriticalErrorShowsItsMessagesAndEndsThroughTheExitHandler) {
    testing_support::ScratchDir dir;
    Headless m;
    std::string first, second;
    // The missing song's "Press any key" keeps the program waiting.
    m.call(100, [] { pc::dos::critical_error(); });
    m.call(1000, [&] { first = m.text(16, 21, 30); });
    m.call(2600, [&] { second = m.text(16, 21, 35); });
    EXPECT_EQ(m.run_main({"zimbral", "nosuch"}), 1);
    EXPECT_EQ(first, "A Hardware error has occured !");
    EXPECT_EQ(second, "EXITING !!!" + std::string(24, ' '));
    EXPECT_NEAR(m.now_ms(), 100 + 3500, 1);
    EXPECT_EQ(pc::getvect(8), &pc::bios::timer_service);
    EXPECT_TRUE(screen_blank(m, 0x07));
}

} // namespace
