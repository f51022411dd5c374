#pragma once
// Changing a data file on request: a backup copy first (FILE.bak, or
// FILE.bak1, … when that exists), then the new content written to a copy
// beside the file, flushed, and renamed over it, so that a crash leaves the
// old file or the new one.
#include <filesystem>
#include <string>

namespace tyvtool {

// The backup's path, or empty with error set.
[[nodiscard]] std::filesystem::path make_backup(const std::filesystem::path& file, std::string& error);
// Puts the 512 bytes of header in place of block 1; the rest unchanged.
[[nodiscard]] bool replace_header(const std::filesystem::path& file, const std::string& header, std::string& error);
// Puts the content of replacement in place of file (same folder).
[[nodiscard]] bool replace_file(const std::filesystem::path& file, const std::filesystem::path& replacement, std::string& error);

}  // namespace tyvtool
