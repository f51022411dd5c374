#pragma once
// The ISA I/O port space. Devices claim port ranges and give them back when
// they go; a port nobody claims reads 0xFF and ignores writes, as an empty
// ISA slot does.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pc {

// A device on the bus. It is handed the whole port number (it may sit at
// several ranges). read_port and write_port are called with the machine's
// lock held (machine.h), from whichever thread made the access.
class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t read_port(uint16_t port) = 0;
  virtual void write_port(uint16_t port, uint8_t value) = 0;
  // The bus's RESET line: back to the state at power-on, its ports kept.
  virtual void reset() {}
};

class PortBus {
 public:
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);
  // A read that says whether any device answered: empty where no device
  // claims the port (where in() gives the floating bus's 0xFF).
  std::optional<uint8_t> read(uint16_t port);
  // Whether a device claims the port.
  bool claimed(uint16_t port) const { return owner(port) != nullptr; }
  // Every device on the bus back to its power-on state, once each.
  void reset_devices();

  // Claims [first, last]; a port already claimed stays with its first owner
  // (the claim returns false and takes nothing).
  bool claim(uint16_t first, uint16_t last, PortDevice* device);
  void release(PortDevice* device);

  // Tests watch the sequence of accesses through this hook.
  struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
  };
  void set_observer(std::function<void(const Access&)> observer) { observer_ = std::move(observer); }

 private:
  struct Claim {
    uint16_t first, last;
    PortDevice* device;
  };
  PortDevice* owner(uint16_t port) const;
  std::vector<Claim> claims_;
  std::function<void(const Access&)> observer_;
};

// A device that claims its ports on construction and frees them on
// destruction.
class ClaimedPorts {
 public:
  ClaimedPorts(PortBus& bus, uint16_t first, uint16_t last, PortDevice* device) : bus_(bus), device_(device) {
    bus_.claim(first, last, device);
  }
  ~ClaimedPorts() { bus_.release(device_); }
  ClaimedPorts(const ClaimedPorts&) = delete;
  ClaimedPorts& operator=(const ClaimedPorts&) = delete;

 private:
  PortBus& bus_;
  PortDevice* device_;
};

}  // namespace pc
