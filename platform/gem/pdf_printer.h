#pragma once
// The printer behind GEM device 21: pages rendered as PDF through cairo,
// A4 in landscape.
//
// Geometry: the normalised 0 … 32767 on each axis is the printable area of
// 270 × 190 mm, centred on the 297 × 210 mm sheet (margins of 13.5 and
// 10 mm), the same area as the plotter's, so that a plot comes out the
// same size on both. v_opnwk reports it as 300 dots per inch: a maximum x
// of 3188 and y of 2243 (3189 × 2244 dots). One point (1/72 inch) is
// 32767 / 538.6 = 60.8 normalised units in y, and a point size sets the
// cell height, the distance between baselines, as GEM's printers count it:
// vst_point(14) gives cells of 268 × 851 units (2.2 × 4.9 mm on paper),
// vst_point(10) cells of 191 × 608 units (1.6 × 3.5 mm).
//
// Text: the DejaVu face of the screen (TYRVEN_FONT) for fonts 1 and 2,
// embedded in the PDF, stretched like the screen's so that its advance
// fills the cell and its ascender reaches the character height; each
// character is placed at its own cell. Lines are 0.5 pt wide, dashed for
// line types 2 … 6 after the screen's 16-bit styles (a bit is 0.75 pt).
// XOR inverts what lies beneath (a difference with white); the other
// writing modes draw as on paper; replace-mode text clears its cells first.
//
// Output: a page ends at v_updwk or v_clrwk once something was drawn on it;
// each job (open to close) is one PDF, written aside and put in place at
// the close as the next numbered file C:\PRINTS\PRNnnnn.PDF (a job opened
// with a file name writes that file instead). A job without a page writes
// nothing. Each page is written into the job's file as it ends, so a page
// that does not fit the disc fails the job before the close (the
// output-status escape tells it); the fonts and the index follow at the
// close, where a failure leaves no file either.
#include "platform/gem/output_files.h"
#include "platform/gem/workstation.h"

namespace gem {

inline constexpr int32_t kPrinterMaxX = 3188;  // 270 mm at 300 dots per inch, less one
inline constexpr int32_t kPrinterMaxY = 2243;  // 190 mm
inline constexpr const char* kPrintFolder = "C:\\PRINTS";

DriverFactory pdf_printer_driver(OutputDrive drive);

}  // namespace gem
