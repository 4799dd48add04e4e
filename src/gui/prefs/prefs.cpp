#include "gui/prefs/prefs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "error/error.hpp"
#include "statefile/statefile.hpp"
#include "storage/writer.hpp"

namespace rudivedava::gui::prefs {

namespace {

using json::Value;

template <class E, std::size_t N>
E word_of(const Value& v, const std::array<std::string_view, N>& words) {
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<E>(i);
  throw Error("unknown word " + text);
}

constexpr std::array<std::string_view, 3> kAppearance{"system", "light", "dark"};
constexpr std::array<std::string_view, 3> kUiScale{"large", "larger", "standard"};
constexpr std::array<std::string_view, 3> kPerformance{"smooth", "efficient", "auto"};
constexpr std::array<std::string_view, 2> kTab{"capture", "forward"};
constexpr std::array<std::string_view, 4> kMetric{"laplacian", "tenengrad", "brenner", "variance"};
constexpr std::array<std::string_view, 5> kFormats{"png", "jpeg", "raw", "pgm", "ppm"};
constexpr std::array<std::string_view, 2> kCodecs{"h264", "h265"};
constexpr std::array<std::string_view, 2> kQuotaActions{"stop", "delete-oldest"};

bool boolean(const Value& v) { return v.get<bool>(); }
std::string text(const Value& v) { return v.get<std::string>(); }
template <class T>
T unsigned_number(const Value& v) {
  if (!v.is_number_unsigned()) throw Error("not an unsigned number");
  const auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<T>::max()) throw Error("out of range");
  return static_cast<T>(n);
}
double number(const Value& v) {
  if (!v.is_number()) throw Error("not a number");
  return v.get<double>();
}
// A 32-bit member: a number beyond float range would be read as infinity
// and saved back as null, so it is refused.
float float32(const Value& v) {
  const double d = number(v);
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) throw Error("outside float range");
  return static_cast<float>(d);
}
// A fraction of the frame, 0 to 1.
float fraction(const Value& v) {
  const float f = float32(v);
  if (!(f >= 0 && f <= 1)) throw Error("not a fraction from 0 to 1");
  return f;
}

Value recent_value(const Recent& r) { return {{"target", r.target}, {"label", r.label}, {"detail", r.detail}}; }
Recent recent_of(const Value& v) {
  Recent r;
  r.target = text(v.at("target"));
  if (auto it = v.find("label"); it != v.end()) r.label = text(*it);
  if (auto it = v.find("detail"); it != v.end()) r.detail = text(*it);
  return r;
}

struct Field {
  std::string_view key;
  std::function<Value(const Prefs&)> get;
  std::function<void(Prefs&, const Value&)> set;
};

template <std::size_t N>
Value word(std::uint8_t i, const std::array<std::string_view, N>& words) {
  return std::string(words[i]);
}

