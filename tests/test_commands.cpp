// The command table: every key the editor acts on stands in it once, the
// keys of the menu keep what they did, and every command is found where a
// user looks for one: on the ? card, on the help's menu pages, on the menu
// bar or in --help.
#include "editor/command_loop.hpp"
#include "editor/commands.hpp"
#include "editor/key_entry.hpp"
#include "editor/undo.hpp"
#include "shell/usage.hpp"
#include "support/editor_setup.hpp"
#include "support/testing.hpp"
#include "ui/keys.hpp"
#include "ui/text_viewer.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using editor::command_count;
using editor::command_for;
using editor::commands;
using editor::Where;

std::string help_line(const editor::Command &c) {
    char line[80];
    editor::format_command_line(c, line, sizeof line);
    return line;
}

// The help text's pages as the viewer pages it, a vector of lines each.
std::vector<std::vector<std::string>> help_pages() {
    std::ifstream in(std::string(ZIMBRAL_SOURCE_DIR) + "/data/ZIMBRAL.INS");
    std::vector<std::vector<std::string>> pages;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n) {
        if (n % ui::viewer_page_lines == 0) pages.emplace_back();
        pages.back().push_back(line);
    }
    return pages;
}

std::string usage_text() {
    char *text = nullptr;
    size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    shell::usage(out);
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
}

bool has_line(const std::vector<std::string> &lines, const std::string &wanted) {
    for (const std::string &l : lines)
        if (l == wanted) return true;
    return false;
}

TEST(CommandTable, EachKeyStandsForOneCommandAndTheMenuKeysKeepTheirWork) {
    for (int i = 0; i < command_count; ++i) {
        const editor::Command &c = commands[i];
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.codes[0], 0) << "a command without a key";
        EXPECT_NE(c.run, nullptr);
        for (int code : c.codes) {
            if (!code) break;
            EXPECT_EQ(command_for(code), &c) << "key " << code << " stands for another command";
        }
        // A line of the help is 49 characters at most: 8 for the keys, 15
        // for the name, the rest for the description.
        EXPECT_LE(std::strlen(c.keys), 7u);
        EXPECT_LE(std::strlen(c.name), 15u);
        EXPECT_LE(std::strlen(c.description), 26u);
    }

    // The menu's keys, in both cases, and the undo step each makes.
    struct Menu {
        std::vector<int> keys;
        const char *name, *step;
    };
    const Menu menu[] = {
        {{'I', 'i'}, "INSTRUCTIONS", nullptr},
        {{'P', 'p'}, "PLAY", nullptr},
        {{'S', 's'}, "STOP", nullptr},
        {{'L', 'l'}, "LOAD", "LOAD"},
        {{'A', 'a'}, "SAVE", nullptr},
        {{'X', 'x', ui::key_esc}, "EXIT", nullptr},
        {{'C', 'c'}, "SCALE", "SCALE"},
        {{'E', 'e'}, "SPEED", "SPEED"},
        {{'G', 'g'}, "GOTO", nullptr},
        {{'O', 'o'}, "COPY", "COPY"},
        {{'N', 'n'}, "INSERT", "INSERT"},
        {{'D', 'd'}, "DELETE", "DELETE"},
        {{'R', 'r'}, "CLEAR", "CLEAR"},
        {{ui::key_right, ui::key_left, ui::key_up, ui::key_down}, "SCROLL", nullptr},
        {{ui::key_home}, "BACK TO START", nullptr},
        {{ui::key_f1}, "PITCH", nullptr},
        {{'U', 'u', 0x15}, "UNDO", nullptr},
        {{0x12}, "REDO", nullptr},
        {{'W', 'w'}, "WRITE", nullptr},
    };
    int on_menu = 0;
    for (const Menu &m : menu)
        for (int key : m.keys) {
            const editor::Command *c = command_for(key);
            ASSERT_NE(c, nullptr) << m.name;
            EXPECT_STREQ(c->name, m.name);
            if (m.step)
                EXPECT_STREQ(c->undo_step, m.step) << m.name;
            else
                EXPECT_EQ(c->undo_step, nullptr) << m.name;
        }
    for (int i = 0; i < command_count; ++i) on_menu += commands[i].on_menu;
    EXPECT_EQ(on_menu, 13) << "the menu bar has 13 words";

    // Keys the editor leaves alone: those without a command in the menu,
    // and the PC's codes for keys with Ctrl, Alt or Shift.
    for (int key :
         {0,      0x4900, 0x5100, 0x4F00, 13,     0x7400, 0x7300, 0x7700,   0x7500,   0x8400,
          0x7600, 0x2D00, 0x1E00, 0x7800, 0x5400, 0x6800, 0x9D00, int{'!'}, int{'Q'}, int{'z'}})
        EXPECT_EQ(command_for(key), nullptr) << "key " << key;
}

