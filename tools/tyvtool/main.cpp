// tyvtool: the recordings outside the program. Every command has --help,
// exits 2 on bad usage, names the file in every error and takes "-" for
// standard output.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/output.h"

namespace {

// --every and --bin: a count of records.
CLI::Validator whole_number_from_one() {
  // CLI11 takes an empty string as accepted and other text as the error message.
  return CLI::Validator(
      [](const std::string& text) {
        long long n = 0;
        // The cast refuses "2.5" and "ten", and the comparison refuses 0 and -3. Zero must not get
        // through, as the NWB writer divides by the bin and takes remainders by the step.
        return CLI::detail::lexical_cast(text, n) && n >= 1 ? std::string() : "takes a whole number from 1 up";
      },
      "N");
}

using namespace tyvtool;

// A CLI11 check of an "S:S" segment.
struct SegmentValidator : CLI::Validator {
  SegmentValidator() : CLI::Validator("S:S") {
    // The parsed Segment is thrown away, as a validator only judges the text; main parses the same
    // text again once the command line is accepted. All the behaviour sits in the base's func_, so
    // it survives being copied as a plain CLI::Validator, which a member added here would not.
    func_ = [](const std::string& text) {
      Segment s;
      return parse_segment(text, s) ? std::string() : "takes FROM:TO in seconds, FROM before TO";
    };
  }
};

// An output that is one of the data files read would overwrite it: no
// command changes a data file unless asked.
bool output_is_input(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
  for (const std::string& out : outputs) {
    // Empty stands for an output option that was not given, such as --points, and "-" for standard
    // output. Neither names a file that could be overwritten.
    if (out.empty() || out == "-") continue;
    for (const std::string& in : inputs) {
      std::error_code ec;
      // This compares the files themselves, not their spelling, so "a.TYV" and "./a.TYV" or a link
      // to it count as the same. An output that does not exist yet sets ec and gives false instead
      // of throwing, which lets a new file through.
      if (std::filesystem::equivalent(out, in, ec)) {
        report(out + ": is a data file this command reads; choose another output");
        return true;
      }
    }
  }
  return false;
}

// --background and --background-from, for every command that forms a ratio.
void add_background_options(CLI::App* cmd, BackgroundOptions& b, std::string& from_text) {
  // CLI11 keeps references to b and from_text and fills them during app.parse, so both have to
  // live in main until then.
  cmd->add_option("--background", b.levels,
                  "background of each fluorescence channel in counts per record, NAME=n,NAME=n (e.g. A=125,B=100); "
                  "default: the file's zero levels");
  cmd->add_option("--background-from", from_text,
                  "background: the mean of a segment FROM:TO (s) with the cell out of the light path")
      ->check(SegmentValidator());
}

void take_segment(const std::string& text, BackgroundOptions& b) {
  // Empty means that --background-from was not given; b.from then stays unset and other sources of
  // the background apply.
  if (text.empty()) return;
  Segment s;
  // The result needs no test, because SegmentValidator has accepted this text with the same
  // parser.
  parse_segment(text, s);
  b.from = s;
}

}  // namespace

