// The demo opener: the two demo songs played under the flag and the captions
// at every start.
#pragma once

namespace intro {

// Whether start-up shows the opener and the title logo. On in the program;
// automation (ZIMBRAL_NO_INTRO=1, the test host) turns it off.
extern bool presentation;

// Plays DEMO1.ZMB and DEMO2.ZMB, about 12 seconds; ends the program with
// status 1 when either is missing.
void opener();
// The flag, 43 x 10 cells, from the cursor; the cursor ends 10 rows lower.
void flag();

} // namespace intro
