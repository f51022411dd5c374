// The bench-file parser.
#include <cstdint>
#include <string_view>

#include "platform/bench/bench_parameters.h"

// Hands the raw bytes to the bench parser and traps unless exactly one of parameters and error
// text comes back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bench::ParsedBench parsed = bench::parse_bench_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.parameters.has_value() == !parsed.error.empty()) __builtin_trap();
  return 0;
}
