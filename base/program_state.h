#pragma once
// The program keeps its state in a few globals (the settings record, the
// graphics state, the log, the acquisition service, menu and file-selector
// memories). Each global registers, beside its definition, how it returns
// to its start-up value; reset_program_state() runs every registered reset,
// so a fresh start and every test fixture begin from the same state
// whichever libraries are linked.

// Registers `reset` for reset_program_state(); defined at namespace scope
// next to the global it resets.
class StateReset {
 public:
  explicit StateReset(void (*reset)());
};

void reset_program_state();
