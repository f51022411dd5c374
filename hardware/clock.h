#pragma once
// The time of day in seconds since midnight, from the DOS clock, with a
// resolution of 0.01 s. It falls back to about 0 at midnight: callers that
// measure elapsed time compare two readings and allow for that.
void CLOCK_SECONDS(float& seconds);
