#pragma once
// The analogue signals wired to both converters (the KX-31's and the
// LAB-PC card's): channels 0 and 1 are the integrator outputs of detectors
// 1 and 2, channel 2 the stimulus, channel 3 the slow signal; channels 4-7
// carry nothing but noise-free 0 V.
#include <cstdint>

#include "platform/bench/light_path.h"
#include "platform/bench/random.h"

namespace bench {

// Both converters are 12-bit and bipolar over +-5 V.
inline constexpr double kConverterFullScale_volts = 5.0;
// The two's-complement code (-2048 … 2047) of a voltage, clipped at the
// ends of the range.
int16_t convert_bipolar(double volts);

class AnalogueInputs {
 public:
  explicit AnalogueInputs(const LightPath& light) : light_(light) {}

  // The voltage a converter samples at t; noise comes from the converter's
  // own generator.
  double volts(int channel, int64_t t_ns, Random& noise) const;

 private:
  const LightPath& light_;
};

}  // namespace bench
