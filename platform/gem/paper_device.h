#pragma once
// What the paper drivers (plotter, printer) share: the opcodes of a page,
// the attributes, the job's messages and the naming of a file the program
// asked for. Each driver draws in its own terms.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/gem/attributes.h"
#include "platform/gem/output_files.h"
#include "platform/gem/workstation.h"

namespace gem {

class PaperDevice : public Workstation {
 public:
  void dispatch(const VdiParameterBlock& pb) final;
  void open_reply(const VdiParameterBlock& pb) final;

 protected:
  // who begins every message ("plotter", "printer").
  PaperDevice(OutputDrive drive, const char* who, const DeviceTraits& traits, int16_t max_x_px, int16_t max_y_px,
              const int16_t* intin);

  const DeviceTraits& traits() const { return traits_; }

  // Reports the line and throws: the open fails.
  [[noreturn]] void fail(const std::string& line);
  // The place of a file the program named; fails when it cannot be written.
  OutputPlace locate_named(const std::string& name);

  // The page's operations, in the driver's terms.
  virtual void end_page() = 0;
  virtual void polyline(const int16_t* pts, int n) = 0;
  virtual void polymarker(const int16_t* pts, int n) = 0;
  virtual void text(const VdiParameterBlock& pb) = 0;
  virtual void fill_rectangle(const int16_t* p) = 0;
  // The output-status escape's answer; the output name is told only while
  // the job is kOutputWritten.
  virtual int16_t state() const = 0;

  OutputDrive drive_;
  std::string who_;
  Attributes a_;
  std::string output_name_;

 private:
  const DeviceTraits& traits_;
  int16_t max_x_px_, max_y_px_;
};

// The factory of a paper driver: normalised coordinates only.
template <class Device>
DriverFactory paper_driver(OutputDrive drive) {
  return [drive](const int16_t* intin) -> std::unique_ptr<Workstation> {
    if (intin[10] != 0) return nullptr;
    return std::make_unique<Device>(drive, intin);
  };
}

}  // namespace gem
