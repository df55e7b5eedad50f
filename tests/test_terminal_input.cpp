// The terminal's bytes turned into BIOS keystrokes and mouse reports.
#include "host/terminal/input.hpp"
#include "support/vterm_terminal.hpp"

#include <gtest/gtest.h>

namespace {
using host::InputDecoder;
using host::InputEvent;
namespace scan = pc::keyboard::scan;

std::vector<InputEvent> decode(const std::string &bytes) {
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed(bytes, 0, out);
    d.expire(InputDecoder::esc_wait_ns, out);
    return out;
}

InputEvent key(uint8_t ch) {
    return InputEvent::make_key(ch);
}
InputEvent ext(uint8_t scan_code) {
    return InputEvent::make_key(0, scan_code);
}
InputEvent mouse(int col, int row, unsigned buttons) {
    return InputEvent::make_mouse((col - 1) * 8, (row - 1) * 8, buttons);
}

std::string show(const std::vector<InputEvent> &events) {
    std::string s;
    for (const InputEvent &e : events) {
        char b[64];
        if (e.kind == InputEvent::Kind::key)
            std::snprintf(b, sizeof b, "key(%d,%#x) ", e.key.ch, e.key.scan);
        else
            std::snprintf(b, sizeof b, "mouse(%d,%d,%u) ", e.x, e.y, e.buttons);
        s += b;
    }
    return s;
}

struct Case {
    const char *name;
    std::string bytes;
    std::vector<InputEvent> want;
};

TEST(TerminalInput, KeysInBothTheirCsiAndSs3Forms) {
    const std::vector<Case> cases = {
        {"letters and digits", "aZ9", {key('a'), key('Z'), key('9')}},
        {"enter", "\r", {key(13)}},
        {"backspace as DEL", "\x7f", {key(8)}},
        {"backspace as BS", "\x08", {key(8)}},
        {"tab and ctrl-c", "\t\x03", {key(9), key(3)}},
        {"up csi", "\033[A", {ext(scan::up)}},
        {"down csi", "\033[B", {ext(scan::down)}},
        {"right csi", "\033[C", {ext(scan::right)}},
        {"left csi", "\033[D", {ext(scan::left)}},
        {"up ss3", "\033OA", {ext(scan::up)}},
        {"right ss3", "\033OC", {ext(scan::right)}},
        {"home csi H", "\033[H", {ext(scan::home)}},
        {"home ss3 H", "\033OH", {ext(scan::home)}},
        {"home 1~", "\033[1~", {ext(scan::home)}},
        {"home 7~", "\033[7~", {ext(scan::home)}},
        {"end csi F", "\033[F", {ext(scan::end)}},
        {"end ss3 F", "\033OF", {ext(scan::end)}},
        {"end 4~", "\033[4~", {ext(scan::end)}},
        {"insert", "\033[2~", {ext(scan::insert)}},
        {"delete", "\033[3~", {ext(scan::del)}},
        {"page up", "\033[5~", {ext(scan::page_up)}},
        {"page down", "\033[6~", {ext(scan::page_down)}},
        {"F1 ss3", "\033OP", {ext(scan::f1)}},
        {"F4 ss3", "\033OS", {ext(scan::f4)}},
        {"F1 csi 11~", "\033[11~", {ext(scan::f1)}},
        {"F1 csi P", "\033[P", {ext(scan::f1)}},
        {"F1 linux console", "\033[[A", {ext(scan::f1)}},
        {"F5", "\033[15~", {ext(scan::f5)}},
        {"F6", "\033[17~", {ext(scan::f6)}},
        {"F10", "\033[21~", {ext(scan::f10)}},
        {"keys back to back",
         "x\033[Ay\033OBz",
         {key('x'), ext(scan::up), key('y'), ext(scan::down), key('z')}},
        {"CP437 letters from UTF-8", "\xc3\xa9\xc3\x87", {key(0x82), key(0x80)}},
        {"a character the PC lacks is dropped",
         "\xe2\x82\xac"
         "a",
         {key('a')}},
        {"unknown sequence is dropped", "\033[?1;2cq", {key('q')}},
        {"focus report is dropped", "\033[Iq", {key('q')}},
        {"mode report is dropped whole", "\033[1;2$yq\033[?1;2$yr", {key('q'), key('r')}},
    };
    for (const Case &c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.want)) << c.name;
}

