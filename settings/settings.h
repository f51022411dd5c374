#pragma once
// The one settings record of the run, its built-in defaults and the
// initialisation file that carries eight of its values between runs.
//
// Indexed fields (channels 1 … 10, dye tables 1 … 3, filters 1 … 4, the
// emission and analogue channels 1 … 2) are OneBased arrays: YS(ch),
// DY(t), FX(f), AG(a), counting from 1 as the program does.
#include <cstdint>
#include <string_view>

#include "base/fixed_text.h"
#include "base/one_based.h"
#include "settings/recording_kind.h"

struct SettingsRecord {
  // --- the open data file ---------------------------------------------
  int16_t FILE_HANDLE = 0;  // DOS handle of the open data file; 0 = none
  // Path of the current data file; "no name" is 30 characters of code 0.
  FixedText<30> FIL = FixedText<30>::filled('\0');
  // Data directory, drive included; start-up puts the current drive first.
  FixedText<30> DIR = "\\";
  int16_t MIN = 0;    // first data block; 12 once a file is open
  int16_t MAX = 0;    // last block that holds samples; 11 for no samples
  int16_t BLOCK = 0;  // working block of the recording, playback and conversion loops
  int16_t SCREEN_HANDLE = 0;  // VDI handle of the screen workstation

  // --- recording -------------------------------------------------------
  int16_t NC = 6;        // channels per sample record; 10 for dual excitation
  bool EX = false;       // dual excitation (filter wheel) mode
  float DT = 0.05f;      // sampling interval, s
  float RT = 200.0f;     // recording time, s
  float BLOCK_TIME = 0.0f;  // s per data block: DT * 256 / NC, set by the main loop
  bool TRG = false;      // wait for a trigger before recording
  bool REP = false;      // repeat the recording

  // --- channels 1 … 10 -------------------------------------------------
  OneBased<float, 10> YS = OneBased<float, 10>::filled(1.0f);  // scale; YS(1) the pre-scale factor
  OneBased<int16_t, 10> ZERO = OneBased<int16_t, 10>::filled(2048);  // zero level, counts
  OneBased<int16_t, 10> CHAN_COLOUR = {4, 3, 2, 4, 3, 2, 4, 7, 1, 1};  // VDI colour index
  OneBased<FixedText<8>, 10> CHAN_NAME;
  OneBased<FixedText<2>, 10> CHAN_UNIT;
  OneBased<bool, 10> CHAN_IN_USE = OneBased<bool, 10>::filled(false);

  // --- dye tables: 1, 2 dual excitation, 3 dual emission ----------------
  OneBased<bool, 3> DY = {true, true, true};
  OneBased<FixedText<2>, 3> DI = OneBased<FixedText<2>, 3>::filled(FixedText<2>::filled('\0'));
  OneBased<bool, 3> LG = {false, false, false};
  OneBased<bool, 3> SHOW_FLUOR = {true, true, true};
  OneBased<int16_t, 3> NU = {2, 4, 1};  // numerator filter (1-4) or photomultiplier (1-2)
  OneBased<int16_t, 3> DE = {1, 3, 2};  // denominator, same coding
  OneBased<float, 3> MX = OneBased<float, 3>::filled(4.0f);   // R.max
  OneBased<float, 3> MN = OneBased<float, 3>::filled(0.1f);   // R.min
  OneBased<float, 3> K = OneBased<float, 3>::filled(1.0f);    // K.eff, uM
  OneBased<float, 3> CM = OneBased<float, 3>::filled(2.0f);   // concentration display range, uM
  OneBased<float, 3> CUT_OFF = OneBased<float, 3>::filled(10.0f);  // counts at or below: no ratio
  OneBased<bool, 3> EQ = {false, false, false};  // convert the ratio with the binding equation

  // --- filters and analogue channels -----------------------------------
  OneBased<FixedText<4>, 4> FX = {"A", "B", "C", "D"};  // excitation filters A … D
  OneBased<FixedText<4>, 2> FE = {"A", "B"};            // emission of photomultiplier 1, 2
  OneBased<bool, 2> AY = {true, true};                  // show analogue channel 2, 3
  OneBased<FixedText<4>, 2> AN = {"C2", "C3"};
  OneBased<FixedText<2>, 2> AU = {"mV", "mV"};
  OneBased<float, 2> AG = {1.0f, 1.0f};  // volts per unit
  bool MY = true;                        // show the marker channel
  float ADC_VOLTS = 5.0f;                // full-scale converter input, V

  // --- hardware --------------------------------------------------------
  int16_t IFC = 1;    // 1 photon counter + KX-33, 2 integrator + KX-33, 3 / 4 the same with KX-31
  bool DWL = false;   // the serially controlled wheel; false = the port-driven one
  int16_t PRK = 0;    // park position 1-4 of the port-driven wheel; other values: blank position
};

// The analogue sensitivity a run of the program starts from, volts per
// unit: 1 mV per unit, so that the unit the defaults name (AU, "mV") is
// true. The record's own AG (1 V per unit) stays what the built-in header
// and a file without AG keys carry; any file opened brings its own.
inline constexpr float NEW_SETTINGS_VOLTS_PER_UNIT = 0.001f;

// The settings of the run. Tests reset it with SETTINGS = SettingsRecord{}.
extern SettingsRecord SETTINGS;

// The hardware code 1 … 10 of the settings' EX, IFC and DWL
// (hardware/hardware_code.h).
int16_t HARDWARE_CODE();

// The kind of recording the setup has chosen (EX): what Record records.
const recording_kind::Kind& chosen_kind();
// The kind of the open data file's records (NC): what the displays show.
const recording_kind::Kind& recorded_kind();

// The initialisation file, on the current drive.
inline constexpr std::string_view INI_PATH = "\\gemapps\\gemsys\\tyrven.ini";

// Reads the eight ini values into SETTINGS. A missing file is created empty
// and the defaults stay; a file shorter than 512 bytes changes nothing. Stops
// the program (FATAL_ERROR) when the file can be neither opened nor created.
void READ_INI(std::string_view path);
// What the last READ_INI refused, in one line for the start-up screen (a
// data folder too long for the file names built in it, which keeps its
// value from before); empty when nothing was.
std::string_view ini_refusal();
// Writes the eight ini values as the first 512 bytes of the file (bytes
// beyond 512 of a longer file are kept). Stops the program when the file
// cannot be opened, created or written.
void WRITE_INI(std::string_view path);
