#pragma once
// The hardware code 1 … 10 of a set-up, derived from EX (dual excitation),
// IFC (counter hardware 1 … 4) and DWL (the serially driven wheel). It
// selects the acquisition's interrupt source, its routine and the layout of
// its ring entries; the main screen shows the board from it. The code of the
// run's settings is HARDWARE_CODE() (settings/settings.h).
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

// What each code means for the hardware; ask these instead of listing codes.
namespace hardware_mode {

// The code of a set-up: the table above.
constexpr int16_t code_of(bool ex, int ifc, bool dwl) {
  constexpr int16_t kExcitationZr[4] = {6, 8, 2, 4};
  constexpr int16_t kExcitationDwl[4] = {9, 10, 2, 4};
  constexpr int16_t kEmission[4] = {5, 7, 1, 3};
  const int type = ifc >= 1 && ifc <= 4 ? ifc : 1;
  if (!ex) return kEmission[type - 1];
  return dwl ? kExcitationDwl[type - 1] : kExcitationZr[type - 1];
}

enum class Board : uint8_t { none, kx31, kx33 };  // KX-33: with the LAB-PC card at 0x260
enum class Detector : uint8_t { none, photon_counter, integrator };
enum class Wheel : uint8_t { none, zr, dwl };  // none: the emission (two-detector) set-ups
enum class Clock : uint8_t { none, counter_board, pc_timer, labpc_timer };  // the interrupt's source

struct Traits {
  Board board = Board::none;
  Detector detector = Detector::none;
  Wheel wheel = Wheel::none;
  Clock clock = Clock::none;
};

inline constexpr int kFirstCode = 1;
inline constexpr int kLastCode = 10;

// Indexed by code; entry 0 stands for every code outside 1 … 10.
inline constexpr Traits kTraits[kLastCode + 1] = {
    {},
    {Board::kx31, Detector::photon_counter, Wheel::none, Clock::counter_board},  // 1
    {Board::kx31, Detector::photon_counter, Wheel::zr, Clock::counter_board},    // 2
    {Board::kx31, Detector::integrator, Wheel::none, Clock::pc_timer},           // 3
    {Board::kx31, Detector::integrator, Wheel::zr, Clock::pc_timer},             // 4
    {Board::kx33, Detector::photon_counter, Wheel::none, Clock::counter_board},  // 5
    {Board::kx33, Detector::photon_counter, Wheel::zr, Clock::counter_board},    // 6
    {Board::kx33, Detector::integrator, Wheel::none, Clock::labpc_timer},        // 7
    {Board::kx33, Detector::integrator, Wheel::zr, Clock::labpc_timer},          // 8
    {Board::kx33, Detector::photon_counter, Wheel::dwl, Clock::counter_board},   // 9
    {Board::kx33, Detector::integrator, Wheel::dwl, Clock::labpc_timer},         // 10
};

constexpr const Traits& traits(int code) { return kTraits[code >= kFirstCode && code <= kLastCode ? code : 0]; }

constexpr bool is_valid(int code) { return traits(code).board != Board::none; }
constexpr bool uses_wheel(int code) { return traits(code).wheel != Wheel::none; }
constexpr bool uses_zr_wheel(int code) { return traits(code).wheel == Wheel::zr; }
constexpr bool uses_dwl_wheel(int code) { return traits(code).wheel == Wheel::dwl; }
constexpr bool has_photon_counter(int code) { return traits(code).detector == Detector::photon_counter; }
constexpr bool has_integrator(int code) { return traits(code).detector == Detector::integrator; }
// The KX-33 set-ups: the LAB-PC card converts analogue channels 2 and 3
// (and the integrator) and gives the D/A outputs.
constexpr bool uses_labpc_card(int code) { return traits(code).board == Board::kx33; }
// The integrator read through the KX-31 board's own converter.
constexpr bool uses_kx31_converter(int code) { return traits(code).board == Board::kx31 && has_integrator(code); }
// The PC's timer, run faster, as the sample clock (IRQ0).
constexpr bool uses_pc_timer(int code) { return traits(code).clock == Clock::pc_timer; }
// Counter A2 of the LAB-PC card as the sample clock (IRQ7).
constexpr bool uses_labpc_timer(int code) { return traits(code).clock == Clock::labpc_timer; }
// The counter board's counting period as the sample clock (IRQ7).
constexpr bool uses_counter_board_clock(int code) { return traits(code).clock == Clock::counter_board; }

}  // namespace hardware_mode
