#pragma once
// Which file the next recording goes to. A file that holds samples keeps
// the interval (DT), the channel count (NC) and the dye mode it was
// recorded with: a setting that would change them applies to the next
// file, a default file in DIR of that kind, and the file recorded stays as
// it is. A file of another kind is only ever looked at, never loaded into
// SETTINGS.
#include <cstdint>

#include "datafiles/screens/main_screen_panels.h"

// What a recording's samples mean: their count per record, interval and
// dye mode.
struct RecordingShape {
  int16_t nc = 0;
  float dt = 0;
  bool ex = false;
};
RecordingShape CURRENT_SHAPE();

// The open file holds samples: MAX >= MIN.
bool OPEN_FILE_HOLDS_SAMPLES();

// DT as the header keeps it, to 4 decimals (0.013768 reads back 0.0138).
bool SAME_INTERVAL(float a, float b);

// Status of SWITCH_TO_DEFAULT_FILE when every default file holds another
// kind of recording (or no data file of this format).
inline constexpr int16_t NO_FREE_DEFAULT_FILE = -1;

// The current file is written as it is and closed; SETTINGS take nc and dt
// (EX of the kind with nc channels); then the first of "default.tyv", "default1.tyv" …
// "default9.tyv" in DIR that is missing, holds nothing beyond its log, or
// holds a recording of nc channels at dt, is created empty (from SETTINGS)
// or continued (opened, its header loaded). status: 0, the DOS error of
// that create or open, or NO_FREE_DEFAULT_FILE; no file is open then.
void SWITCH_TO_DEFAULT_FILE(int16_t nc, float dt, int16_t& status);

// The two status lines after a failed switch: why, and what to do.
StatusLines DEFAULT_FILE_FAILURE_LINES(int16_t status);

// The open file, which holds samples of the shape `recorded` (SETTINGS may
// hold another by now), is written with that shape and closed; the next
// recording, nc channels at dt, goes to SWITCH_TO_DEFAULT_FILE's file. lines
// say where the recording stayed and where the next one goes (or why none
// can).
void LEAVE_RECORDED_FILE(const RecordingShape& recorded, int16_t nc, float dt, StatusLines& lines);

// After a menu changed DT or the dye mode from `before` (the next
// recording having nc channels): a file that holds samples is written with
// the shape it was recorded with and closed, and SWITCH_TO_DEFAULT_FILE
// finds the file for the new one (LEAVE_RECORDED_FILE); an empty file takes
// the change. True when the file was switched, lines then filled.
bool KEEP_RECORDED_SHAPE(const RecordingShape& before, int16_t nc, StatusLines& lines);
