#pragma once
// The " Setup " menu of the main menu (Setup F3) and the menus and forms it
// opens: the dye mode, the filter wavelengths, the three dye tables, the
// analogue channels 2 and 3, the sampling interval and the counter
// hardware. Everything is written straight into SETTINGS; the header of the
// open data file is rewritten after every choice.
#include <cstdint>

// The menu at column 63, row 1 beside the title panel, until Exit (ESC).
void SETUP_MENU();

// The menus and forms on their own (each also rewrites nothing by itself).
void RATIOMETRIC_MODE_MENU();
void FILTER_WAVELENGTHS_FORM();
void DYE_TABLES_MENU();
// t = 1 or 2.
void EXCITATION_DYE_TABLE_FORM(int16_t t);
void EMISSION_DYE_TABLE_FORM();
void ANALOGUE_CHANNELS_FORM();
void HARDWARE_MENU();
