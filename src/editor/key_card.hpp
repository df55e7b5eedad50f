// ?: a card of every command and its keys, in a dialog box over the editor
// like the help's, two columns of the command table.
#pragma once

namespace editor {

// Shows the card until Esc (or ? again); the screen under it comes back
// cell for cell, and a song that plays goes on meanwhile.
void key_card();

// The card's line for row `row` (0 to card_rows - 1) of its inner area,
// 49 characters at most.
constexpr int card_rows = 14;
void card_line(int row, char *out, int size);

} // namespace editor
