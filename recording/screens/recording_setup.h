#pragma once
// The "Setup Recording" menu of both recording screens and the menus and
// form it opens: the recording time with the trigger and repeat flags, the
// sampling interval (counter board, PC timer or filter wheel), the photon
// counter's pre-scale and the channels in use. Everything is written
// straight into SETTINGS; the recording screens take it up at the next
// start of a recording.
#include <cstdint>

// The menu, shown again after each choice until Exit (ESC).
void RECORDING_SETUP();
// The " Recording parameters " form (RT, TRG, REP) at the given cell.
void RECORDING_PARAMETERS(int16_t column, int16_t row);
// DT for counter mode: the PC timer's five intervals for hardware code 3,
// the counter board's twelve otherwise.
void SAMPLING_INTERVAL_MENU(float& interval, int16_t column, int16_t row);
// DT in filter-wheel mode: the DWL wheel's six revolution times, or the ZR
// wheel's fixed 0.16 s.
void WHEEL_INTERVAL_MENU(float& interval, int16_t column, int16_t row);
// The pre-scale divisor 1 … 256 (YS of channel 1).
void PRESCALE_MENU(float& factor, int16_t column, int16_t row);
