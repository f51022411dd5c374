#pragma once
// The panels of the main screen, reused by the screens that keep its frame:
//   title panel        columns 1-62, rows 1-21   the product title
//   status panel       columns 1-62, rows 22-25  two 54-character lines
//   disc-space panel   columns 63-79, rows 19-25 free disc, free memory, board
#include "base/fixed_text.h"
#include "base/one_based.h"

using StatusLines = OneBased<FixedText<54>, 2>;

// Clears and frames the title panel and draws the title in large letters.
void DRAW_TITLE_PANEL();
// Line 1: the data file and its size, or that its header could not be
// written, or that no data file is open (and why); line 2: the dye mode,
// the sampling interval and the pre-scale factor.
void BUILD_STATUS_LINES(StatusLines& lines);
// Clears and frames the status panel and prints the two lines.
void DRAW_STATUS_PANEL(const StatusLines& lines);
// Frames the disc-space panel and shows the free space of the current
// drive, the largest free memory block and the counter hardware.
void DRAW_DISC_PANEL();