// The whole table, one entry at a time: its keys and name on the card,
// its line on one of the help's menu pages, and, beyond the menu bar, its
// line in --help (the bar's words stand on the bar).
struct CommandsFound : testing_support::EditorTest {};

TEST_F(CommandsFound, EveryCommandIsOnTheCardInTheHelpsMenuPagesAndInHelp) {
    std::vector<std::string> card;
    m.key(at(100), '?');
    m.call(at(200), [&] {
        for (int y = 6; y <= 19; ++y) card.push_back(m.text(16, y, 49));
    });
    m.key(at(300), ui::key_esc);
    // The card comes and goes as a key the editor carries out.
    ASSERT_TRUE(run([] { editor::carry_out(ui::get_char(), editor::command); }));
    std::string bar = m.text(1, 23, 80) + m.text(1, 24, 80);

    std::vector<std::string> menu_pages;
    for (const auto &page : help_pages())
        if (page[0].rfind("THE MENU", 0) == 0)
            menu_pages.insert(menu_pages.end(), page.begin(), page.end());
    ASSERT_GE(menu_pages.size(), 26u) << "the help's menu pages";
    std::string usage = usage_text();
    std::vector<std::string> usage_lines;
    std::istringstream lines(usage);
    for (std::string l; std::getline(lines, l);) usage_lines.push_back(l);

    for (int i = 0; i < command_count; ++i) {
        const editor::Command &c = commands[i];
        SCOPED_TRACE(c.name);
        char on_card[40];
        std::snprintf(on_card, sizeof on_card, "%-7s%s%s", c.keys, c.name,
                      c.where == Where::both ? "*" : "");
        bool found = false;
        for (const std::string &row : card) found = found || row.find(on_card) != std::string::npos;
        EXPECT_TRUE(found) << "on the card: '" << on_card << "'";
        EXPECT_TRUE(has_line(menu_pages, help_line(c)))
            << "on the help's menu pages: '" << help_line(c) << "'";
        if (c.on_menu)
            EXPECT_NE(bar.find(c.name), std::string::npos) << "on the menu bar";
        else
            EXPECT_TRUE(has_line(usage_lines, "  " + help_line(c))) << "in --help";
    }
    EXPECT_EQ(card.back().rfind("* works while KEYBOARD NOTES is on", 0), 0u);

    // The command line's options, in --help and on the help's page of them.
    std::vector<std::string> command_line_page;
    for (const auto &page : help_pages())
        if (page[0] == "THE COMMAND LINE") command_line_page = page;
    std::string page_text;
    for (const std::string &l : command_line_page) page_text += l + "\n";
    for (const char *option :
         {"--window", "--sound=auto", "--sound=pcspkr", "--sound=none", "--no-intro", "--render",
          "--export", "--import", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option << " in --help";
        EXPECT_NE(page_text.find(option), std::string::npos) << option << " on THE COMMAND LINE";
    }
}

// The card over the keyboard note entry: the entry's cursor, drawn over
// the page, is not drawn over the card, and is back when the card goes.
TEST_F(CommandsFound, TheKeyCardCoversTheNoteEntrysCursor) {
    ASSERT_TRUE(run([] { editor::key_entry::enter(); }));
    auto cursor_shown = [this] { return m.shown_attr(16, 6) != m.attr(16, 6); };
    ASSERT_TRUE(cursor_shown());
    bool under_card = true;
    std::string title;
    m.key(at(100), '?');
    m.call(at(200), [&] {
        under_card = cursor_shown();
        title = m.text(36, 5, 8);
    });
    m.key(at(300), ui::key_esc);
    ASSERT_TRUE(run([] { editor::carry_out(ui::get_char(), editor::command); }));
    EXPECT_EQ(title, "  KEYS  ");
    EXPECT_FALSE(under_card);
    EXPECT_TRUE(editor::key_entry::active());
    EXPECT_TRUE(cursor_shown());
}

// Where a command works is where the keyboard note entry leaves its keys
// to the editor: the editor's alone are the entry's own keys (notes,
// cursor, Space) while it is on; the others still act.
TEST_F(CommandsFound, TheKeysOfTheEditorAloneAreTheNoteEntrysWhileItIsOn) {
    for (int i = 0; i < command_count; ++i) {
        const editor::Command &c = commands[i];
        for (int code : c.codes) {
            if (!code) break;
            SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(code));
            bool taken = false;
            ASSERT_TRUE(run([&] {
                editor::key_entry::enter();
                taken = editor::key_entry::take_key(code);
                if (editor::key_entry::active()) editor::key_entry::leave();
            }));
            bool own_switch = c.codes[0] == 'K';
            EXPECT_EQ(taken, c.where == Where::editor || own_switch);
        }
    }
}

} // namespace
