// The SCALE dialog answered from the keyboard, checked on the grid's shape,
// the pitch table, the song and the row labels.
#include "editor/scale.hpp"
#include "support/editor_setup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::EditorTest;

// Scripted keystrokes are played into editor::set_scale, and the song's layout, pitch table, notes
// and screen are then compared with what those answers must give. SetUp puts two notes down and
// draws the screen; answer() queues the keys and an optional look at the message line, then runs
// the dialog to its end. Tests that expect no change copy the grid beforehand and hand the copy to
// expect_unchanged. Cases of one table share a fixture, so a case starts from whatever state the
// previous one left.
struct Scale : EditorTest {
    void SetUp() override {
        EditorTest::SetUp();
        put_note(3, 200);
        put_note(20, 202);
        m.run([] { editor::display_screen(); });
    }

    // The dialog answered with `typed`, one key every 10 ms from a moment
    // after it opens; the message line read `probe_ms` later.
    std::string answer(const std::string &typed, double probe_ms = -1, int probe_length = 0) {
        // Keys and probe are queued before run(), because the dialog reads its answers inside that
        // call. Key i of `typed` falls at 10 + 10 * i ms, so a probe 5 ms before the last key sees
        // the prompt which that key answers. With a negative probe_ms no look is taken and the
        // result is empty.
        std::string seen;
        m.keys(at(10), typed);
        if (probe_ms >= 0) m.call(at(probe_ms), [&] { seen = m.text(16, 21, probe_length); });
        EXPECT_TRUE(run(editor::set_scale));
        return seen;
    }

    bool song_kept() const {
        return cell(3, 200)[0] == song::note_char && cell(20, 202)[0] == song::note_char;
    }

    // `before` has to be copied ahead of the dialog. The numbers are the starting layout: octaves
    // 3 to 5 give 3 * 12 = 36 note rows, and the two edge rows make 38. At 7894 bytes each they
    // take 299,972 bytes.
    void expect_unchanged(const std::vector<uint8_t> &before) const {
        EXPECT_EQ(song::grid_rows, 38);
        EXPECT_EQ(song::row_bytes, 7894);
        EXPECT_EQ(song::scale_mode, 0);
        EXPECT_EQ(song::scale_low, 3);
        EXPECT_EQ(song::scale_high, 5);
        EXPECT_EQ(song::row_freq[0], 69);
        EXPECT_TRUE(grid_copy() == before);
    }

    void expect_closed() const {
        EXPECT_EQ(m.attr(19, 24), 0x1F);
        EXPECT_EQ(m.attr(20, 24), 0x1E);
        EXPECT_EQ(m.attr(21, 24), 0x1F);
    }
};

TEST_F(Scale, EscAtTheFirstQuestionChangesNothing) {
    auto before = grid_copy();
    // Keys other than N, U and Esc are passed over, an arrow key too.
    m.key(at(5), 'q');
    m.key_extended(at(7), 0x48);
    std::string question;
    // Read at 8 ms, after both ignored keys and before the Esc at 10 ms, so the question must have
    // survived them.
    m.call(at(8), [&] { question = m.text(16, 21, 45); });
    std::string seen = answer("\x1b");
    EXPECT_EQ(question, "Enter U for User scale or N for Note scale : ");
    expect_unchanged(before);
    EXPECT_EQ(m.text(16, 21, 49), std::string(49, ' '));
    expect_closed();
}

