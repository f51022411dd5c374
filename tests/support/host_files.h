#pragma once
// Host-side access for tests: what the program left in a host file, and a
// file put in place (folders made as needed) before the program runs.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace host_files {

inline std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace host_files
