/*
 * Derives the code from the current settings at each call, storing nothing.
 */
#include "hardware/hardware_code.h"

#include "settings/settings.h"

int16_t HARDWARE_CODE() { return hardware_mode::code_of(chosen_kind().filter_wheel, SETTINGS.IFC, SETTINGS.DWL); }
