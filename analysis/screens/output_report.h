#pragma once
// The line that tells the user where an output job went ("Printed to
// C:\PRINTS\PRN0001.PDF") or why it failed. It is shown in the status
// panel at once and kept until the screen that started the job takes it
// for its own status panel, which it redraws after the job.
#include <cstdint>
#include <string>
#include <string_view>

#include "datafiles/primitives/fixed_text.h"

using ReportLine = FixedText<54>;

// Draws the status panel with the file line and this report, and keeps the
// report for TAKE_OUTPUT_REPORT.
void SHOW_OUTPUT_REPORT(std::string_view line);
// The report kept (blank when none); taking it clears it.
ReportLine TAKE_OUTPUT_REPORT();

// The report of a printer or plotter job on the device whose output went
// to the DOS file where ("Printed to C:\PRINTS\PRN0001.PDF"); where is
// empty when the job's output could not be written.
std::string job_report(int16_t device, std::string_view where);
// The DOS name the VDI gave for a job's output (asked before the close),
// or empty when no such file is there after the close: the drivers put the
// file in place at the close, and one that did not fit the disc is none.
std::string output_after_close(std::string_view where);