// The order matters: the commands are built, the line is parsed, the segment texts become
// Segments, the outputs are compared with the inputs, and then one command runs and gives the exit
// code. The option structs stand outside the if blocks because CLI11 writes into them during the
// parse.
int main(int argc, char** argv) {
  CLI::App app{"tyvtool: export, check, calibrate and measure Tyrven recordings (*.TYV) without changing them"};
  // Exactly one command is required, so a bare "tyvtool" is a parse error and ends with
  // kExitUsage.
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "all commands' options");
  app.set_version_flag("--version", std::string("tyvtool ") + TYRVEN_VERSION);

  // Only the options of the command given are made (all of them when the
  // first argument names no command: --help-all, --version, a mistake):
  // making the others' would take longer than info itself.
  static constexpr std::string_view kCommands[] = {"info",       "export",  "check", "calibrate",
                                                   "transients", "convert", "plot"};
  const std::string_view first = argc > 1 ? argv[1] : "";
  // For "tyvtool plot x.TYV" the first word is in the list, so all is false and wanted holds for
  // plot alone. For "tyvtool --help-all" it is not, and every command gets its options. The names
  // here, in add_subcommand and in wanted have to agree, or a command would be left without its
  // options.
  const bool all = std::find(std::begin(kCommands), std::end(kCommands), first) == std::end(kCommands);
  const auto wanted = [&](std::string_view name) { return all || first == name; };

  InfoOptions info;
  // The command itself is added whatever the first word is. The general help can then list it, and
  // parsed() can be asked of each pointer at the end.
  CLI::App* info_cmd = app.add_subcommand("info", "the header as KEY=value lines (or JSON) with what it means");
  if (wanted("info")) {
    info_cmd->add_option("files", info.files, "data files")->required();
    info_cmd->add_flag("--json", info.json, "JSON instead of KEY=value lines");
    // capture_default_str puts the value that info.output holds at this moment into the help, so a
    // default is changed in the options struct and not here.
    info_cmd->add_option("-o,--output", info.output, "output file, - for standard output")->capture_default_str();
  }

  ExportOptions ex;
  // The segments are first taken as text, because an empty string can show that the option was not
  // given. They are turned into Segments after the parse.
  std::string ex_background_from;
  std::string ex_f0;
  CLI::App* export_cmd = app.add_subcommand("export", "every record: time in seconds, each channel in its unit");
  if (wanted("export")) {
    export_cmd->add_option("files", ex.files, "data files")->required();
    export_cmd
        ->add_option("--format", ex.format,
                     "csv, tsv, hdf5, nwb or xlsx; default: the output's extension (.csv, .tsv, .h5, .hdf5, .nwb, "
                     ".xlsx), else csv")
        ->check(CLI::IsMember({"csv", "tsv", "hdf5", "nwb", "xlsx"}));
    export_cmd->add_flag("--no-comments", ex.no_comments,
                         "CSV and TSV without the # lines: the names row, then numbers");
    export_cmd->add_option("--from", ex.from_s, "first time, s");
    export_cmd->add_option("--to", ex.to_s, "last time, s");
    export_cmd->add_option("--every", ex.every, "every N-th record")
        ->check(whole_number_from_one())
        ->capture_default_str();
    add_background_options(export_cmd, ex.background, ex_background_from);
    export_cmd
        ->add_option("--bin", ex.bin,
                     "sum N records per row before the ratio (dim cells); counts and analogue inputs their mean")
        ->check(whole_number_from_one())
        ->capture_default_str();
    export_cmd->add_flag(
        "--dff", ex.dff,
        "also F/F0 and dF/F0 of each detector and R/R0 and dR/R0 of each dye's ratio, in columns after "
        "flags");
    export_cmd->add_option("--f0", ex_f0, "with --dff: F0 the mean of FROM:TO (s); default: before the first stimulus")
        ->check(SegmentValidator());
    export_cmd
        ->add_option("--stimulus", ex.stimulus,
                     "with --dff and no --f0: the line whose first stimulus ends F0's window, marker or ch2")
        ->check(CLI::IsMember({"marker", "ch2"}))
        ->capture_default_str();
    export_cmd
        ->add_option("-o,--output", ex.output, "output file (- for standard output), or a folder for several files")
        ->capture_default_str();

    export_cmd->add_option("--experimenter", ex.experimenter, "NWB: who recorded (Last, First); may be repeated");
    export_cmd->add_option("--institution", ex.institution, "NWB: the institution");
    export_cmd->add_option("--lab", ex.lab, "NWB: the lab");
    export_cmd->add_option("--subject-id", ex.subject_id, "NWB: the animal's or culture's identifier");
    // The parser checks neither the species nor the session start. Their rules are in
    // nwb_species_problem and nwb_session_start_problem.
    export_cmd->add_option("--species", ex.species, "NWB: Latin binomial (Rattus norvegicus) or NCBI taxonomy link");
    export_cmd->add_option(
        "--session-start", ex.session_start,
        "NWB: ISO 8601 start of the session when the file holds none (default: its modification time)");
  }

  CheckOptions check;
  CLI::App* check_cmd = app.add_subcommand("check", "validate files: exit 0 when sound, 1 with one line per problem");
  if (wanted("check")) {
    check_cmd->add_option("files", check.files, "data files")->required();
  }

  CalibrateOptions cal;
  std::string cal_background_from;
  std::string rmin_text, rmax_text;
  CLI::App* cal_cmd = app.add_subcommand("calibrate", "R.min, R.max, beta and K.eff from calibration segments");
  if (wanted("calibrate")) {
    cal_cmd->add_option("file", cal.file, "data file")->required();
    // Being required and validated, both segment texts are known to parse when they are read again
    // just before run_calibrate.
    cal_cmd->add_option("--rmin", rmin_text, "zero-calcium segment FROM:TO, s")->required()->check(SegmentValidator());
    cal_cmd->add_option("--rmax", rmax_text, "saturating segment FROM:TO, s")->required()->check(SegmentValidator());
    cal_cmd->add_option("--kd", cal.kd_uM, "the dye's Kd in uM (gives K.eff = Kd x beta)")->check(CLI::PositiveNumber);
    // Which tables there are is the recording's kind's, judged once the file is read.
    cal_cmd->add_option("--table", cal.table, calibrate_table_help());
    cal_cmd->add_flag(
        "--write", cal.write,
        "store R.min, R.max (and K.eff) in the file's dye table, after a backup; a given background as its "
        "zero levels");
    cal_cmd->add_flag("--force", cal.force, "with --write: store an R.min that is not below R.max all the same");
    cal_cmd->add_flag("--json", cal.json, "JSON instead of text");
    // A callback rather than a negated flag: CLI11 shows a negated flag's value ("{false}") in the help.
    cal_cmd->add_flag_callback(
        "--no-bleach-correction", [&cal] { cal.bleach = false; },
        "take beta as measured, without correcting for the bleaching between the segments");
    add_background_options(cal_cmd, cal.background, cal_background_from);
  }

  TransientsOptions tr;
  std::string tr_background_from;
  CLI::App* tr_cmd = app.add_subcommand("transients", "baseline, peak, rise, half width and decay of each transient");
  if (wanted("transients")) {
    tr_cmd->add_option("files", tr.files, "data files")->required();
    tr_cmd->add_option("--channel", tr.channel, "channel to measure (default: the first dye's result)")
        ->check(CLI::Range(1, 10));
    // The option is kept by pointer so that --detect can exclude it. Giving both is a usage error,
    // while the default of --stimulus does not count as given, so --detect works alone.
    CLI::Option* tr_stimulus =
        tr_cmd->add_option("--stimulus", tr.stimulus, "marker, ch2 or times:T1,T2,... (s)")->capture_default_str();
    CLI::Option* tr_detect =
        tr_cmd
            ->add_flag("--detect", tr.detect, "find the onsets in the signal itself, for recordings without a stimulus")
            ->excludes(tr_stimulus);
    // needs(tr_detect) makes --threshold without --detect a usage error, as for --refractory
    // below. The --detect option therefore has to be made before these two.
    tr_cmd
        ->add_option("--threshold", tr.threshold_sd,
                     "with --detect: how far above its baseline an event rises, in SDs of the noise")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(tr_detect);
    tr_cmd->add_option("--refractory", tr.refractory_s, "with --detect: the least time from one onset to the next, s")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(tr_detect);
    tr_cmd->add_option("--baseline", tr.baseline_s, "baseline window before each stimulus, s")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    tr_cmd->add_flag("--json", tr.json, "JSON instead of a CSV table");
    add_background_options(tr_cmd, tr.background, tr_background_from);
    tr_cmd->add_option("--window", tr.window_s, "fit at most this long after each stimulus, s (default: to the next)")
        ->check(CLI::PositiveNumber);
    tr_cmd->add_option("--polarity", tr.polarity, "up, down (dips, e.g. pH) or auto")
        ->check(CLI::IsMember({"up", "down", "auto"}))
        ->capture_default_str();
    tr_cmd->add_option("-o,--output", tr.output, "output file, - for standard output")->capture_default_str();
    tr_cmd->add_flag("--summary", tr.summary,
                     "one row per file and one for all files: transients, fits converged, flagged, and the mean and SD "
                     "of each measure");
    // Left empty, it means that no points are wanted; output_is_input passes over an empty name.
    tr_cmd->add_option("--points", tr.points,
                       "also write every point of the channel: time, value and its photon-count SD (one file)");
  }

  ConvertOptions conv;
  CLI::App* conv_cmd = app.add_subcommand("convert", "convert a file of the older format in place, after a backup");
  if (wanted("convert")) {
    conv_cmd->add_option("file", conv.file, "data file")->required();
  }

  PlotOptions plot;
  std::string plot_background_from;
  CLI::App* plot_cmd = app.add_subcommand("plot", "the traces in stacked panels with real axes, as PDF, PNG or SVG");
  if (wanted("plot")) {
    plot_cmd->add_option("file", plot.file, "data file")->required();
    plot_cmd->add_option("--from", plot.from_s, "first time, s");
    plot_cmd->add_option("--to", plot.to_s, "last time, s");
    // The delimiter splits one argument into several channels: "1,3" gives 1 and 3.
    plot_cmd->add_option("--channels", plot.channels, "channels to plot (default: those in use)")->delimiter(',');
    plot_cmd->add_option("-o,--output", plot.output, "OUT.pdf, OUT.png or OUT.svg; - for standard output with --format")
        ->required();
    plot_cmd->add_option("--format", plot.format, "pdf, png or svg (for -o -)")
        ->check(CLI::IsMember({"pdf", "png", "svg"}));
    plot_cmd->add_option("--width", plot.width_px, "width in pixels (PNG) or points")->capture_default_str();
    plot_cmd->add_option("--size", plot.size,
                         "a figure of WxHmm (e.g. 85x60mm), single (85x60mm) or double (178x100mm) journal columns; "
                         "PNG at 300 dpi");
    plot_cmd->add_option("--font-size", plot.font_pt, "font size in points (default 7 on a figure, else 11)");
    add_background_options(plot_cmd, plot.background, plot_background_from);
  }

  try {
    // The help and version requests are thrown as exceptions derived from ParseError, so they have
    // to be caught before it. Caught below, a plain --help would end with kExitUsage.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the message. The code it returns is CLI11's own and is dropped, so that bad
    // usage has one exit code whatever the mistake.
    app.exit(e);
    return kExitUsage;
  }

  // All commands' texts are converted here without asking which command ran: those of the others
  // are empty and change nothing.
  take_segment(ex_background_from, ex.background);
  if (!ex_f0.empty()) {
    Segment f0;
    parse_segment(ex_f0, f0);
    ex.f0 = f0;
  }
  take_segment(cal_background_from, cal.background);
  take_segment(tr_background_from, tr.background);
  take_segment(plot_background_from, plot.background);
  // This comes before any command runs, so a clash is refused before an output is opened.
  // Calibrate, check and convert are not listed because they take no output name; calibrate with
  // --write and convert are asked to change their own file.
  if ((info_cmd->parsed() && output_is_input({info.output}, info.files)) ||
      (export_cmd->parsed() && output_is_input({ex.output}, ex.files)) ||
      (tr_cmd->parsed() && output_is_input({tr.output, tr.points}, tr.files)) ||
      (plot_cmd->parsed() && output_is_input({plot.output}, {plot.file})))
    return kExitUsage;
  if (info_cmd->parsed()) return run_info(info);
  if (export_cmd->parsed()) return run_export(ex);
  if (check_cmd->parsed()) return run_check(check);
  if (cal_cmd->parsed()) {
    // The results are not tested, as the validators have accepted both texts.
    parse_segment(rmin_text, cal.rmin);
    parse_segment(rmax_text, cal.rmax);
    return run_calibrate(cal);
  }
  if (tr_cmd->parsed()) return run_transients(tr);
  if (conv_cmd->parsed()) return run_convert(conv);
  if (plot_cmd->parsed()) return run_plot(plot);
  // The parse has insisted on one command and each has its branch above, so this is reached only
  // if a new command is added without one.
  return kExitUsage;
}
