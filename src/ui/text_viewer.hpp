// The paged text viewer inside the titled dialog box, and the help command
// that shows ZIMBRAL.INS in it over the editor screen.
#pragma once

namespace ui {

constexpr int viewer_page_lines = 13;
constexpr int viewer_pages = 25;

// Pages the text file at `path` in the box that second_screen drew: Page Up,
// Page Down, Esc to leave. Ends the program when the file cannot be read.
void text_viewer(const char *path);

// The help command: the editor screen under the box saved, the help text
// paged, the screen put back exactly; leaves the full window current in
// yellow on blue.
void instructions();

} // namespace ui
