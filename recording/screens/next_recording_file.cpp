/*
 * Decides where the next recording goes when a setting no longer fits the open file.
 * KEEP_RECORDED_SHAPE detects the change, LEAVE_RECORDED_FILE puts the old shape back so that the
 * file closes with it, and SWITCH_TO_DEFAULT_FILE tries the default names in turn, asking look_at
 * what each file is. All of them work on the shared SETTINGS, so the order of closing, changing
 * and opening matters.
 */
#include "recording/screens/next_recording_file.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/file_primitives.h"
#include "base/fixed_text.h"
#include "base/key_value_text.h"
#include "datafiles/data_file.h"
#include "datafiles/screens/files_menu.h"
#include "platform/dos/dos.h"
#include "settings/recording_kind.h"
#include "settings/settings.h"

namespace {

constexpr int kOtherDefaultFiles = 9;

// A file that cannot be judged is classed as taken, so that doubt never leads to overwriting.
enum class Candidate { create, continue_it, taken };

// What the file at path is to a recording of nc channels at dt, from its
// first block and its size alone.
Candidate look_at(std::string_view path, int16_t nc, float dt) {
  int16_t handle = 0, status = 0;
  OPEN_FILE(handle, status, path);
  if (status == dos::kFileNotFound) return Candidate::create;
  if (status != 0) return Candidate::taken;
  std::array<char, 1> byte{};
  int16_t count = 0, read_status = 0;
  READ_BYTES(handle, count, byte, 1, read_status);
  // A file of no bytes reads without error but delivers nothing; a failed read does not count as
  // empty.
  const bool empty = read_status == 0 && count == 0;
  FixedText<512> header;
  int16_t header_status = 0;
  if (!empty) READ_BLOCKS(handle, header_status, header.span(), 1, 1);
  int16_t seek_status = 0;
  count = 0;
  read_status = 0;
  // DOS lets a seek go past the end of a file, so the byte count of the read after it, not the
  // seek, shows whether anything follows the log.
  SEEK_FILE(handle, seek_status, 0, static_cast<int16_t>(EMPTY_DATA_FILE_BYTES));
  if (seek_status == 0) READ_BYTES(handle, count, byte, 1, read_status);
  // A failed look counts as samples: such a file is never emptied.
  const bool beyond_log = seek_status != 0 || read_status != 0 || count > 0;
  int16_t ignored = 0;
  CLOSE_FILE(handle, ignored);
  if (empty) return Candidate::create;
  // Tested before the sample check, so that a short file of a foreign format is not replaced as an
  // empty recording.
  if (header_status != 0 || header_version(header.view()) < FORMAT_VERSION) return Candidate::taken;
  if (!beyond_log) return Candidate::create;
  int16_t file_nc = 0;
  float file_dt = 0;
  GET_INTEGER("NC=", header.view(), file_nc);
  GET_REAL("DT=", header.view(), file_dt);
  return file_nc == nc && SAME_INTERVAL(file_dt, dt) ? Candidate::continue_it : Candidate::taken;
}

}  // namespace

RecordingShape CURRENT_SHAPE() { return {SETTINGS.NC, SETTINGS.DT, SETTINGS.EX}; }

bool OPEN_FILE_HOLDS_SAMPLES() { return SETTINGS.FILE_HANDLE != 0 && SETTINGS.MAX >= SETTINGS.MIN; }

// A little over half a unit of the fourth decimal: 0.013768 and 0.0138 differ by 0.000032 and
// match.
bool SAME_INTERVAL(float a, float b) { return std::abs(a - b) <= 0.00006f; }

void SWITCH_TO_DEFAULT_FILE(int16_t nc, float dt, int16_t& status) {
  CLOSE_DATA_FILE(status);
  // Changed only after the old file is closed, and before a new one is created, because both take
  // their header from SETTINGS.
  SETTINGS.NC = nc;
  SETTINGS.DT = dt;
  SETTINGS.EX = recording_kind::of_channels(nc).excitation;
  // Stays in force if all ten names turn out to be taken.
  status = NO_FREE_DEFAULT_FILE;
  for (int n = 0; n <= kOtherDefaultFiles; ++n) {
    FileName path;
    const std::string name = n == 0 ? "default.tyv" : "default" + std::to_string(n) + ".tyv";
    JOIN_PATH(SETTINGS.DIR.view(), name, path.span());
    switch (look_at(path.view(), nc, dt)) {
      case Candidate::create:
        NEW_DATA_FILE(path.view(), status);
        return;
      case Candidate::continue_it:
        OPEN_DATA_FILE(path.view(), status);
        return;
      case Candidate::taken:
        break;
    }
  }
}

StatusLines DEFAULT_FILE_FAILURE_LINES(int16_t status) {
  StatusLines lines;
  if (status == NO_FREE_DEFAULT_FILE) {
    lines(1).assign(" No default file free: default.tyv ... default9.tyv");
    lines(2).assign(" hold other recordings - choose New File ");
  } else {
    lines(1).assign(files_failure_message("Default file", status, true));
  }
  return lines;
}

void LEAVE_RECORDED_FILE(const RecordingShape& recorded, int16_t nc, float dt, StatusLines& lines) {
  // Copied now, because the switch puts the next file's name into SETTINGS.FIL.
  const FileName kept = SETTINGS.FIL;
  SETTINGS.NC = recorded.nc;
  SETTINGS.DT = recorded.dt;
  SETTINGS.EX = recorded.ex;
  int16_t status = 0;
  SWITCH_TO_DEFAULT_FILE(nc, dt, status);
  lines(1).assign(" Recording kept in " + std::string(kept.trimmed()));
  if (status == 0) {
    lines(2).assign(" Next recording goes to " + std::string(SETTINGS.FIL.trimmed()));
  } else {
    lines(2).assign(status == NO_FREE_DEFAULT_FILE ? " No default file free - choose New File "
                                                   : files_failure_message("Default file", status, true));
  }
}

bool KEEP_RECORDED_SHAPE(const RecordingShape& before, int16_t nc, StatusLines& lines) {
  if (SETTINGS.DT == before.dt && SETTINGS.EX == before.ex) return false;
  if (!OPEN_FILE_HOLDS_SAMPLES()) return false;
  // The new interval is passed by value, so it survives when LEAVE_RECORDED_FILE sets SETTINGS.DT
  // back to the old one.
  LEAVE_RECORDED_FILE(before, nc, SETTINGS.DT, lines);
  return true;
}
