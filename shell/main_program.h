#pragma once
// The entry point: brings up the screen, loads the settings and the data
// file of the last run, then runs the main screen and its "Options" menu
// until Exit, which saves the settings and ends the program through DOS.

// Set by the filter wheel screens when they start the wheel; exit stops
// and parks the wheel when it is set.
extern bool WHEEL_RUNNING;

// Does not return: the program ends through DOS (exit code 0 after Exit).
void tyrven_main();
