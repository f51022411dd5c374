#include "analysis/screens/output_report.h"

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

std::string printed_report(int16_t device) {
  return device >= PRINTER_DEVICE ? "Sent to the printer" : "Sent to the plotter";
}
