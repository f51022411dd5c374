/*
 * Answers the plot command with a message and kExitFinding, whatever its options.
 */
#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/output.h"

namespace tyvtool {
int run_plot(const PlotOptions&) { report("plot: not built yet"); return kExitFinding; }
}  // namespace tyvtool
