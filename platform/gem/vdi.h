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
//
// Sub-function kEscapeOutputStatus tells, before the close, whether the
// job's output is written: the drivers write each page into the job's
// file (still under a temporary name) when it ends at v_updwk or v_clrwk.
// The reply is one word, intout[0], contrl[4] = 1: kOutputWritten while
// every page ended so far is in the file (and before the first),
// kOutputDiscFull when a page did not fit the disc, kOutputWriteFailed when
// the file could not be written for another reason. A job that failed
// stays failed: nothing of it is put in place at the close, so a file of
// its name that was there before is left as it was, and its name's reply
// is 0 characters. Workstations that write no files do not answer it
// (contrl[4] stays 0).
inline constexpr int16_t kEscapeOpcode = 5;
inline constexpr int16_t kEscapeOutputName = 1000;
inline constexpr int16_t kEscapeOutputStatus = 1001;
inline constexpr int kMaxOutputNameChars = 80;
inline constexpr int16_t kOutputWritten = 0;
inline constexpr int16_t kOutputDiscFull = 1;
inline constexpr int16_t kOutputWriteFailed = 2;

// INT 0xEF with CX = kGdosMagic.
void gdos_trap(uint16_t cx, const VdiParameterBlock& block);

}  // namespace gem