// The top prompt's lower bound is the bottom octave plus one, so a top equal to the bottom is
// refused too. A bottom of 8 is accepted, but then the prompt asks for 9 to 8, which no number
// satisfies. Esc ends with the same message as a number out of range.
TEST_F(Scale, RefusedOctavesLeaveEverythingAsItWas) {
    struct Case {
        const char *typed, *prompt;
        int prompt_length;
    } cases[] = {
        {"n0\r", "Enter the bottom scale number( 1 - 8 ): ", 40},
        {"n9\r", "Enter the bottom scale number( 1 - 8 ): ", 40},
        {"n\x1b", "Enter the bottom scale number( 1 - 8 ): ", 40},
        {"n3\r3\r", "Enter the top scale ( 4 - 8) : ", 31},
        {"n3\r2\r", "Enter the top scale ( 4 - 8) : ", 31},
        {"n8\r9\r", "Enter the top scale ( 9 - 8) : ", 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        auto before = grid_copy();
        std::string typed = c.typed;
        std::string prompt;
        // For "n0\r" this is 25 ms: the digit went in at 20 and Enter comes at 30. The compared
        // length stops short of the typed digit.
        m.call(at(10 + 10 * (typed.size() - 1) - 5),
               [&] { prompt = m.text(16, 21, c.prompt_length); });
        std::string seen = answer(typed, 10 + 10 * typed.size() + 500, 48);
        EXPECT_EQ(prompt, c.prompt);
        EXPECT_EQ(seen, "Not a valid scale number returning to editor    ");
        expect_unchanged(before);
        EXPECT_EQ(m.text(16, 21, 48), std::string(48, ' '));
        expect_closed();
    }
}

TEST_F(Scale, ANoteScaleWithOtherRowsClearsTheSongAfterAWarning) {
    struct Case {
        const char *typed;
        int16_t rows;
        int32_t bytes;
        int16_t first_freq;
    } cases[] = {
        {"n1\r8\ry", 98, 3060, 16},
        {"N3\r4\rY", 26, 11538, 69},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Scrolled away from the start so that the reset to column 0 shows.
        song::view_col = 400;
        std::string warning = answer(c.typed, 10 + 10 * (std::string(c.typed).size() - 1) - 5, 55);
        EXPECT_EQ(warning, "Warning present song will be lost, continue? ( Y or N) ");
        EXPECT_EQ(song::grid_rows, c.rows);
        EXPECT_EQ(song::row_bytes, c.bytes);
        EXPECT_EQ(song::row_freq[0], c.first_freq);
        // Grid row g sounds row_freq[g - 1], and the first and last grid rows are edges, so the
        // highest note sits at index rows - 3: 95 for 98 rows, 23 for 26.
        EXPECT_EQ(song::row_freq[c.rows - 3], c.rows == 98 ? 4186 : 262);
        EXPECT_EQ(song::top_row, 10);
        EXPECT_EQ(song::view_col, 0);
        // Integer division: 3060 bytes are 1530 two-byte cells, and at 32 cells a second that
        // gives 47 whole seconds.
        EXPECT_EQ(song::max_seconds, c.bytes / 2 / 32);
        EXPECT_EQ(cell(3, 200)[0], song::empty_char);
        EXPECT_EQ(cell(0, 2 * 31)[0], song::bar_char) << "markers rewritten";
        EXPECT_EQ(cell(c.rows - 1, 0)[0], song::blank_char);
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        expect_closed();
        // Put the song back for the next case.
        song::grid_rows = 38;
        // The row count, row size and octaves must go back together; with 38 rows in place the
        // next case again changes the count and so meets the warning.
        song::row_bytes = 7894;
        song::scale_low = 3;
        song::scale_high = 5;
    }
}

TEST_F(Scale, DecliningTheWarningKeepsTheSong) {
    auto before = grid_copy();
    answer("n1\r8\rn");
    expect_unchanged(before);
    EXPECT_EQ(m.text(16, 21, 59), std::string(59, ' '));
    expect_closed();
}

// Octaves 4 to 6 need 38 rows like 3 to 5, so the notes stay in their grid rows and only the
// pitches move: row_freq[0] goes from 69 to 139. The horizontal position survives, while top_row
// returns from 15 to 10.
TEST_F(Scale, AsManyOctavesAsBeforeKeepTheSongInTheNewOctaves) {
    song::view_col = 400;
    song::top_row = 15;
    answer("n4\r6\r"); // no warning: nothing more to answer
    EXPECT_EQ(song::grid_rows, 38);
    EXPECT_EQ(song::scale_low, 4);
    EXPECT_EQ(song::scale_high, 6);
    EXPECT_EQ(song::row_freq[0], 139);
    EXPECT_TRUE(song_kept());
    EXPECT_EQ(song::view_col, 400);
    EXPECT_EQ(song::top_row, 10);
    EXPECT_EQ(song::view_octave, 4);
    // Grid row 10 is "A#"; row 11 "B " carries octave 4, row 12 "C " 5.
    EXPECT_EQ(m.text(2, 6, 11), "         A#");
    EXPECT_EQ(m.text(2, 7, 11), "Octive 4 B ");
    EXPECT_EQ(m.text(2, 8, 11), "Octive 5 C ");
    expect_closed();
}

// Rows are (high - low) / step + 3, the first pitch and two edge rows included: 900 / 10 + 3 = 93.
// A step of 37 gives 24 whole steps and 27 rows, so the top row sounds 100 + 24 * 37 = 988 Hz, not
// 1000. An empty increment is read as 0.
TEST_F(Scale, UserScaleWithItsIncrementProposals) {
    struct Case {
        const char *typed;
        const char *refusal, *proposal; // "" when the increment was valid
        int16_t step, rows;
        int32_t bytes;
    } cases[] = {
        {"u100\r1000\r10\ry", "", "", 10, 93, 3224},
        {"u100\r1000\r5\ryy", "5 is not a valid increment",
         "Would 10 be acceptable ? ( Y or N ) : ", 10, 93, 3224},
        {"u100\r1000\r50\ryy", "50 is not a valid increment",
         "Would 37 be acceptable ? ( Y or N ) : ", 37, 27, 11110},
        {"u100\r1000\r\ryy", "0 is not a valid increment",
         "Would 10 be acceptable ? ( Y or N ) : ", 10, 93, 3224},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        std::string refusal, proposal;
        std::string typed = c.typed;
        bool proposed = *c.proposal != 0;
        if (proposed) {
            // The increment is typed, then 1000 ms pass before the proposal.
            size_t enter = typed.find('\r', typed.find('\r', 5) + 1);
            double typed_ms = 10 + 10 * enter;
            m.keys(at(10), typed.substr(0, enter + 1));
            m.call(at(typed_ms + 500), [&] { refusal = m.text(16, 21, 40); });
            m.call(at(typed_ms + 1100), [&] { proposal = m.text(16, 21, 38); });
            m.keys(at(typed_ms + 1200), typed.substr(enter + 1), 100);
            EXPECT_TRUE(run(editor::set_scale));
        } else {
            answer(typed);
        }
        if (proposed) {
            // Only the message's own length is compared, as the 40 columns read reach past it.
            EXPECT_EQ(refusal.substr(0, std::string(c.refusal).size()), c.refusal);
            EXPECT_EQ(proposal, c.proposal);
        }
        EXPECT_EQ(song::scale_mode, 2);
        EXPECT_EQ(song::scale_low, 100);
        EXPECT_EQ(song::scale_high, 1000);
        EXPECT_EQ(song::scale_step, c.step);
        EXPECT_EQ(song::grid_rows, c.rows);
        EXPECT_EQ(song::row_bytes, c.bytes);
        EXPECT_EQ(song::row_freq[0], 100);
        EXPECT_EQ(song::row_freq[c.rows - 3], 100 + (c.rows - 3) * c.step);
        // A zero follows the last pitch in the table.
        EXPECT_EQ(song::row_freq[c.rows - 2], 0);
        EXPECT_EQ(cell(3, 200)[0], song::empty_char);
        // Grid row 10 sounds row_freq[9]; the note names are gone.
        EXPECT_EQ(m.text(2, 6, 11), "  " + std::to_string(100 + 9 * c.step) + " Hz   ");
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        expect_closed();
    }
}

// The first two cases fail on the bottom value, the next two on the top one: 99 lies below the
// bottom of 100. From 100 to 123 even a step of 1 Hz makes only 23 steps. An empty message means
// the text seen is not compared, though the song must still be unchanged.
TEST_F(Scale, UserScaleRefusals) {
    struct Case {
        const char *typed;
        const char *message;
    } cases[] = {
        {"u6\r", "Not a valid sound value returning to editor    "},
        {"u24001\r", "Not a valid sound value returning to editor    "},
        {"u100\r99\r", "Not a valid sound value returning to editor    "},
        {"u100\r25001\r", "Not a valid sound value returning to editor    "},
        // No increment gives 24 steps in less than 24 Hz.
        {"u100\r123\r", "Not a valid sound value returning to editor    "},
        // A declined proposal.
        {"u100\r1000\r5\rn", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        auto before = grid_copy();
        std::string typed = c.typed;
        std::string seen = answer(typed, 10 + 10 * typed.size() + 500, 47);
        if (*c.message) {
            EXPECT_EQ(seen, c.message);
        }
        expect_unchanged(before);
        EXPECT_EQ(m.text(16, 21, 63), std::string(63, ' '));
        expect_closed();
    }
}

TEST_F(Scale, UserScaleWithTheSameRowCountKeepsTheSong) {
    // (450 - 100) / 10 + 3 = 38 rows, as now: no warning.
    answer("u100\r450\r10\r"); // no warning: nothing more to answer
    EXPECT_EQ(song::grid_rows, 38);
    EXPECT_EQ(song::scale_mode, 2);
    EXPECT_TRUE(song_kept());
    EXPECT_EQ(song::row_freq[35], 450);
    EXPECT_EQ(m.text(2, 20, 11), "  330 Hz   ");
}

// An equal row count spares the song when going from octaves to Hz, but not on the way back.
// Declining must leave the user scale in force, so the same question can then be accepted.
TEST_F(Scale, ANoteScaleAfterAUserScaleAsksFirst) {
    // 38 rows either way, but octaves are not the Hz range they replace.
    answer("u100\r450\r10\r");
    ASSERT_EQ(song::scale_mode, 2);
    // The final n falls at 60 ms, so the look at 55 ms finds the warning still waiting.
    std::string seen = answer("n3\r5\rn", 55, 55);
    EXPECT_EQ(seen, "Warning present song will be lost, continue? ( Y or N) ");
    EXPECT_EQ(song::scale_mode, 2);
    EXPECT_TRUE(song_kept());
    answer("n3\r5\ry");
    EXPECT_EQ(song::scale_mode, 0);
    EXPECT_EQ(song::row_freq[0], 69);
    EXPECT_EQ(cell(3, 200)[0], song::empty_char);
    EXPECT_EQ(m.text(2, 7, 11), "Octive 3 B ");
}

} // namespace