TEST(TerminalInput, EscAloneWaitsBrieflyAndEscAsPrefixStartsASequence) {
    InputDecoder d;
    std::vector<InputEvent> out;
    // A lone Esc is held back for a moment: it may begin a sequence.
    d.feed("\033", 1000, out);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(d.deadline().has_value());
    EXPECT_EQ(*d.deadline(), 1000 + InputDecoder::esc_wait_ns);
    d.expire(1000 + InputDecoder::esc_wait_ns - 1, out);
    EXPECT_TRUE(out.empty());
    d.expire(1000 + InputDecoder::esc_wait_ns, out);
    EXPECT_EQ(show(out), show({key(27)}));
    EXPECT_FALSE(d.deadline().has_value());

    // The rest of a sequence arriving in a later read completes it.
    out.clear();
    d.feed("\033", 0, out);
    d.feed("[", 1000, out);
    d.feed("C", 2000, out);
    EXPECT_EQ(show(out), show({ext(scan::right)}));

    // Esc followed in a later read by anything that cannot start a
    // sequence is the Esc key, then what came.
    out.clear();
    d.feed("\033", 0, out);
    d.feed("x", 1000, out);
    EXPECT_EQ(show(out), show({key(27), key('x')}));
    out.clear();
    d.feed("\033", 0, out);
    d.feed("\033[D", 1000, out);
    EXPECT_EQ(show(out), show({key(27), ext(scan::left)}));
    // In the same read, Esc and a character are Alt with it (below); Esc
    // and one the PC has no Alt code for are both typed.
    EXPECT_EQ(show(decode("\033!")), show({key(27), key('!')}));
    // A sequence that never finished: Esc, then what came, as typed.
    EXPECT_EQ(show(decode("\033[")), show({key(27), key('[')}));
}

// Ctrl, Alt and Shift with the keys, as xterm, tmux, rxvt and the Linux
// console send them: the codes the PC's BIOS gives, which the editor
// leaves alone unless it has a command for them.
TEST(TerminalInput, ModifiedKeysGiveThePcsCodesInEachEncoding) {
    const std::vector<Case> cases = {
        // xterm and tmux: CSI 1 ; m and the key.
        {"xterm ctrl-right", "\033[1;5C", {ext(0x74)}},
        {"xterm ctrl-left", "\033[1;5D", {ext(0x73)}},
        {"xterm ctrl-up", "\033[1;5A", {ext(0x8D)}},
        {"xterm ctrl-down", "\033[1;5B", {ext(0x91)}},
        {"xterm ctrl-home", "\033[1;5H", {ext(0x77)}},
        {"xterm ctrl-end", "\033[1;5F", {ext(0x75)}},
        {"xterm ctrl-page-up", "\033[5;5~", {ext(0x84)}},
        {"xterm ctrl-page-down", "\033[6;5~", {ext(0x76)}},
        {"xterm ctrl-delete", "\033[3;5~", {ext(0x93)}},
        {"xterm alt-right", "\033[1;3C", {ext(0x9D)}},
        {"xterm alt-home", "\033[1;3H", {ext(0x97)}},
        {"xterm meta-left is alt", "\033[1;9D", {ext(0x9B)}},
        {"xterm shift-right is right", "\033[1;2C", {ext(scan::right)}},
        {"xterm ctrl-shift-right is ctrl", "\033[1;6C", {ext(0x74)}},
        {"xterm shift-F1", "\033[1;2P", {ext(0x54)}},
        {"xterm ctrl-F4", "\033[1;5S", {ext(0x61)}},
        {"xterm alt-F1", "\033[1;3P", {ext(0x68)}},
        {"xterm shift-F5", "\033[15;2~", {ext(0x58)}},
        {"xterm ctrl-F7", "\033[18;5~", {ext(0x64)}},
        {"xterm alt-F10", "\033[21;3~", {ext(0x71)}},
        {"xterm shift-F12", "\033[24;2~", {ext(0x88)}},
        {"xterm alt-F11", "\033[23;3~", {ext(0x8B)}},
        {"ss3 with a modifier digit", "\033O5C", {ext(0x74)}},
        {"ss3 shift-F1", "\033O2P", {ext(0x54)}},
        // xterm's modifyOtherKeys and the CSI u form.
        {"modifyOtherKeys alt-x", "\033[27;3;120~", {ext(0x2D)}},
        {"modifyOtherKeys ctrl-r", "\033[27;5;114~", {key(0x12)}},
        {"modifyOtherKeys shift-x", "\033[27;2;88~", {key('X')}},
        {"modifyOtherKeys alt-1", "\033[27;3;49~", {ext(0x78)}},
        {"csi u alt-x", "\033[120;3u", {ext(0x2D)}},
        {"csi u ctrl-u", "\033[117;5u", {key(0x15)}},
        {"csi u ctrl-9 has no code", "\033[57;5uq", {key('q')}},
        // rxvt.
        {"rxvt ctrl-right", "\033Oc", {ext(0x74)}},
        {"rxvt ctrl-up", "\033Oa", {ext(0x8D)}},
        {"rxvt shift-left is left", "\033[d", {ext(scan::left)}},
        {"rxvt ctrl-page-up", "\033[5^", {ext(0x84)}},
        {"rxvt ctrl-home", "\033[7^", {ext(0x77)}},
        {"rxvt shift-page-down is page down", "\033[6$", {ext(scan::page_down)}},
        {"rxvt ctrl-shift-delete", "\033[3@", {ext(0x93)}},
        {"rxvt alt-right", "\033\033[C", {ext(0x9D)}},
        // The Linux console and rxvt: Shift-F3 to Shift-F10 as F13 to F20.
        {"console shift-F3", "\033[25~", {ext(0x56)}},
        {"console shift-F7", "\033[31~", {ext(0x5A)}},
        {"console shift-F10", "\033[34~", {ext(0x5D)}},
        // Alt as an Esc prefix (the Linux console, tmux, xterm's
        // metaSendsEscape), in one read.
        {"esc-prefixed alt-x", "\033x", {ext(0x2D)}},
        {"esc-prefixed alt-X", "\033X", {ext(0x2D)}},
        {"esc-prefixed alt-o", "\033o", {ext(0x18)}},
        {"esc-prefixed alt-O alone", "\033O", {ext(0x18)}},
        {"esc-prefixed alt-1", "\0331", {ext(0x78)}},
        {"esc-prefixed alt-0", "\0330", {ext(0x81)}},
        {"esc-prefixed alt-minus and alt-equals", "\033-\033=", {ext(0x82), ext(0x83)}},
        {"esc-prefixed alt-enter", "\033\r", {ext(0x1C)}},
        {"esc-prefixed alt-backspace", "\033\x7f", {ext(0x0E)}},
        {"alt-x between keys", "a\033xb", {key('a'), ext(0x2D), key('b')}},
        {"esc esc: the first alone", "\033\033x", {key(27), ext(0x2D)}},
    };
    for (const Case &c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.want)) << c.name;
}

