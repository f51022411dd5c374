// The writer's buffer: numbers formatted into it and texts longer than it
// come out whole and in order wherever the buffer's end falls, and each
// number reads back as the value written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tyvtool/output.h"

namespace {

namespace fs = std::filesystem;

// Writes 30000 rows of four fields with one long text before row 12345, then reads the file back,
// cuts the text out and works out each row's expected fields again from its row number alone.
TEST(OutputBuffer, NumbersAndLongTextsAcrossTheBufferEndComeOutWholeAndInOrder) {
  const fs::path file = fs::temp_directory_path() / ("tyvtool-output-" + std::to_string(::getpid()) + ".txt");
  // Both zeros, values near the float range's top, the smallest normal number and a subnormal.
  // With 15 values against a cycle of 7 in the times, row lengths keep shifting.
  const std::vector<float> floats = {0.0f,   -0.0f,         1.0f,      -3.0f,        9999999.0f, -9999999.0f,
                                     1e7f,   0.1f,          -0.2f,     0.103027344f, 3.4e38f,    -1.17549435e-38f,
                                     1e-45f, 0.0024414062f, 123456.79f};
  // Longer than the buffer, so that it goes past it, and placed after
  // rows that leave the buffer partly full.
  const std::string long_text(200000, 'x');
  std::string error;
  {
    tyvtool::Output out;
    ASSERT_TRUE(out.open(file.string(), error)) << error;
    for (int row = 0; row < 30000; ++row) {
      if (row == 12345) out.put(long_text);
      out.put_ten_thousandths(static_cast<int64_t>(row) * 500 + row % 7);
      out.put(',');
      // Widened before multiplying: row 29999 gives -29999089997, beyond 32 bits.
      out.put_int(-static_cast<long long>(row) * 1000003);
      out.put(',');
      out.put_float(floats[static_cast<size_t>(row) % floats.size()]);
      char text[tyvtool::Output::kFloatRoom] = {};
      // The two-step way, text first and then put, on the next value of the list, so both float
      // paths meet every value.
      const std::size_t n = tyvtool::Output::float_text(floats[static_cast<size_t>(row + 1) % floats.size()], text);
      out.put(',');
      out.put_float_text(text, n);
      out.put('\n');
    }
    // Closed before the read-back, so that rows still in the buffer are in the file.
    ASSERT_TRUE(out.close(error)) << error;
  }
  std::ifstream in(file, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(file);
  // No number's text holds an x, so the first one starts the long text.
  const size_t long_at = all.find('x');
  ASSERT_NE(long_at, std::string::npos);
  ASSERT_EQ(all.compare(long_at, long_text.size(), long_text), 0);
  EXPECT_EQ(std::count(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(long_at), '\n'), 12345);
  // With the text gone, row 12345 follows its predecessor's newline and parses like the others.
  all.erase(long_at, long_text.size());

  std::istringstream lines(all);
  std::string line;
  int row = 0;
  const auto same_float = [](const std::string& text, float want) {
    const float got = std::strtof(text.c_str(), nullptr);
    // Bit for bit equal, except that -0.0f may be written as 0; a positive zero written as -0
    // fails.
    return std::memcmp(&got, &want, sizeof got) == 0 || (got == 0 && want == 0 && text != "-0");
  };
  for (; std::getline(lines, line); ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + ": " + line);
    const int64_t t = static_cast<int64_t>(row) * 500 + row % 7;
    char want_time[32];
    // Row 21 is 10500 ten-thousandths, so 1.0500; the padding keeps the leading zero.
    std::snprintf(want_time, sizeof want_time, "%" PRId64 ".%04" PRId64, t / 10000, t % 10000);
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0], want_time);
    EXPECT_EQ(fields[1], std::to_string(-static_cast<long long>(row) * 1000003));
    EXPECT_TRUE(same_float(fields[2], floats[static_cast<size_t>(row) % floats.size()]));
    EXPECT_TRUE(same_float(fields[3], floats[static_cast<size_t>(row + 1) % floats.size()]));
  }
  // The loop ends with the file, so only this count notices missing rows at the end.
  EXPECT_EQ(row, 30000);
}

}  // namespace
