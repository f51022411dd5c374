// Until the output destinations are built, the output items show nothing.
#include "analysis/screens/playback_outputs.h"

void PLAYBACK_PLOT_DISPLAY(const TracePage&, const ChannelIntegers&, const ChannelIntegers&, float, StatusLines&) {}
void PLAYBACK_SAVE_CURSOR(std::span<const float>, StatusLines&, bool& prompted) { prompted = false; }
void PLAYBACK_CLOSE_CURSOR_FILE() {}
