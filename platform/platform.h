#pragma once
// Which PC the program runs on. The launcher (or a test) makes a machine,
// its DOS and its GEM, and binds them here; the free functions of
// platform/pc/cpu.h, platform/dos/dos.h and platform/gem/vdi.h then act on
// them. Each test binds its own and unbinds it when done. A service called
// with nothing bound throws std::logic_error, from all three alike (only
// dos::terminate ends the program all the same).
#include <array>

namespace pc {
class Machine;
}
namespace dos {
class DosSystem;
}
namespace gem {
class Vdi;
}
namespace bios {
class SerialDevice;
}

namespace platform {

struct Services {
  pc::Machine* machine = nullptr;
  dos::DosSystem* dos = nullptr;
  gem::Vdi* vdi = nullptr;
  std::array<bios::SerialDevice*, 4> serial{};  // COM1 … COM4
};

// Binds the services for the program and for the interrupt side of the
// same machine (one binding per process); returns the previous binding.
Services bind(const Services& services);
Services& current();

// RAII binding for tests.
class Binding {
 public:
  explicit Binding(const Services& s) : previous_(bind(s)) {}
  ~Binding() { bind(previous_); }
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

 private:
  Services previous_;
};

// How the program ends: DOS service 0x4C and the launcher's stop at the end
// of a key script unwind the program with this, and the launcher turns it
// into the process exit status.
struct ProgramExit {
  int status;
};

}  // namespace platform
