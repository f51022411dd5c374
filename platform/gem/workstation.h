#pragma once
// The device driver contract of the stand-in VDI: every driver (screen,
// plotter, printer, metafile) is a workstation that takes the operations
// dispatched to it by opcode. Drivers share this one entry.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/gem/vdi.h"

namespace gem {

class Workstation {
 public:
  virtual ~Workstation() = default;
  // Opcode 1 (v_opnwk) is handled by the driver's open; every other
  // opcode arrives here. The driver sets contrl[2] and contrl[4] to its
  // output counts. Unknown opcodes are ignored (counts 0).
  virtual void dispatch(const VdiParameterBlock& pb) = 0;
  // v_opnwk's reply: intout[0..44], ptsout[0..11] as GEM gives them;
  // intout[0], intout[1] are the maximum x and y in pixels.
  virtual void open_reply(const VdiParameterBlock& pb) = 0;
  // v_clswk: output is finished (files written, window kept).
  virtual void close() = 0;
};

// A driver makes a workstation from the v_opnwk input (intin[0..102]).
// Returns null when the device cannot be opened.
using DriverFactory = std::function<std::unique_ptr<Workstation>(const int16_t* intin)>;

class Vdi {
 public:
  // The installation's assignment table: device number -> driver.
  void assign(int16_t device, DriverFactory factory);
  // Entry of the trap. A handle is the lowest number from 1 not in use, so
  // handles stay small however many jobs open and close a printer. Calls on
  // a handle that is not open are ignored (output counts 0).
  void call(const VdiParameterBlock& pb);
  // The workstation behind a handle (tests, the launcher's snapshots);
  // null when the handle is not open.
  Workstation* workstation(int16_t handle);

 private:
  void open(const VdiParameterBlock& pb);

  std::map<int16_t, DriverFactory> drivers_;
  std::map<int16_t, std::unique_ptr<Workstation>> open_;
};

}  // namespace gem
