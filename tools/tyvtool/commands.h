#pragma once
// The commands of tyvtool. Each returns its exit status: 0 done, 1 a
// failure or (check) a problem found, 2 bad usage; errors go to standard
// error and name the file.
#include <optional>
#include <string>
#include <vector>

namespace tyvtool {

struct Segment {
  double from_s = 0, to_s = 0;
};

// The background taken off each fluorescence channel before a ratio:
// the file's zero levels unless one of these is given.
struct BackgroundOptions {
  std::string levels;           // "A=125,B=100": stored counts per record, by channel name
  std::optional<Segment> from;  // a stretch with the cell out of the light path: its mean
};

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string output = "-";
};
int run_info(const InfoOptions& o);

struct ExportOptions {
  std::vector<std::string> files;
  std::string format;  // csv, tsv, hdf5, nwb, xlsx; empty: the output's extension chooses, else csv
  std::optional<double> from_s, to_s;
  long long every = 1;
  std::string output = "-";  // a file, "-", or with several files a folder
  bool no_comments = false;  // CSV and TSV without the "#" lines
  // What an NWB file says of the session beyond the data file.
  std::vector<std::string> experimenter;
  std::string institution, lab, subject_id, species;
  std::string session_start;  // ISO 8601; empty: from the data file
  BackgroundOptions background;
  long long bin = 1;  // records summed per row before the ratio
  // F/F0 and dF/F0 columns after the flags: F0 the mean over f0, else
  // over the records before the first stimulus the stimulus line shows.
  bool dff = false;
  std::optional<Segment> f0;
  std::string stimulus = "marker";
};
int run_export(const ExportOptions& o);

struct CheckOptions {
  std::vector<std::string> files;
};
int run_check(const CheckOptions& o);

struct CalibrateOptions {
  std::string file;
  Segment rmin, rmax;
  std::optional<double> kd_uM;
  std::optional<int> table;  // dye table; default the recording's first in use
  bool write = false;
  bool force = false;  // write an R.min that is not below R.max all the same
  bool json = false;
  BackgroundOptions background;
  bool bleach = true;  // correct beta for the bleaching between the segments
};
int run_calibrate(const CalibrateOptions& o);
// The help of calibrate's --table: the dye tables of each recording kind.
std::string calibrate_table_help();

struct TransientsOptions {
  std::vector<std::string> files;
  std::optional<int> channel;       // default: the first dye's result channel
  std::string stimulus = "marker";  // marker, ch2, times:T1,T2,…
  double baseline_s = 2.0;          // baseline window before each stimulus
  bool json = false;
  std::string output = "-";
  std::string points;  // a CSV of every point: time, value, its photon-count SD
  BackgroundOptions background;
  std::optional<double> window_s;  // the longest fit window after a stimulus
  std::string polarity = "up";     // up, down or auto
  bool summary = false;  // one row per file (and one for all): count, mean and SD of each measure
  // The onsets found in the signal itself instead of a stimulus: where it
  // stands this many SDs of its noise above its baseline, this far apart.
  bool detect = false;
  double threshold_sd = 5.0;
  double refractory_s = 1.0;
};
int run_transients(const TransientsOptions& o);

struct ConvertOptions {
  std::string file;
};
int run_convert(const ConvertOptions& o);

struct PlotOptions {
  std::string file;
  std::optional<double> from_s, to_s;
  std::vector<int> channels;
  std::string output;  // OUT.pdf, OUT.png, OUT.svg, or "-" with format
  std::string format;  // pdf, png or svg; needed for "-"
  int width_px = 1200;
  std::string size;                // WxHmm, single or double: a figure of that size; empty: width_px wide
  std::optional<double> font_pt;   // default 7 pt on a figure, else 11
  BackgroundOptions background;
};
int run_plot(const PlotOptions& o);

// "S:S" as a segment; false on a bad text.
bool parse_segment(const std::string& text, Segment& s);

}  // namespace tyvtool
