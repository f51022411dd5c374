#pragma once
// Record in the main menu: the recording screen of the kind the setup has
// chosen. wheel_running: the program's flag that the filter wheel was
// started, for the kinds that turn it.
void RECORD(bool& wheel_running);