const std::vector<Field>& fields() {
  static const std::vector<Field> table = {
      {"appearance", [](const Prefs& p) { return word(static_cast<std::uint8_t>(p.appearance), kAppearance); },
       [](Prefs& p, const Value& v) { p.appearance = word_of<Appearance>(v, kAppearance); }},
      {"ui_scale", [](const Prefs& p) { return word(static_cast<std::uint8_t>(p.ui_scale), kUiScale); },
       [](Prefs& p, const Value& v) { p.ui_scale = word_of<UiScale>(v, kUiScale); }},
      {"performance", [](const Prefs& p) { return word(static_cast<std::uint8_t>(p.performance), kPerformance); },
       [](Prefs& p, const Value& v) { p.performance = word_of<Performance>(v, kPerformance); }},
      {"include_simulator", [](const Prefs& p) { return Value(p.include_simulator); },
       [](Prefs& p, const Value& v) { p.include_simulator = boolean(v); }},
      {"format", [](const Prefs& p) { return Value(p.format); }, [](Prefs& p, const Value& v) { p.format = text(v); }},
      {"count", [](const Prefs& p) { return Value(p.count); },
       [](Prefs& p, const Value& v) { p.count = unsigned_number<std::uint32_t>(v); }},
      {"timeout_ms", [](const Prefs& p) { return Value(p.timeout_ms); },
       [](Prefs& p, const Value& v) { p.timeout_ms = unsigned_number<std::uint64_t>(v); }},
      {"scan_timeout_ms", [](const Prefs& p) { return Value(p.scan_timeout_ms); },
       [](Prefs& p, const Value& v) { p.scan_timeout_ms = unsigned_number<std::uint64_t>(v); }},
      {"schedule_delay_seconds", [](const Prefs& p) { return Value(p.schedule_delay_seconds); },
       [](Prefs& p, const Value& v) { p.schedule_delay_seconds = unsigned_number<std::uint64_t>(v); }},
      {"schedule_interval_seconds", [](const Prefs& p) { return Value(p.schedule_interval_seconds); },
       [](Prefs& p, const Value& v) { p.schedule_interval_seconds = number(v); }},
      {"output", [](const Prefs& p) { return Value(p.output); }, [](Prefs& p, const Value& v) { p.output = text(v); }},
      {"forward_output", [](const Prefs& p) { return Value(p.forward_output); },
       [](Prefs& p, const Value& v) { p.forward_output = text(v); }},
      {"forward_codec", [](const Prefs& p) { return Value(p.forward_codec); },
       [](Prefs& p, const Value& v) { p.forward_codec = text(v); }},
      {"forward_encoder", [](const Prefs& p) { return Value(p.forward_encoder); },
       [](Prefs& p, const Value& v) { p.forward_encoder = text(v); }},
      {"forward_fps", [](const Prefs& p) { return Value(p.forward_fps); },
       [](Prefs& p, const Value& v) { p.forward_fps = number(v); }},
      {"forward_bitrate", [](const Prefs& p) { return Value(p.forward_bitrate); },
       [](Prefs& p, const Value& v) { p.forward_bitrate = text(v); }},
      {"forward_file_mib", [](const Prefs& p) { return Value(p.forward_file_mib); },
       [](Prefs& p, const Value& v) { p.forward_file_mib = number(v); }},
      {"quota_gib", [](const Prefs& p) { return Value(p.quota_gib); },
       [](Prefs& p, const Value& v) { p.quota_gib = number(v); }},
      {"quota_files", [](const Prefs& p) { return Value(p.quota_files); },
       [](Prefs& p, const Value& v) { p.quota_files = unsigned_number<std::uint32_t>(v); }},
      {"retention_enabled", [](const Prefs& p) { return Value(p.retention_enabled); },
       [](Prefs& p, const Value& v) { p.retention_enabled = boolean(v); }},
      {"retention_days", [](const Prefs& p) { return Value(p.retention_days); },
       [](Prefs& p, const Value& v) { p.retention_days = unsigned_number<std::uint64_t>(v); }},
      {"quota_action", [](const Prefs& p) { return Value(p.quota_action); },
       [](Prefs& p, const Value& v) { p.quota_action = text(v); }},
      {"tags",
       [](const Prefs& p) {
         return Value{{"label", p.tags.label}, {"line", p.tags.line}, {"station", p.tags.station},
                      {"part", p.tags.part},   {"lot", p.tags.lot},   {"note", p.tags.note}};
       },
       [](Prefs& p, const Value& v) {
         Tags t;
         for (auto [key, field] : {std::pair{"label", &Tags::label}, {"line", &Tags::line}, {"station", &Tags::station},
                                   {"part", &Tags::part}, {"lot", &Tags::lot}, {"note", &Tags::note}})
           if (auto it = v.find(key); it != v.end()) t.*field = text(*it);
         p.tags = std::move(t);
       }},
      {"recent",
       [](const Prefs& p) {
         Value list = Value::array();
         for (const auto& r : p.recent) list.push_back(recent_value(r));
         return list;
       },
       [](Prefs& p, const Value& v) {
         std::vector<Recent> list;
         // Entry by entry: one damaged entry does not cost the others.
         for (const auto& item : v.get_ref<const Value::array_t&>()) {
           try {
             list.push_back(recent_of(item));
           } catch (const std::exception&) {
           }
         }
         p.recent = std::move(list);
       }},
      {"auto_start", [](const Prefs& p) { return Value(p.auto_start); },
       [](Prefs& p, const Value& v) { p.auto_start = boolean(v); }},
      {"video_analytics", [](const Prefs& p) { return p.video_analytics; },
       [](Prefs& p, const Value& v) {
         if (!v.is_object()) throw Error("not an object");
         p.video_analytics = v;
       }},
      {"dataset_path", [](const Prefs& p) { return p.dataset_path ? Value(*p.dataset_path) : Value(nullptr); },
       [](Prefs& p, const Value& v) {
         if (v.is_null())
           p.dataset_path.reset();
         else
           p.dataset_path = text(v);
       }},
      {"dataset_auto", [](const Prefs& p) { return Value(p.dataset_auto); },
       [](Prefs& p, const Value& v) { p.dataset_auto = boolean(v); }},
      {"dataset_export_images", [](const Prefs& p) { return Value(p.dataset_export_images); },
       [](Prefs& p, const Value& v) { p.dataset_export_images = boolean(v); }},
      {"tab", [](const Prefs& p) { return word(static_cast<std::uint8_t>(p.tab), kTab); },
       [](Prefs& p, const Value& v) { p.tab = word_of<Tab>(v, kTab); }},
      {"exposure_open", [](const Prefs& p) { return Value(p.exposure_open); },
       [](Prefs& p, const Value& v) { p.exposure_open = boolean(v); }},
      {"focus_open", [](const Prefs& p) { return Value(p.focus_open); },
       [](Prefs& p, const Value& v) { p.focus_open = boolean(v); }},
      {"focus_region",
       [](const Prefs& p) {
         const auto& r = p.focus_region;
         return Value{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
       },
       [](Prefs& p, const Value& v) {
         p.focus_region = {fraction(v.at("x")), fraction(v.at("y")), fraction(v.at("width")), fraction(v.at("height"))};
       }},
      {"focus_metric", [](const Prefs& p) { return word(static_cast<std::uint8_t>(p.focus_metric), kMetric); },
       [](Prefs& p, const Value& v) { p.focus_metric = word_of<FocusMetric>(v, kMetric); }},
      {"inspector_open", [](const Prefs& p) { return Value(p.inspector_open); },
       [](Prefs& p, const Value& v) { p.inspector_open = boolean(v); }},
      {"sidebar_open", [](const Prefs& p) { return Value(p.sidebar_open); },
       [](Prefs& p, const Value& v) { p.sidebar_open = boolean(v); }},
      {"logs_open", [](const Prefs& p) { return Value(p.logs_open); },
       [](Prefs& p, const Value& v) { p.logs_open = boolean(v); }},
      {"open_sections", [](const Prefs& p) { return Value(p.open_sections); },
       [](Prefs& p, const Value& v) {
         std::vector<std::string> words;
         for (const auto& item : v.get_ref<const Value::array_t&>()) words.push_back(text(item));
         p.open_sections = std::move(words);
       }},
      {"window",
       [](const Prefs& p) {
         return p.window ? Value{{"width", p.window->width}, {"height", p.window->height}} : Value(nullptr);
       },
       [](Prefs& p, const Value& v) {
         if (v.is_null()) {
           p.window.reset();
           return;
         }
         const float w = float32(v.at("width")), h = float32(v.at("height"));
         if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0) throw Error("not a window size");
         p.window = WindowSize{w, h};
       }},
  };
  return table;
}

