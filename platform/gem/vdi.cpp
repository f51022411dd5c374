#include "platform/gem/vdi.h"

#include <exception>
#include <stdexcept>

#include "platform/gem/attributes.h"
#include "platform/gem/workstation.h"
#include "platform/platform.h"

namespace gem {

void gdos_trap(uint16_t cx, const VdiParameterBlock& block) {
  if (cx != kGdosMagic) return;  // not a GDOS call
  Vdi* vdi = platform::current().vdi;
  // As the DOS and processor entries do: a GDOS call with no VDI is a
  // fault of the caller.
  if (!vdi) throw std::logic_error("VDI called with no VDI bound");
  vdi->call(block);
}

void Vdi::assign(int16_t device, DriverFactory factory) { drivers_[device] = std::move(factory); }

Workstation* Vdi::workstation(int16_t handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.get();
}

void Vdi::call(const VdiParameterBlock& pb) {
  if (!pb.contrl) return;
  pb.contrl[2] = 0;
  pb.contrl[4] = 0;
  if (pb.contrl[0] == op::v_opnwk) {
    open(pb);
    return;
  }
  auto it = open_.find(pb.contrl[6]);
  if (it == open_.end()) return;
  if (pb.contrl[0] == op::v_clswk) {
    it->second->close();
    open_.erase(it);
    return;
  }
  it->second->dispatch(pb);
}

void Vdi::open(const VdiParameterBlock& pb) {
  pb.contrl[6] = 0;  // the failed open's handle
  auto driver = drivers_.find(pb.intin[0]);
  if (driver == drivers_.end() || !driver->second) return;
  int16_t handle = 1;
  while (open_.count(handle) != 0) {
    if (handle == INT16_MAX) return;
    ++handle;
  }
  std::unique_ptr<Workstation> ws;
  try {
    ws = driver->second(pb.intin);
  } catch (const std::exception&) {
    return;  // a driver that cannot start is a failed open, nothing more
  }
  if (!ws) return;
  ws->open_reply(pb);
  pb.contrl[2] = 6;
  pb.contrl[4] = 45;
  pb.contrl[6] = handle;
  open_[handle] = std::move(ws);
}

}  // namespace gem