TEST(TerminalInput, MouseReportsInSgrAndX10Form) {
    const std::vector<Case> cases = {
        {"sgr press, drag, release in one read",
         "\033[<0;17;7M\033[<32;18;7M\033[<32;19;8M\033[<0;19;8m",
         {mouse(17, 7, 1), mouse(18, 7, 1), mouse(19, 8, 1), mouse(19, 8, 0)}},
        {"sgr right button", "\033[<2;20;10M\033[<2;20;10m", {mouse(20, 10, 2), mouse(20, 10, 0)}},
        {"sgr both buttons",
         "\033[<0;5;5M\033[<2;5;5M\033[<0;5;5m",
         {mouse(5, 5, 1), mouse(5, 5, 3), mouse(5, 5, 2)}},
        {"sgr wheel ignored", "\033[<64;5;5M\033[<65;5;5M", {}},
        {"sgr middle button ignored, its drag moves",
         "\033[<1;5;5M\033[<33;6;5M",
         {mouse(6, 5, 0)}},
        {"sgr large coordinates", "\033[<0;200;100M", {mouse(200, 100, 1)}},
        {"x10 press and release",
         std::string("\033[M") + char(32) + char(32 + 17) + char(32 + 7) + "\033[M" + char(35) +
             char(32 + 17) + char(32 + 7),
         {mouse(17, 7, 1), mouse(17, 7, 0)}},
        {"x10 drag with right",
         std::string("\033[M") + char(34) + char(33) + char(33) + "\033[M" + char(32 + 32 + 2) +
             char(34) + char(33),
         {mouse(1, 1, 2), mouse(2, 1, 2)}},
        {"x10 column past 95 (a raw byte over 0x7f)",
         std::string("\033[M") + char(32) + char(32 + 120) + char(33),
         {mouse(120, 1, 1)}},
    };
    for (const Case &c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.want)) << c.name;
}

