// The title logo: a welcome line, a prompt, and the block-letter banner of
// ZIMBRAL jumping along its path until a key is pressed.
#pragma once

#include <cstdint>

namespace intro {

// Block A (ZI, 5 rows of 7 cells) then block B (MBRAL, 5 rows of 21 cells);
// the low byte of an entry is the character drawn: 219 lit, 0 dark.
extern const uint16_t logo_cells[140];
// The banner's 17 positions (column, row) of block A's top left corner.
extern const int logo_path[17][2];

// Returns once a key is pressed; only the key's first byte is read.
void logo();

} // namespace intro
