// The key-script parser.
#include <cstdint>
#include <string_view>

#include "platform/launcher/key_script.h"

// Parses the input as a key script and traps if steps and an error text come together or are both
// missing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  launcher::ParsedScript parsed = launcher::parse_key_script(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.steps.has_value() == !parsed.error.empty()) __builtin_trap();  // one or the other
  if (parsed.steps) {
    for (const launcher::ScriptStep& s : *parsed.steps) {
      // The range test is negated so that a NaN wait traps too.
      if (s.kind == launcher::ScriptStep::Kind::wait && !(s.wait_s >= 0.0 && s.wait_s <= launcher::kMaxWait_s)) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
