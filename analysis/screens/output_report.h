#pragma once
// The line that tells the user where an output job went ("Printed to
// C:\PRINTS\PRN0001.PDF") or why it failed. It is shown in the status
// panel at once and kept until the screen that started the job takes it
// for its own status panel, which it redraws after the job.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fixed_text.h"
#include "graphics/workstations.h"

using ReportLine = FixedText<54>;

// Draws the status panel with the file line and this report, and keeps the
// report for TAKE_OUTPUT_REPORT.
void SHOW_OUTPUT_REPORT(std::string_view line);
// The report kept (blank when none); taking it clears it.
ReportLine TAKE_OUTPUT_REPORT();

// What became of a printer or plotter job: the DOS file that holds its
// output (empty when there is none) and, when the driver knew it before
// the close, why it was not written.
struct JobOutput {
  std::string where;
  OutputState state = OutputState::written;
};

// Ends a job after its last page: asks the driver where the output goes and
// whether every page is written, unloads the fonts and closes the
// workstation, then looks for the file. A job that failed is no output,
// whatever file of its name there is (the user's old one, left as it was).
JobOutput finish_output_job(int16_t handle);

// The report of a job on the device ("Printed to C:\PRINTS\PRN0001.PDF",
// "Plotting failed: disc full - no output written").
std::string job_report(int16_t device, const JobOutput& job);
// The DOS name the VDI gave for a job's output (asked before the close),
// or empty when no such file is there after the close: the drivers put the
// file in place at the close, and one that did not fit the disc is none.
std::string output_after_close(std::string_view where);
