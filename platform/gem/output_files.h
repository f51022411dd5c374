#pragma once
// Where the plotter and printer drivers put their output: files on the PC's
// drives, named in DOS terms. The installation's DOS resolves the names and
// opens the folders (beneath the drive's host folder, by its rules); the
// drivers then work only through those folder descriptors.
//
// A file is written aside under a temporary host name (one that is no DOS
// name, so the program never sees it) in the folder of its final name, and
// put in place whole: a killed run leaves the old file or the complete new
// one under the final name, never a part.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gem/vdi.h"

namespace gem {

// A host folder of a drive, held open. Everything done in it goes through
// its descriptor, so the folder that DOS resolved is the folder written.
class OutputFolder {
 public:
  // What the drive allows: the bytes a capped drive still takes, and the
  // report of what its files grew or freed.
  struct Room {
    std::function<uint64_t()> left;
    std::function<void(int64_t bytes)> grew;
  };
  // Takes the descriptor. host_path and dos_path name the folder for
  // messages and for the numbered files' names.
  OutputFolder(int fd, std::string host_path, std::string dos_path, Room room = {});
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  int fd() const { return fd_; }
  const std::string& host_path() const { return host_path_; }
  const std::string& dos_path() const { return dos_path_; }
  uint64_t room_left() const { return room_.left ? room_.left() : UINT64_MAX; }
  void grew(int64_t bytes) const {
    if (room_.grew) room_.grew(bytes);
  }

  // Numbered names PREFIXnnnn.EXT (prefix and extension upper case, the
  // number in four digits): one more than the highest number present, in
  // any case; the lowest free number once 9999 is taken; 0 when all are.
  int next_number(std::string_view prefix, std::string_view extension) const;

 private:
  int fd_;
  std::string host_path_;
  std::string dos_path_;
  Room room_;
};

// A DOS file name as the installation's DOS resolves it.
struct OutputPlace {
  std::shared_ptr<OutputFolder> folder;  // the folder of the entry
  std::string host_name;                 // the entry's name there (an existing one whatever its case)
  std::string dos_path;                  // the whole DOS name, as the user is told it
  bool exists = false;
  bool read_only = false;
};

// What the installation gives its plotter and printer drivers.
struct OutputDrive {
  // A DOS file name resolved; empty with a one-line reason when it is no
  // name on the PC's drives that a file may have.
  std::function<std::optional<OutputPlace>(const std::string& dos_path, std::string& error)> locate;
  // The folder a DOS name names, made when it is missing; null with a reason.
  std::function<std::shared_ptr<OutputFolder>(const std::string& dos_path, std::string& error)> folder;
  // Every finished numbered file (plot pages, print jobs) once it is in
  // place; files the user named are the user's and are not handed on.
  std::function<void(const std::filesystem::path& host_path, const std::string& dos_path)> finished;
  // One line for the user when output cannot be written.
  std::function<void(const std::string& line)> report;
};

// PREFIXnnnn.EXT
std::string numbered_name(std::string_view prefix, int number, std::string_view extension);

// A file being written aside in a folder.
class StagedFile {
 public:
  // Null with a reason when no temporary file can be made there.
  static std::unique_ptr<StagedFile> create(std::shared_ptr<OutputFolder> folder, std::string& error);
  // Removes the temporary file unless it was put in place.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // False once a write has failed, a full drive included (the reason is
  // kept, later writes are dropped).
  bool write(std::string_view bytes);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // What is written so far to the disc itself (a file system may find it
  // full only now); false, with the reason kept, when it cannot be.
  bool sync();
  // kOutputWritten, kOutputDiscFull or kOutputWriteFailed: what the
  // output-status escape answers for the file.
  int16_t state() const;

  // Flushes the file to the disc and puts it in place under name,
  // replacing a file of that name.
  bool commit_replacing(const std::string& host_name, std::string& error);
  // The same under the next free numbered name (from start, or the next
  // number when start is 0): the number taken, its DOS name in dos_path;
  // 0 with a reason.
  int commit_numbered(std::string_view prefix, int start, std::string_view extension, std::string& dos_path,
                      std::string& error);

  const OutputFolder& folder() const { return *folder_; }

 private:
  StagedFile(std::shared_ptr<OutputFolder> folder, int fd, std::string name)
      : folder_(std::move(folder)), fd_(fd), temp_name_(std::move(name)) {}
  bool flush(std::string& error);
  enum class Commit { done, taken, failed };
  // Under name only where no entry has that name yet.
  Commit commit_new(const std::string& host_name, std::string& error);

  std::shared_ptr<OutputFolder> folder_;
  int fd_;
  std::string temp_name_;
  std::string error_;
  bool disc_full_ = false;  // the error is a full disc
  int64_t size_ = 0;
  bool committed_ = false;
};

// Removes the temporary files that the drivers of a killed run left beneath
// root (a drive's host folder, searched through its folders without
// following links): only names that StagedFile makes, which are no DOS
// names, and only files that no live run holds open. The count removed.
int remove_stale_staged_files(const std::filesystem::path& root);

// The name of an output file from v_opnwk's intin: 0x1E00 in intin[11]
// and the name from intin[12] on, one character per word up to a 0 word
// (at most 90 words). Empty when the open asks for no file; nullopt when
// the name is empty, unterminated or holds a character that is no
// printable ASCII.
std::optional<std::string> requested_file_name(const int16_t* intin);

// The reply of the output-name escape: the name one character per intout
// word, contrl[4] its length (cut to kMaxOutputNameChars).
void reply_output_name(const VdiParameterBlock& pb, std::string_view dos_path);
// The reply of the output-status escape: the state in intout[0].
void reply_output_status(const VdiParameterBlock& pb, int16_t state);

}  // namespace gem
