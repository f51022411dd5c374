#include "analysis/screens/output_report.h"

#include <cctype>
#include <cstdint>

#include "base/file_primitives.h"
#include "base/program_state.h"
#include "graphics/vdi_binding.h"
#include "graphics/workstations.h"
#include "datafiles/screens/main_screen_panels.h"
#include "platform/dos/dos.h"

namespace {

ReportLine g_report;
const StateReset kResetReport{[] { g_report.clear(); }};

// True when the drive of a DOS path (its "X:", else the current one) has
// no free cluster.
bool drive_is_full(std::string_view path) {
  uint8_t drive = 0;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))
    drive = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1);
  uint16_t sectors_per_cluster = 0, free_clusters = 0, bytes_per_sector = 0, total_clusters = 0;
  return dos::free_space(drive, sectors_per_cluster, free_clusters, bytes_per_sector, total_clusters) &&
         free_clusters == 0;
}

}  // namespace

void SHOW_OUTPUT_REPORT(std::string_view line) {
  g_report.assign(line);
  StatusLines lines;
  BUILD_STATUS_LINES(lines);
  lines(2) = g_report;
  DRAW_STATUS_PANEL(lines);
}

ReportLine TAKE_OUTPUT_REPORT() {
  ReportLine report = g_report;
  g_report.clear();
  return report;
}

JobOutput finish_output_job(int16_t handle) {
  JobOutput job;
  const std::string named = output_file_name(handle);
  job.state = output_state(handle);
  vst_unload_fonts(handle, 0);
  CLOSE_WORKSTATION(handle);
  if (job.state == OutputState::written) job.where = output_after_close(named);
  // Every page was written, yet no file came of the close (its last bytes,
  // the PDF's fonts and index, are written then): on a drive with no
  // cluster left that is a full disc, else some other write error.
  if (job.state == OutputState::written && job.where.empty() && !named.empty())
    job.state = drive_is_full(named) ? OutputState::disc_full : OutputState::write_failed;
  return job;
}

std::string job_report(int16_t device, const JobOutput& job) {
  const bool printer = device >= PRINTER_DEVICE;
  if (!job.where.empty()) return (printer ? "Printed to " : "Plotted to ") + job.where;
  const std::string failed = printer ? "Printing failed: " : "Plotting failed: ";
  switch (job.state) {
    case OutputState::disc_full: return failed + "disc full - no output written";
    case OutputState::write_failed: return failed + "write error - no output written";
    case OutputState::written: break;
  }
  return failed + "no output written";
}

std::string output_after_close(std::string_view where) {
  if (where.empty()) return {};
  int16_t handle = 0, status = 0;
  OPEN_FILE(handle, status, where);
  if (status != 0) return {};
  CLOSE_FILE(handle, status);
  return std::string(where);
}
