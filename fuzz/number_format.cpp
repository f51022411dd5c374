// The number formats: a format text on the first line, a field to read
// back on the second; the value written is made of the input's bytes.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t eol = text.find('\n');
  std::string_view format = text.substr(0, eol);
  std::string_view field = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  double value = 0.0;
  if (size >= sizeof value) std::memcpy(&value, data + size - sizeof value, sizeof value);
  if (std::optional<number_format::Format> f = number_format::parse(format)) {
    std::string out = number_format::with(*f, value);
    if (static_cast<int>(out.size()) != f->width) __builtin_trap();
    (void)number_format::read_real(out);
    if (f->kind == 'f') {
      std::string g = number_format::general(value, f->width, f->decimals + 1);
      if (static_cast<int>(g.size()) != f->width) __builtin_trap();
    }
  }
  (void)number_format::read_integer(field);
  (void)number_format::read_real(field);
  return 0;
}
