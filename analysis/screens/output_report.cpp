#include "analysis/screens/output_report.h"

#include "datafiles/primitives/file_primitives.h"
#include "datafiles/primitives/program_state.h"
#include "graphics/workstations.h"
#include "shell/panels/main_screen_panels.h"

namespace {

ReportLine g_report;
const StateReset kResetReport{[] { g_report.clear(); }};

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

std::string job_report(int16_t device, std::string_view where) {
  const bool printer = device >= PRINTER_DEVICE;
  if (where.empty()) return printer ? "Printing failed: no output written" : "Plotting failed: no output written";
  return (printer ? "Printed to " : "Plotted to ") + std::string(where);
}

std::string output_after_close(std::string_view where) {
  if (where.empty()) return {};
  int16_t handle = 0, status = 0;
  OPEN_FILE(handle, status, where);
  if (status != 0) return {};
  CLOSE_FILE(handle, status);
  return std::string(where);
}
