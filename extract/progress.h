// The extraction's progress bar.
#pragma once

#include <stdint.h>

// Rounded share of done in total, 0 to 100; halves go away from zero.
int ProgressPercent(uint64_t done, uint64_t total);

// Sends the current percentage to the progress bar (none while silent).
void SetProgressPosition();

// Closes the progress page, if one is open, and waits (a bounded time) for
// its thread to end: that thread holds a reference to the runtime library,
// which must be gone before the library can be unloaded and its folder
// deleted. Safe after an exception left the page open.
void CloseProgressPage();

// Lets the first update inside the extraction's first file go out at once;
// later files share the one clock of the walk.
void RestartProgressClock();

// Counts bytes of the entry being written; while more of the entry follows,
// sends the position when the last one went out a quarter of a second ago or
// longer (the entry's end sends its own).
void AdvanceProgressWithinEntry(uint64_t bytes, bool moreToCome);
