// tyvtool info: the header as KEY=value lines, or JSON, with what it means.
#include <nlohmann/json.hpp>

#include "tools/tyvtool/commands.h"
#include "tools/tyvtool/output.h"
#include "tools/tyvtool/recording.h"

namespace tyvtool {

namespace {

// Values outside 1 to 4 give "unknown" instead of an error, so a file with an odd IFC is still
// described. The NWB writer also takes 1 and 3 as photon counting, so a new number has to be added
// in both places.
const char* hardware_name(int ifc) {
  switch (ifc) {
    case 1: return "Photon Counter: (Q417) + KX-33";
    case 2: return "Integrator:     KX-33";
    case 3: return "Photon Counter: (Q417) + KX-31";
    case 4: return "Integrator:     KX-31";
    default: return "unknown";
  }
}

const char* kind_name(ChannelKind k) {
  // There is no default, so a compiler that checks enum switches can point out a new ChannelKind.
  // The return after the switch serves a value outside the enum.
  switch (k) {
    case ChannelKind::fluorescence: return "fluorescence";
    case ChannelKind::ratio: return "ratio";
    case ChannelKind::concentration: return "concentration";
    case ChannelKind::log_concentration: return "log concentration";
    case ChannelKind::analogue: return "analogue";
    case ChannelKind::marker: return "marker";
  }
  return "";
}

// Fixed-length text is padded with blanks or NULs. Leading blanks stay, and a field of padding
// alone becomes empty, which is how describe recognises an unused log entry.
std::string trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return std::string(s);
}

// The dye tables that this recording's type uses.
std::vector<int> tables_of(const Recording& r) {
  std::vector<int> tables;
  for (const recording_kind::Dye* d = recording_kind::begin_dyes(r.kind()); d != recording_kind::end_dyes(r.kind()); ++d)
    tables.push_back(d->table);
  return tables;
}

std::string number(double v) {
  char buf[32];
  // Seven significant digits hide binary rounding: 0.30000000000000004 prints as 0.3. The JSON
  // output does not pass through here and keeps the double's own precision.
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// Both outputs start from this object: run_info dumps it, and put_lines reads several keys back by
// name and type. Renaming a key or changing its type here has to be matched there, because a const
// json must not be indexed with a key it lacks.
nlohmann::json describe(const Recording& r) {
  const SettingsRecord& s = r.settings();
  nlohmann::json j;
  j["file"] = r.path().string();
  nlohmann::json header = nlohmann::json::object();
  // A JSON object sorts its keys and holds one value per key, so a repeated key keeps its last
  // value. The text output walks the header lines themselves and keeps their order and repeats.
  for (const auto& [key, value] : r.header_lines()) header[key] = value;
  j["header"] = header;
  j["format_version"] = r.version();
  // An older recording gets its file, header, version and this hint, and no keys beyond them.
  // put_lines has to stop at the same point.
  if (r.older_format()) {
    j["recording"] = "older format (tyvtool convert makes it current)";
    return j;
  }
  j["recording"] = r.kind().name;
  j["hardware"] = hardware_name(s.IFC);
  j["records"] = r.records();
  j["records_declared"] = r.declared_records();
  j["records_padding"] = r.padding_records();
  j["interval_s"] = r.interval_s();
  j["duration_s"] = r.duration_s();
  j["recording_time_s"] = s.RT;
  j["prescale"] = s.YS(1);
  nlohmann::json channels = nlohmann::json::array();
  for (const Channel& c : r.channels()) {
    channels.push_back({{"channel", c.number},
                        {"name", c.name},
                        {"unit", c.unit},
                        {"kind", kind_name(c.kind)},
                        {"scale", c.scale},
                        {"zero", c.zero}});
  }
  j["channels"] = channels;
  nlohmann::json dyes = nlohmann::json::array();
  for (int t : tables_of(r)) {
    dyes.push_back({{"table", t},
                    {"in_use", s.DY(t)},
                    {"ion", trimmed(s.DI(t).view())},
                    {"numerator", s.NU(t)},
                    {"denominator", s.DE(t)},
                    {"r_min", s.MN(t)},
                    {"r_max", s.MX(t)},
                    {"k_eff_uM", s.K(t)},
                    {"range_uM", s.CM(t)},
                    {"binding_equation", s.EQ(t)},
                    {"log_scale", s.LG(t)}});
  }
  j["dyes"] = dyes;
  nlohmann::json log = nlohmann::json::array();
  for (int e = 1; e <= LOG_ENTRIES; ++e) {
    const std::string text = trimmed(r.log()(e).view());
    // Blank entries are skipped without renumbering: if entries 1 and 4 hold text, they are listed
    // as 1 and 4.
    if (text.empty()) continue;
    nlohmann::json entry = {{"entry", e}, {"text", text}};
    // The time the entry's text carries: where plot marks it.
    if (const std::optional<double> t = log_entry_time(text)) entry["time_s"] = *t;
    log.push_back(entry);
  }
  j["log"] = log;
  return j;
}

void put_line(Output& out, const std::string& key, const std::string& value) {
  out.put(key);
  out.put('=');
  out.put(value);
  out.put('\n');
}

void put_lines(Output& out, const Recording& r) {
  const nlohmann::json j = describe(r);
  put_line(out, "file", r.path().string());
  // The header's own lines first, as the file holds them.
  for (const auto& [key, value] : r.header_lines()) put_line(out, key, value);
  put_line(out, "recording", j["recording"].get<std::string>());
  // describe made none of the keys read below for an older recording.
  if (r.older_format()) return;
  put_line(out, "hardware", j["hardware"].get<std::string>());
  put_line(out, "records", std::to_string(r.records()));
  put_line(out, "records_declared", std::to_string(r.declared_records()));
  put_line(out, "records_padding", std::to_string(r.padding_records()));
  put_line(out, "interval_s", number(r.interval_s()));
  put_line(out, "duration_s", number(r.duration_s()));
  for (const Channel& c : r.channels()) {
    // An empty unit still leaves its place between the semicolons, as in "A;;fluorescence", so a
    // field's position does not shift.
    put_line(out, "channel" + std::to_string(c.number),
             c.name + ";" + c.unit + ";" + kind_name(c.kind) + ";scale " + number(c.scale) + ";zero " +
                 std::to_string(c.zero));
  }
  for (const auto& d : j["dyes"]) {
    const std::string t = std::to_string(d["table"].get<int>());
    put_line(out, "dye" + t,
             std::string(d["in_use"].get<bool>() ? "in use" : "not in use") + ";ion " + d["ion"].get<std::string>() +
                 ";R.min " + number(d["r_min"].get<double>()) + ";R.max " + number(d["r_max"].get<double>()) +
                 ";K.eff " + number(d["k_eff_uM"].get<double>()) + " uM;range " +
                 number(d["range_uM"].get<double>()) + " uM" +
                 (d["binding_equation"].get<bool>() ? ";binding equation" : "") +
                 (d["log_scale"].get<bool>() ? ";log scale" : ""));
  }
  for (const auto& e : j["log"]) {
    const std::string key = "log" + std::to_string(e["entry"].get<int>());
    put_line(out, key, e["text"].get<std::string>());
    // The key time_s is absent when the text names no time, hence the test. Entry 3 at 12.5 s
    // gives the extra line log3_time_s=12.5.
    if (e.contains("time_s")) put_line(out, key + "_time_s", number(e["time_s"].get<double>()));
  }
}

}  // namespace

int run_info(const InfoOptions& o) {
  Output out;
  if (!open_reporting(out, o.output)) return kExitFinding;
  std::string error;
  int status = kExitOk;
  nlohmann::json all = nlohmann::json::array();
  bool first = true;
  for (const std::string& file : o.files) {
    Recording r;
    if (!r.open(file, error)) {
      report(error);
      // An unreadable file is reported and skipped. The remaining files are still described, and
      // the exit code keeps the failure.
      status = kExitFinding;
      continue;
    }
    if (o.json) {
      all.push_back(describe(r));
    } else {
      if (!first) out.put('\n');
      put_lines(out, r);
    }
    // Reached after a file that could be read, so the blank line separates two descriptions and
    // never opens the output.
    first = false;
  }
  if (o.json) {
    // Header and log text need not be valid UTF-8, on which dump would throw by default; replace
    // puts U+FFFD in its place. The result is an array even for one file, and [] when none could
    // be read.
    out.put(all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    out.put('\n');
  }
  if (!close_reporting(out)) return kExitFinding;
  return status;
}

}  // namespace tyvtool
