/*
 * Computes the voltage on a channel at a machine time and turns voltages into 12-bit converter
 * codes. Noise is drawn from the generator the caller passes in.
 */
#include "platform/bench/analogue_inputs.h"

#include <algorithm>
#include <cmath>

namespace bench {

// One volt gives 409.6, rounded to 410; +5 V gives 2048 and is clipped to 2047. NaN fails the
// comparison and yields -2048.
int16_t convert_bipolar(double volts) {
  if (!std::isfinite(volts)) return volts > 0.0 ? 2047 : -2048;
  const double code = std::round(volts / kConverterFullScale_volts * 2048.0);
  return static_cast<int16_t>(std::clamp(code, -2048.0, 2047.0));
}

double AnalogueInputs::volts(int channel, int64_t t_ns, Random& noise) const {
  const BenchParameters& p = light_.cell().parameters();
  const double t_s = static_cast<double>(t_ns) / 1e9;
  if (channel == 0 || channel == 1) {
    // The integrator averages the photocurrent over its time; its output
    // carries the shot noise of the photons in that time.
    const int64_t window_ns = static_cast<int64_t>(p.integrator_time_s * 1e9);
    // Early on the window is cut at time zero, while the rate still divides by the full integrator
    // time, so the output climbs from its offset.
    const int64_t from_ns = std::max<int64_t>(0, t_ns - window_ns);
    const double photons = static_cast<double>(noise.poisson(light_.expected_photons(channel, from_ns, t_ns)));
    const double rate_mhz = photons / p.integrator_time_s / 1e6;
    return p.integrator_offset_volts + p.integrator_volts_per_mhz * rate_mhz + p.integrator_noise_volts * noise.normal();
  }
  if (channel == 2 || channel == 3) {
    return light_.cell().analogue_volts(channel, t_s) + p.analog_noise_volts * noise.normal();
  }
  return 0.0;
}

}  // namespace bench
