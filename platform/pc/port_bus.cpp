/*
 * Routes each port access by a linear search of the claimed ranges, which claim() keeps from
 * overlapping, so at most one device answers.
 */
#include "platform/pc/port_bus.h"

#include <algorithm>

namespace pc {

// An empty ISA slot: nothing drives the data lines, the pull-ups read high.
constexpr uint8_t kFloatingBus = 0xFF;

PortDevice* PortBus::owner(uint16_t port) const {
  for (const Claim& c : claims_) {
    if (port >= c.first && port <= c.last) return c.device;
  }
  return nullptr;
}

uint8_t PortBus::in(uint16_t port) {
  PortDevice* device = owner(port);
  const uint8_t value = device ? device->read_port(port) : kFloatingBus;
  if (observer_) observer_(Access{false, port, value});
  return value;
}

void PortBus::out(uint16_t port, uint8_t value) {
  // Reported before the device acts, whereas in() must read first to have a value to report.
  if (observer_) observer_(Access{true, port, value});
  if (PortDevice* device = owner(port)) device->write_port(port, value);
}

std::optional<uint8_t> PortBus::read(uint16_t port) {
  if (owner(port) == nullptr) {
    if (observer_) observer_(Access{false, port, kFloatingBus});
    return std::nullopt;
  }
  // in() notifies the observer itself, so each read is reported once.
  return in(port);
}

void PortBus::reset_devices() {
  std::vector<PortDevice*> done;
  for (const Claim& c : claims_) {
    // A device holding several ranges appears in several claims.
    if (std::find(done.begin(), done.end(), c.device) != done.end()) continue;
    done.push_back(c.device);
    c.device->reset();
  }
}

bool PortBus::claim(uint16_t first, uint16_t last, PortDevice* device) {
  if (device == nullptr || first > last) return false;
  for (const Claim& c : claims_) {
    // Both ends are inclusive: 0x40-0x43 and 0x43-0x45 clash at 0x43.
    if (first <= c.last && c.first <= last) return false;
  }
  claims_.push_back(Claim{first, last, device});
  return true;
}

void PortBus::release(PortDevice* device) {
  // All the device's ranges go at once; without any, nothing changes.
  std::erase_if(claims_, [device](const Claim& c) { return c.device == device; });
}

}  // namespace pc
