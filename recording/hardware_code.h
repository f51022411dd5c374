#pragma once
// The hardware code 1 … 10 of the run, derived from the settings EX (dual
// excitation), IFC (counter hardware 1 … 4) and DWL (the serially driven
// wheel). It selects the acquisition's interrupt source, its routine and the
// layout of its ring entries; the main screen shows the board from it.
//
//   IFC                       EX, ZR wheel   EX, DWL wheel   not EX
//   1 photon counter + KX-33       6              9             5
//   2 integrator, KX-33            8             10             7
//   3 photon counter + KX-31       2              2             1
//   4 integrator, KX-31            4              4             3
//
// An IFC outside 1 … 4 (a hand-edited initialisation file or header) counts
// as 1, the built-in default, so that the code is always one of the table.
#include <cstdint>

int16_t HARDWARE_CODE();
