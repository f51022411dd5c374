/*
 * Routes a page's VDI calls to the drawing functions of the derived driver and answers the two
 * output escapes from its state(). Opcodes outside the switch go to apply_attribute, which is
 * given the same a_ that the drawing functions read later. A file that cannot be written ends in
 * fail, so a driver under construction throws and no device comes into being.
 */
#include "platform/gem/paper_device.h"

#include <optional>
#include <stdexcept>

namespace gem {

// traits is kept by reference, so it must outlive the device.
PaperDevice::PaperDevice(OutputDrive drive, const char* who, const DeviceTraits& traits, int16_t max_x_px,
                         int16_t max_y_px, const int16_t* intin)
    : drive_(std::move(drive)),
      who_(who),
      a_(attributes_from_open(intin, traits)),
      traits_(traits),
      max_x_px_(max_x_px),
      max_y_px_(max_y_px) {}

void PaperDevice::open_reply(const VdiParameterBlock& pb) { write_open_reply(pb, traits_, max_x_px_, max_y_px_, true); }

void PaperDevice::dispatch(const VdiParameterBlock& pb) {
  switch (pb.contrl[0]) {
    case op::v_clrwk:
    case op::v_updwk:
      end_page();
      break;
    case op::escape:
      // A failed job answers with an empty name, since no file will appear under the one planned.
      if (pb.contrl[5] == kEscapeOutputName) reply_output_name(pb, state() == kOutputWritten ? output_name_ : "");
      if (pb.contrl[5] == kEscapeOutputStatus) reply_output_status(pb, state());
      break;
    case op::v_pline:
      polyline(pb.ptsin, pb.contrl[1]);
      break;
    case op::v_pmarker:
      polymarker(pb.ptsin, pb.contrl[1]);
      break;
    case op::v_gtext:
      text(pb);
      break;
    case op::vr_recfl:
      fill_rectangle(pb.ptsin);
      break;
    default:
      apply_attribute(a_, traits_, pb);
      break;
  }
}

void PaperDevice::fail(const std::string& line) {
  if (drive_.report) drive_.report(line);
  throw std::runtime_error(line);
}

OutputPlace PaperDevice::locate_named(const std::string& name) {
  std::string error;
  std::optional<OutputPlace> place = drive_.locate ? drive_.locate(name, error) : std::nullopt;
  if (!place) fail(who_ + ": cannot write " + name + ": " + error);
  if (place->read_only) fail(who_ + ": cannot write " + place->dos_path + ": it is read-only");
  return *place;
}

}  // namespace gem
