#include "hardware/hardware_code.h"

#include "settings/settings.h"

int16_t HARDWARE_CODE() { return hardware_mode::code_of(SETTINGS.EX, SETTINGS.IFC, SETTINGS.DWL); }
