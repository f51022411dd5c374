#include "base/program_state.h"

#include <vector>

namespace {

// A function-local static: registrations run during static initialisation
// of other translation units, in no fixed order.
std::vector<void (*)()>& resets() {
  static std::vector<void (*)()> list;
  return list;
}

}  // namespace

StateReset::StateReset(void (*reset)()) { resets().push_back(reset); }

void reset_program_state() {
  for (auto reset : resets()) reset();
}
