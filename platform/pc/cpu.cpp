#include "platform/pc/cpu.h"

#include <stdexcept>

#include "platform/pc/machine.h"
#include "platform/platform.h"

namespace {

// As the DOS and VDI entries do: a processor with no machine is a fault of
// the caller, not an empty bus that would let a driver carry on unseen.
pc::Machine& bound() {
  pc::Machine* m = platform::current().machine;
  if (!m) throw std::logic_error("processor instruction executed with no machine bound");
  return *m;
}

}  // namespace

namespace cpu {

uint8_t in_byte(uint16_t port) { return bound().in(port); }
void out_byte(uint16_t port, uint8_t value) { bound().out(port, value); }
void disable_interrupts() { bound().disable_interrupts(); }
void enable_interrupts() { bound().enable_interrupts(); }

}  // namespace cpu

namespace bios {

namespace {

// Line status (AH): transmitter holding and shift registers empty; bit 7
// is the BIOS's time-out flag.
constexpr uint8_t kLineIdle = 0x60;
constexpr uint8_t kTimeOut = 0x80;
// Receive returns only the error bits (1-4) of the line status; the
// simulated line has no errors.
constexpr uint8_t kNoLineErrors = 0x00;
// Modem status (AL of functions 0 and 3) with a device on the line: carrier
// detect, data set ready, clear to send.
constexpr uint8_t kModemReady = 0xB0;

// The BIOS gives up waiting after its time-out count (1 by default) of
// status polls; we take that as one second.
constexpr int64_t kTimeOut_ns = pc::kNanosPerSecond;
// Function 0 and 3 are a handful of UART register accesses.
constexpr int64_t kSetUp_ns = 8 * pc::kPortAccessCost_ns;

constexpr int kBaud[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};

// One character on the line: start bit, data bits, parity and stop bits.
int64_t character_time_ns(uint8_t parameters) {
  const int data_bits = 5 + (parameters & 0x03);
  const int stop_bits = (parameters & 0x04) ? 2 : 1;
  const int parity_bits = (parameters & 0x08) ? 1 : 0;
  const int bits = 1 + data_bits + parity_bits + stop_bits;
  return bits * pc::kNanosPerSecond / kBaud[parameters >> 5];
}

void pass(pc::Machine& m, int64_t duration_ns) { m.wait_until(m.clock().now_ns() + duration_ns); }

uint16_t ax(uint8_t ah, uint8_t al) { return static_cast<uint16_t>(ah << 8 | al); }

}  // namespace

uint16_t serial(uint8_t function, uint16_t port, uint8_t data) {
  pc::Machine& m = bound();
  platform::Services& services = platform::current();
  SerialDevice* device = port < services.serial.size() ? services.serial[port] : nullptr;
  const uint8_t modem = device ? kModemReady : 0x00;
  m.note_device_access();
  switch (function) {
    case 0:
      if (port < services.serial.size()) m.set_serial_parameters(port, data);
      if (device) device->configure(data);
      pass(m, kSetUp_ns);
      return ax(kLineIdle, modem);
    case 1: {
      if (device == nullptr) {
        // Nothing on the line never raises clear-to-send.
        pass(m, kTimeOut_ns);
        return ax(kTimeOut | kLineIdle, data);
      }
      const uint8_t parameters = m.serial_parameters(port);
      device->receive_from_pc(data);
      pass(m, character_time_ns(parameters));
      return ax(kLineIdle, data);
    }
    case 2: {
      uint8_t c = 0;
      if (device != nullptr && device->send_to_pc(c)) {
        const uint8_t parameters = m.serial_parameters(port);
        pass(m, character_time_ns(parameters));
        return ax(kNoLineErrors, c);
      }
      pass(m, kTimeOut_ns);
      return ax(kTimeOut | kLineIdle, 0);
    }
    case 3:
      pass(m, kSetUp_ns);
      return ax(kLineIdle, modem);
    default:
      return 0;
  }
}

}  // namespace bios
