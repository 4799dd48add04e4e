// The grammar of the capture and job commands and of the option groups
// they share with other commands.

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cli/cli.hpp"
#include "context/context.hpp"
#include "scheduling/time.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli {

namespace {

Arg own(std::string id, std::string value_name, std::string help) {
  Arg a;
  a.long_flag = id;
  for (char& c : a.long_flag) {
    if (c == '_') c = '-';
  }
  a.id = std::move(id);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

template <class F>
std::optional<std::string> reason_of(F&& reader) {
  try {
    reader();
    return std::nullopt;
  } catch (const Error& e) {
    return e.message();
  }
}

CommandDef* command(CommandDef& root, std::string_view name) {
  for (auto& c : root.commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

ValueCheck u64_check(std::uint64_t lo, std::uint64_t hi) {
  return [lo, hi](std::string_view text) -> std::optional<std::string> {
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec == std::errc::invalid_argument || (ec == std::errc() && p != text.data() + text.size()))
      return "invalid digit found in string";
    if (ec == std::errc::result_out_of_range) return "number too large to fit in target type";
    if (n < lo || n > hi) return std::to_string(n) + " is not in " + std::to_string(lo) + ".." + std::to_string(hi);
    return std::nullopt;
  };
}

std::optional<std::string> validate_time_text(std::string_view text) {
  auto parsed = scheduling::parse_at(text);
  if (parsed) return std::nullopt;
  return parsed.error().message();
}

std::optional<std::string> validate_size_text(std::string_view text) {
  return reason_of([&] { (void)storage::parse_bytes(text); });
}

std::optional<std::string> validate_max_age(std::string_view text) {
  auto parsed = scheduling::parse_duration(text);
  if (!parsed) return parsed.error().message();
  if (*parsed % 1000 != 0) return "maximum age must resolve to a whole number of seconds (minimum 1s)";
  return std::nullopt;
}

std::optional<double> parse_balance(std::string_view text) {
  if (text == "quality") return 0.0;
  if (text == "balanced") return 0.5;
  if (text == "frame-rate" || text == "speed") return 1.0;
  std::string s(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || std::isnan(v) || v < 0.0 || v > 1.0) return std::nullopt;
  // strtod also reads "inf" and hexadecimal forms; only decimal numbers count.
  if (s.find_first_of("xXiInN") != std::string::npos && s.find_first_of("eE") == std::string::npos) return std::nullopt;
  return v;
}

void add_storage_args(std::vector<Arg>& args) {
  Arg space = own("max_space", "MAX_SPACE", "Maximum owned bytes across all outputs (default: saved global policy, initially 10GiB)");
  space.check = validate_size_text;
  args.push_back(std::move(space));
  Arg files = own("max_files", "MAX_FILES", "Maximum owned files (default: saved global policy, initially 10000)");
  files.check = u64_check(1, 100000);
  args.push_back(std::move(files));
  Arg oldest = own("delete_oldest", "", "Explicitly delete oldest owned files when the budget is reached");
  oldest.conflicts = {"on_full"};
  args.push_back(std::move(oldest));
  Arg full = own("on_full", "ON_FULL", "Explicit behavior when storage is full");
  full.values = {{"stop", "", {}, false}, {"delete-oldest", "", {}, false}};
  args.push_back(std::move(full));
  Arg age = own("max_age", "MAX_AGE", "Expire owned files older than this duration; requires delete-oldest policy");
  age.check = validate_max_age;
  age.conflicts = {"no_max_age"};
  args.push_back(std::move(age));
  args.push_back(own("no_max_age", "", "Clear a previously configured age limit"));
}

void add_auto_args(std::vector<Arg>& args) {
  args.push_back(own("auto", "", "Enable auto mode first so Rudivedava tunes exposure, gain and frame rate"));
  Arg balance = own("balance", "BALANCE", "Auto mode trade-off from 0 (image quality) to 1 (frame rate), or quality, balanced, frame-rate");
  balance.check = [](std::string_view t) -> std::optional<std::string> {
    if (parse_balance(t)) return std::nullopt;
    return "expected a number from 0 (quality) to 1 (frame rate), or quality, balanced, frame-rate";
  };
  balance.requires_ids = {"auto"};
  args.push_back(std::move(balance));
}

void add_dataset_arg(std::vector<Arg>& args) {
  Arg d = own("dataset", "DATASET", "Catalog saved files in this dataset (.duckdb); created if missing");
  d.env = "RUDIVEDAVA_DATASET";
  d.bytes = true;
  args.push_back(std::move(d));
}

void declare_capture_commands(CommandDef& root) {
  if (CommandDef* c = command(root, "capture")) {
    Arg out = own("output", "OUTPUT",
                  "File, folder (an existing one, or a name ending in /), or template with {camera} {date} {time} {datetime} {seq} "
                  "{frame} {tag:KEY}; a name without an extension gets the format's; '-' writes one image to stdout");
    out.short_flag = 'o';
    out.required = true;
    c->args.push_back(std::move(out));
    Arg count = own("count", "COUNT",
                    "Number of frames (1-100000). With more than 1, give a folder (frames/ holds frame-NNNNNN files) or a template "
                    "with {seq} or {frame}; one image name such as shot.jpg is refused");
    count.short_flag = 'n';
    count.default_value = "1";
    count.check = u64_check(1, 100000);
    c->args.push_back(std::move(count));
    Arg format = own("format", "FORMAT",
                     "Image format; inferred from the file or template extension, otherwise PNG. An image extension in the name must "
                     "match it");
    format.short_flag = 'f';
    format.values = {{"png", "", {}, false}, {"jpeg", "", {"jpg"}, false}, {"raw", "", {}, false}, {"pgm", "", {}, false}, {"ppm", "", {}, false}};
    c->args.push_back(std::move(format));
    Arg set = own("settings", "SETTINGS", "Set FEATURE=VALUE before acquisition; may be repeated");
    set.long_flag = "set";
    set.multiple = true;
    c->args.push_back(std::move(set));
    Arg at = own("at", "AT", "Begin at a timestamp with timezone, e.g. 2026-10-05T09:00:00-04:00");
    at.check = validate_time_text;
    at.conflicts = {"delay"};
    c->args.push_back(std::move(at));
    Arg delay = own("delay", "DELAY", "Begin after a delay, e.g. 30s or 5m");
    delay.check = validate_duration_text;
    c->args.push_back(std::move(delay));
    Arg interval = own("interval", "INTERVAL", "Time between frames, e.g. 10s; count bounds the time lapse");
    interval.check = validate_duration_text;
    c->args.push_back(std::move(interval));
    c->args.push_back(own("destination", "DESTINATION", "Saved destination (see `destination list`); --output is then a name inside it"));
    Arg exists = own("on_exists", "ON_EXISTS",
                     "When the output file exists: fail (default) or number (-0001, -0002, ...). {seq} always picks a free number");
    exists.values = {{"fail", "", {}, false}, {"number", "", {}, false}};
    exists.default_value = "fail";
    c->args.push_back(std::move(exists));
    Arg ctx = own("context", "KEY=VALUE", "Tag the capture, e.g. --context line=L1 --context part=A-100 (repeatable)");
    ctx.multiple = true;
    ctx.check = [](std::string_view t) { return reason_of([&] { (void)context::parse_pair(t); }); };
    c->args.push_back(std::move(ctx));
    add_storage_args(c->args);
    add_auto_args(c->args);
    add_dataset_arg(c->args);
    c->after_help =
        "Examples:\n"
        "  rudivedava -c sim:0 capture -o shot.png\n"
        "  rudivedava -c sim:0 capture -n 50 --interval 2s -o 'line1/{camera}-{seq}.jpg'\n"
        "  rudivedava -c sim:0 capture -n 10 -o frames/            A folder of frame-NNNNNN.png files\n"
        "  rudivedava --direct -c sim:0 capture -o - > frame.png   One image to a pipe or file";
  }
  if (CommandDef* c = command(root, "cancel")) {
    Arg id;
    id.id = "id";
    id.value_name = "ID";
    id.positional = true;
    id.required = true;
    id.check = u64_check(1, UINT64_MAX);
    c->args.push_back(std::move(id));
  }
}

}  // namespace rudivedava::cli
