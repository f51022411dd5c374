// The entry point of tyvtool-writers.so.
#include "tools/tyvtool/writers.h"

// Hands out one static table of the writers' addresses; extern "C" keeps the name unmangled for
// dlsym, and checked() compares version and layout before the table is used.
extern "C" const tyvtool::Writers* tyvtool_writers() {
  // Filled by position, so the order must follow the fields of Writers; swapped entries of the
  // same type would still compile.
  static const tyvtool::Writers table{TYRVEN_VERSION,
                                      tyvtool::kWritersLayout,
                                      &tyvtool::write_hdf5,
                                      &tyvtool::write_nwb,
                                      &tyvtool::nwb_session_start_problem,
                                      &tyvtool::nwb_species_problem,
                                      &tyvtool::write_xlsx,
                                      &tyvtool::Canvas::make,
                                      &tyvtool::release_font_caches};
  return &table;
}
