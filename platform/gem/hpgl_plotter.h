#pragma once
// The plotter behind GEM device 11: a pen plotter that speaks HP-GL, with
// A4 paper in landscape.
//
// Geometry: the normalised 0 … 32767 on each axis is the plotting area of
// 270 × 190 mm (A4 landscape less the paper's margins), 10800 × 7600
// plotter units of 0.025 mm, so v_opnwk reports a maximum x of 10800 and
// y of 7600 and square "pixels" of 25 µm; 1 point (1/72 inch) is 32767 /
// 538.6 = 60.8 normalised units in y. A point size sets the cell height
// (the distance between baselines).
//
// Text: the plotter's own stroke font, one face for fonts 1 and 2. The
// cells are those of the stand-in's monospaced text (attributes.h: a cell
// 0.41 of the character height wide and 1.3 of it high), and the labels
// are sized to fill them: SI sets a character width of 2/3 of the cell
// width (an HP-GL character advances by 1.5 times its width) and a cap
// height of 0.7 of the character height, so the descenders stay within the
// cell. The program's SET_TEXT_HEIGHT(530) gives cells of 217 × 689 units,
// 1.79 × 3.07 mm on paper.
//
// Output: each page is IN; DI1,0; then the drawing (SP for the pen of each
// colour, LT for the line type, PU/PD with absolute coordinates, LB for
// text ended by ETX, SI when the size changes), then PU; SP0;. Colour 0 is
// the paper: nothing is drawn in it. A page ends at v_updwk or v_clrwk
// (or the close) once something was drawn on it. Opened with a file name
// (OPEN_WORKSTATION_TO_FILE) every page goes into that file, a page after
// the first beginning with PG;; the file is put in place at the close.
// Opened without one, each page becomes the next numbered file
// C:\PLOTS\PLOTnnnn.PLT as soon as it ends. A page that cannot be written
// (a full disc) fails the job, as the output-status escape tells: a
// failed job's file is not put in place, so a file of that name stays as
// it was.
#include <cstdint>

#include "platform/gem/output_files.h"
#include "platform/gem/workstation.h"

namespace gem {

inline constexpr int32_t kPlotterMaxX = 10800;  // plotter units of 0.025 mm: 270 mm
inline constexpr int32_t kPlotterMaxY = 7600;   // 190 mm
inline constexpr const char* kPlotFolder = "C:\\PLOTS";

DriverFactory hpgl_plotter_driver(OutputDrive drive);

}  // namespace gem