template <std::size_t N>
std::string_view fixed(std::string_view t, std::string_view fallback, const std::array<std::string_view, N>& words) {
  for (auto w : words)
    if (w == t) return w;
  for (auto w : words)
    if (w == fallback) return w;
  return {};
}

}  // namespace

float scale_factor(UiScale scale) {
  switch (scale) {
    case UiScale::large: return 1.15f;
    case UiScale::larger: return 1.3f;
    case UiScale::standard: break;
  }
  return 1.0f;
}

Prefs Prefs::defaults() {
  Prefs p;
  p.output = (storage::capture_root() / "{date}/{camera}-{datetime}-{seq}.png").string();
  p.forward_output = default_recording_pattern();
  return p;
}

std::string default_recording_pattern() {
  return (storage::capture_root() / "{date}/{camera}-{datetime}-{seq}.mp4").string();
}

Value Prefs::to_value() const {
  Value out = Value::object();
  for (const auto& f : fields()) out[std::string(f.key)] = f.get(*this);
  return out;
}

Prefs Prefs::from_value(const Value& value) {
  Prefs p = defaults();
  const auto& table = fields();
  auto apply = [&p](const Field& f, const Value& v) {
    try {
      f.set(p, v);
    } catch (const std::exception&) {
      // A value of the wrong kind keeps the key's default.
    }
  };
  if (value.is_object()) {
    for (const auto& f : table)
      if (auto it = value.find(std::string(f.key)); it != value.end()) apply(f, *it);
    return p;
  }
  if (value.is_array()) {
    const auto& items = value.get_ref<const Value::array_t&>();
    for (std::size_t i = 0; i < items.size() && i < table.size(); ++i) apply(table[i], items[i]);
    return p;
  }
  throw Error("preferences must be an object or an array");
}

std::filesystem::path path() { return statefile::state_dir() / "gui.prefs.json"; }

std::string_view capture_format(std::string_view t) { return fixed(t, "png", kFormats); }
std::string_view forward_codec(std::string_view t) { return fixed(t, "h264", kCodecs); }
std::string_view quota_action(std::string_view t) { return fixed(t, "stop", kQuotaActions); }

WindowSize first_window_size(const Prefs& prefs) {
  if (!prefs.window) return {1280, 840};
  return {std::max(prefs.window->width, 900.0f), std::max(prefs.window->height, 620.0f)};
}

Prefs window_settings(Prefs next, const Prefs& old) {
  next.tab = old.tab;
  next.exposure_open = old.exposure_open;
  next.focus_open = old.focus_open;
  next.focus_region = old.focus_region;
  next.focus_metric = old.focus_metric;
  next.inspector_open = old.inspector_open;
  next.sidebar_open = old.sidebar_open;
  next.logs_open = old.logs_open;
  next.open_sections = old.open_sections;
  next.window = old.window;
  return next;
}

// The per-window defaults do not depend on the capture root.
Prefs host_window_prefs(Prefs record) { return window_settings(std::move(record), Prefs{}); }

}  // namespace rudivedava::gui::prefs

namespace rudivedava::gui {

prefs::Prefs load_prefs(const std::filesystem::path& path) {
  try {
    auto bytes = statefile::read(path, kPrefsMaxBytes);
    if (!bytes) return prefs::Prefs::defaults();
    return prefs::Prefs::from_value(json::parse(*bytes));
  } catch (const std::exception&) {
    return prefs::Prefs::defaults();
  }
}

}  // namespace rudivedava::gui
