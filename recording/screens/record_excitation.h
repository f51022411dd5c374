#pragma once
// The recording screen of dual excitation: the filter wheel turns once per
// sampling interval, the acquisition stores one entry per filter, and each
// revolution's four filter values become one record of ten channels with
// the results of dye tables 1 and 2, appended to the open data file in
// half-buffers of 256 records (10 blocks). The wheel turns and the
// acquisition runs for as long as the screen is open.
//
// wheel_running: the program's flag that the wheel was started; the screen
// starts it when it is not set and stops it on leaving.
void RECORD_EXCITATION(bool& wheel_running);