TEST(TerminalInput, NoiseIsBoundedAndNeverEatsWhatFollows) {
    // A sequence that runs on past any key's length is dropped, and what
    // comes after it is read as it should be.
    {
        InputDecoder d;
        std::vector<InputEvent> out;
        d.feed("\033[" + std::string(200, '1'), 0, out);
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(d.deadline().has_value());
        d.feed("q", 10, out);
        EXPECT_EQ(show(out), show({key('q')}));
    }
    // A control byte inside a sequence breaks it off and is typed.
    EXPECT_EQ(show(decode("\033[12\rz")), show({key(13), key('z')}));
    // Stray UTF-8 continuation bytes are dropped.
    EXPECT_EQ(show(decode("\x80\xbf"
                          "a")),
              show({key('a')}));
    // A cut UTF-8 character waits for its rest.
    InputDecoder d;
    std::vector<InputEvent> out;
    d.feed("\xc3", 0, out);
    EXPECT_TRUE(out.empty());
    d.feed("\xa9", 10, out);
    EXPECT_EQ(show(out), show({key(0x82)}));
}

// What a real terminal sends, from libvterm's own encoders, in both cursor
// key modes; mouse in the modes the host asks for.
TEST(TerminalInput, DecodesWhatLibvtermSends) {
    testing_support::VTermTerminal vt;
    ASSERT_TRUE(vt.ok());
    vt.hold_input(true);
    struct KeyCase {
        VTermKey key;
        uint8_t scan;
    };
    const KeyCase keys[] = {
        {VTERM_KEY_UP, scan::up},
        {VTERM_KEY_DOWN, scan::down},
        {VTERM_KEY_LEFT, scan::left},
        {VTERM_KEY_RIGHT, scan::right},
        {VTERM_KEY_HOME, scan::home},
        {VTERM_KEY_END, scan::end},
        {VTERM_KEY_PAGEUP, scan::page_up},
        {VTERM_KEY_PAGEDOWN, scan::page_down},
        {VTERM_KEY_INS, scan::insert},
        {VTERM_KEY_DEL, scan::del},
        {VTermKey(VTERM_KEY_FUNCTION(1)), scan::f1},
        {VTermKey(VTERM_KEY_FUNCTION(4)), scan::f4},
        {VTermKey(VTERM_KEY_FUNCTION(5)), scan::f5},
        {VTermKey(VTERM_KEY_FUNCTION(10)), scan::f10},
    };
    for (const char *mode : {"\033[?1l", "\033[?1h"}) { // normal, then application cursor keys
        vt.feed(mode);
        for (const KeyCase &k : keys) {
            vt.key(k.key);
            std::string bytes = vt.take_encoded();
            EXPECT_EQ(show(decode(bytes)), show({ext(k.scan)}))
                << "mode " << mode + 2 << " key " << k.key;
        }
    }
    vt.key(VTERM_KEY_ENTER);
    vt.key(VTERM_KEY_BACKSPACE);
    vt.key(VTERM_KEY_TAB);
    vt.unichar('q');
    EXPECT_EQ(show(decode(vt.take_encoded())), show({key(13), key(8), key(9), key('q')}));
    vt.key(VTERM_KEY_ESCAPE);
    EXPECT_EQ(show(decode(vt.take_encoded())), show({key(27)}));

    vt.feed("\033[?1000h\033[?1002h\033[?1006h");
    vt.mouse_move(6, 16);
    vt.mouse_button(1, true);
    vt.mouse_move(6, 17);
    vt.mouse_move(7, 17);
    vt.mouse_button(1, false);
    vt.mouse_move(8, 17); // no button held: not reported in button-event mode
    vt.mouse_button(3, true);
    vt.mouse_button(3, false);
    EXPECT_EQ(show(decode(vt.take_encoded())),
              show({mouse(17, 7, 1), mouse(18, 7, 1), mouse(18, 8, 1), mouse(18, 8, 0),
                    mouse(18, 9, 2), mouse(18, 9, 0)}));
    // The same without SGR, in the old X10 encoding.
    vt.feed("\033[?1006l");
    vt.mouse_move(2, 3);
    vt.mouse_button(1, true);
    vt.mouse_button(1, false);
    EXPECT_EQ(show(decode(vt.take_encoded())), show({mouse(4, 3, 1), mouse(4, 3, 0)}));
}

} // namespace
