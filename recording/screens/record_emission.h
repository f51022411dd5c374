#pragma once
// The recording screen of dual emission: two photomultipliers (photon
// counts or integrator readings), analogue channels 2 and 3 and the marker
// sampled at DT, shown live, combined into the ratio or concentration of
// dye table 3 and appended to the open data file in half-buffers of 256
// records (6 blocks).
void RECORD_EMISSION();
