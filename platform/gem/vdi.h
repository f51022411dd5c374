#pragma once
// The GEM VDI entry. The program builds the parameter block of five array
// pointers and enters the VDI through software interrupt 0xEF with
// CX = 0x0473 and DS:DX pointing at the block; here that trap is one call.
// The VDI dispatches by opcode (contrl[0]) to the workstation named by the
// handle in contrl[6]; v_opnwk (opcode 1) opens the device numbered
// intin[0] through the installation's assignment table and returns the new
// handle in contrl[6] (0 when no driver is assigned or the open fails).
// A trap with the magic and no VDI bound throws std::logic_error, as the
// DOS and processor entries do; a trap without the magic is no GDOS call
// and does nothing.
#include <cstdint>

namespace gem {

struct VdiParameterBlock {
  int16_t* contrl;
  int16_t* intin;
  int16_t* ptsin;
  int16_t* intout;
  int16_t* ptsout;
};

inline constexpr uint16_t kGdosMagic = 0x0473;  // CX of the trap

// The stand-in's own escape (opcode 5) that tells where a plotter or
// printer job's output went: contrl[5] = kEscapeOutputName, no input words.
// The reply is the DOS name of the file that holds the job's output so far
// ("C:\PRINTS\PRN0001.PDF"), one character per intout word, its length in
// contrl[4] (at most kMaxOutputNameChars). It is 0 characters while the
// job has output no page, when its file could not be written, and on
// workstations that write no files (the screen). A print job's file is put
// in place when the workstation is closed; the name is the one it gets.
inline constexpr int16_t kEscapeOpcode = 5;
inline constexpr int16_t kEscapeOutputName = 1000;
inline constexpr int kMaxOutputNameChars = 80;

// INT 0xEF with CX = kGdosMagic.
void gdos_trap(uint16_t cx, const VdiParameterBlock& block);

}  // namespace gem
