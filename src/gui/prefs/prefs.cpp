/*
 * Turns a preferences record into JSON text and back, and reads that text from disk. The table
 * kFields pairs a key with a writer and a reader; serialize walks it to emit the document, and
 * read_document walks it to fill a record that starts as the defaults. A reader refuses a value by
 * throwing, and read_document turns the exception into a reported key, so one bad member does not
 * cost the others. Text that the strict parse rejects goes through Builder, which can still
 * recover its first value. read_file puts the checks on the file itself in front of all this.
 */
#include "gui/prefs/prefs.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <thread>

#include "ai/definitions.hpp"
#include "error/error.hpp"
#include "naming/naming.hpp"
#include "utf8/utf8.hpp"
#include "statefile/statefile.hpp"
#include "storage/writer.hpp"
#include "sys/fd.hpp"

namespace rudivedava::gui::prefs {

namespace {

using json::Value;

// A member that does not read as its kind: it takes its default.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The position in `words` is taken as the enumerator's number: "dark" stands at index 2 of
// kAppearance and so reads as Appearance::dark.
template <class E, std::size_t N>
E word_of(const Value& v, const std::array<std::string_view, N>& words) {
  // A value that is not a text makes get_ref throw the JSON library's own type error, not Refused.
  // read_document catches std::exception, so both end the same way.
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<E>(i);
  throw Refused("unknown word " + text);
}
// A lenient word: any other text reads as `otherwise`.
template <class E, std::size_t N>
E word_or(const Value& v, const std::array<std::string_view, N>& words, E otherwise) {
  // The leniency covers unknown texts only. A number or null still throws here, and the key is
  // reported as fallen back.
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (words[i] == text) return static_cast<E>(i);
  return otherwise;
}

// These arrays are indexed by enum value when writing and searched for that index when reading.
// Their order must follow the numbers in the enum declarations; a word inserted in the middle
// would change what existing settings mean.
constexpr std::array<std::string_view, 3> kAppearance{"system", "light", "dark"};
constexpr std::array<std::string_view, 3> kUiScale{"large", "larger", "standard"};
constexpr std::array<std::string_view, 3> kPerformance{"smooth", "efficient", "auto"};
constexpr std::array<std::string_view, 2> kTab{"capture", "forward"};
constexpr std::array<std::string_view, 4> kMetric{"laplacian", "tenengrad", "brenner", "variance"};
constexpr std::array<std::string_view, 5> kFormats{"png", "jpeg", "raw", "pgm", "ppm"};
constexpr std::array<std::string_view, 2> kCodecs{"h264", "h265"};
constexpr std::array<std::string_view, 2> kQuotaActions{"stop", "delete-oldest"};
constexpr std::array<std::string_view, 6> kTagKeys{"label", "line", "station", "part", "lot", "note"};
// Runs parallel to kTagKeys: entry i is the member stored under key i. Both the tags writer and
// reader step through the two arrays with one index, so a new tag needs its entry at the same
// place in each.
constexpr std::array<std::string Tags::*, 6> kTagFields{&Tags::label, &Tags::line, &Tags::station,
                                                        &Tags::part,  &Tags::lot,  &Tags::note};
constexpr std::array<std::string_view, 4> kMeasurementKeys{"id", "label", "prompt", "unit"};

bool boolean(const Value& v) {
  if (!v.is_boolean()) throw Refused("not true or false");
  return v.get<bool>();
}
std::string text(const Value& v) {
  if (!v.is_string()) throw Refused("not a text");
  return v.get<std::string>();
}
// Reads at 64 bits and compares with T's limit before narrowing. For a 32-bit member 4294967296 is
// therefore refused, where a bare cast would wrap it to 0. A negative number or one written with a
// fraction, such as -1 or 5.0, fails the kind check first.
template <class T>
T unsigned_number(const Value& v) {
  if (!v.is_number_unsigned()) throw Refused("not an unsigned integer");
  const auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<T>::max()) throw Refused("out of range");
  return static_cast<T>(n);
}
// Integers count as numbers here, so 30 and 30.0 both read for a floating-point member.
double number(const Value& v) {
  if (!v.is_number()) throw Refused("not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw Refused("not a finite number");
  return d;
}
// A 32-bit member: a number beyond float range would be read as infinity
// and saved back as null, so it is refused.
float float32(const Value& v) {
  const double d = number(v);
  // Compared while still a double, because converting a double beyond float's range is undefined.
  // For example 1e39 stops here.
  if (std::fabs(d) > std::numeric_limits<float>::max()) throw Refused("outside float range");
  return static_cast<float>(d);
}
// A fraction of the frame, 0 to 1.
float fraction(const Value& v) {
  const float f = float32(v);
  // Written as a negated range test so that a NaN, for which both comparisons are false, would
  // fail too.
  if (!(f >= 0 && f <= 1)) throw Refused("not a fraction from 0 to 1");
  return f;
}
// The result refers into `object`, so it is good only while that value lives unchanged.
const Value& member(const Value& object, std::string_view key) {
  auto it = object.find(std::string(key));
  if (it == object.end()) throw Refused("missing " + std::string(key));
  return *it;
}
// `count` numbers: an array of exactly that many, or (as written before)
// an object with those keys.
template <std::size_t N>
std::array<float, N> floats(const Value& v, const std::array<std::string_view, N>& keys, float (*read)(const Value&)) {
  // `read` sets the range of each number: focus_region passes `fraction`, window passes `float32`.
  // In the object form the order comes from `keys`, so {"width": 900, "height": 620} and [900,
  // 620] give the same array, and other keys are ignored.
  std::array<float, N> out{};
  if (v.is_array()) {
    if (v.size() != N) throw Refused("wrong number of values");
    for (std::size_t i = 0; i < N; ++i) out[i] = read(v[i]);
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < N; ++i) out[i] = read(member(v, keys[i]));
  } else {
    throw Refused("not a list of numbers");
  }
  return out;
}

// A 32-bit number in the shortest digits that read back to it: 0.375, not
// 0.375 widened to double's digits.
void put_float32(json::Writer& w, float f) {
  char buf[32];
  // Without a precision argument to_chars picks the shortest text that reads back to the same
  // float. 0.1f becomes "0.1" and then the double 0.1, where a direct widening would give
  // 0.10000000149011612. No terminator is written, so the string is cut at r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  w.f64(std::strtod(std::string(buf, r.ptr).c_str(), nullptr));
}

std::optional<ai::Provider> provider_of(std::string_view word) {
  for (auto p : {ai::Provider::openai, ai::Provider::gemini, ai::Provider::claude})
    if (ai::provider_word(p) == word) return p;
  return std::nullopt;
}

// The prompt measurements' object, checked: a missing key takes its
// default; a present model needs both keys, a measurement all four.
Value read_video_analytics(const Value& v) {
  if (!v.is_object()) throw Refused("not an object");
  // Starts from the defaults and replaces only what `v` supplies, after checking it. Keys this
  // function does not know are never copied, so they vanish from the record.
  Value out = Prefs::default_video_analytics();
  if (auto it = v.find("model"); it != v.end()) {
    if (!it->is_object()) throw Refused("model is not an object");
    const auto provider = text(member(*it, "provider"));
    if (!provider_of(provider)) throw Refused("unknown provider " + provider);
    // Provider and model name are replaced together, so a provider from the file is never paired
    // with the default model name. Only the provider is held against a known set; the model may be
    // any text.
    out["model"] = Value{{"provider", provider}, {"model", text(member(*it, "model"))}};
  }
  if (auto it = v.find("measurements"); it != v.end()) {
    if (!it->is_array()) throw Refused("measurements is not a list");
    Value list = Value::array();
    // One bad measurement refuses the whole object, unlike the recent cameras, where the good
    // entries are kept. An empty list is accepted and stays empty, without the default measurement
    // coming back.
    for (const auto& item : *it) {
      if (!item.is_object()) throw Refused("a measurement is not an object");
      Value m = Value::object();
      for (auto key : kMeasurementKeys) m[std::string(key)] = text(member(item, key));
      list.push_back(std::move(m));
    }
    out["measurements"] = std::move(list);
  }
  if (auto it = v.find("interval_seconds"); it != v.end())
    out["interval_seconds"] = unsigned_number<std::uint64_t>(*it);
  if (auto it = v.find("keys_open"); it != v.end()) out["keys_open"] = boolean(*it);
  return out;
}

// Passes the record through the reader before writing, so the lookups below find each key with its
// expected kind. A refusal in any part swaps the whole object for the defaults, not just that
// part.
void write_video_analytics(json::Writer& w, const Value& v) {
  // Checked on reading; a record built in code may still miss a key.
  const Value whole = [&] {
    try {
      return read_video_analytics(v);
    } catch (const Refused&) {
      return Prefs::default_video_analytics();
    }
  }();
  // The keys are spelled out one by one so that their order in the file does not depend on how
  // Value orders its members.
  w.begin_object();
  w.key("model").begin_object();
  w.field("provider", whole["model"]["provider"].get_ref<const std::string&>());
  w.field("model", whole["model"]["model"].get_ref<const std::string&>());
  w.end_object();
  w.key("measurements").begin_array();
  for (const auto& m : whole["measurements"]) {
    w.begin_object();
    for (auto key : kMeasurementKeys) w.field(key, m[std::string(key)].get_ref<const std::string&>());
    w.end_object();
  }
  w.end_array();
  w.field("interval_seconds", whole["interval_seconds"].get<std::uint64_t>());
  w.field("keys_open", whole["keys_open"].get<bool>());
  w.end_object();
}

// One recent camera: its target, label and detail are needed; a transport
// is read when given (entries saved before it was kept have none).
Recent recent_of(const Value& v) {
  if (!v.is_object()) throw Refused("not an object");
  Recent r;
  r.target = text(member(v, "target"));
  r.label = text(member(v, "label"));
  r.detail = text(member(v, "detail"));
  if (auto it = v.find("transport"); it != v.end()) {
    r.transport = types::Transport::from_word(text(*it));
    // An absent transport is fine, but one that is present and unknown refuses the entry instead
    // of passing for absent.
    if (!r.transport) throw Refused("unknown transport");
  }
  return r;
}

// One key of the document with its two conversions. They are plain function pointers, so the
// lambdas given for them may not capture anything. A reader reports a bad value by throwing and
// should do so before it assigns, because whatever stands in the record at that moment is what the
// caller gets.
struct Field {
  std::string_view key;
  void (*write)(json::Writer&, const Prefs&);
  void (*read)(Prefs&, const Value&);
};

// The member pointer is a template argument, not a parameter: a lambda that captured it could not
// become the function pointer Field holds. The helpers below follow the same pattern.
template <auto Member>
constexpr Field flag(std::string_view key) {
  return {key, [](json::Writer& w, const Prefs& p) { w.boolean(p.*Member); },
          [](Prefs& p, const Value& v) { p.*Member = boolean(v); }};
}
template <auto Member>
constexpr Field words(std::string_view key) {
  return {key, [](json::Writer& w, const Prefs& p) { w.string(p.*Member); },
          [](Prefs& p, const Value& v) { p.*Member = text(v); }};
}
template <auto Member>
constexpr Field real(std::string_view key) {
  return {key, [](json::Writer& w, const Prefs& p) { w.f64(p.*Member); },
          [](Prefs& p, const Value& v) { p.*Member = number(v); }};
}
// T is the type the range check uses, so it must match the member's own width. Too wide a T would
// let a large number through to be cut off by the assignment.
template <auto Member, class T>
constexpr Field whole(std::string_view key) {
  return {key, [](json::Writer& w, const Prefs& p) { w.u64(p.*Member); },
          [](Prefs& p, const Value& v) { p.*Member = unsigned_number<T>(v); }};
}
// Words is bound by reference as a template argument, which requires an array with static storage
// such as the constants above. Writing indexes it without a bounds check, so each enumerator's
// value must be below N.
template <auto Member, class E, std::size_t N, const std::array<std::string_view, N>& Words>
constexpr Field word(std::string_view key) {
  return {key, [](json::Writer& w, const Prefs& p) { w.string(Words[static_cast<std::size_t>(p.*Member)]); },
          [](Prefs& p, const Value& v) { p.*Member = word_of<E>(v, Words); }};
}

// The document's keys in the order they are written.
constexpr std::array<Field, 39> kFields{{
    word<&Prefs::appearance, Appearance, 3, kAppearance>("appearance"),
    {"ui_scale", [](json::Writer& w, const Prefs& p) { w.string(kUiScale[static_cast<std::size_t>(p.ui_scale)]); },
     [](Prefs& p, const Value& v) { p.ui_scale = word_or(v, kUiScale, UiScale::standard); }},
    {"performance",
     [](json::Writer& w, const Prefs& p) { w.string(kPerformance[static_cast<std::size_t>(p.performance)]); },
     [](Prefs& p, const Value& v) { p.performance = word_or(v, kPerformance, Performance::automatic); }},
    flag<&Prefs::include_simulator>("include_simulator"),
    word<&Prefs::tab, Tab, 2, kTab>("tab"),
    flag<&Prefs::exposure_open>("exposure_open"),
    flag<&Prefs::focus_open>("focus_open"),
    {"focus_region",
     [](json::Writer& w, const Prefs& p) {
       // Only the array form is written; the object form is accepted on reading alone.
       w.begin_array();
       for (float f : {p.focus_region.x, p.focus_region.y, p.focus_region.width, p.focus_region.height})
         put_float32(w, f);
       w.end_array();
     },
     [](Prefs& p, const Value& v) {
       const auto [x, y, width, height] =
           floats<4>(v, {"x", "y", "width", "height"}, fraction);
       // Reached only when all four numbers were accepted, so the region is either wholly the
       // file's or wholly the default.
       p.focus_region = {x, y, width, height};
     }},
    word<&Prefs::focus_metric, FocusMetric, 4, kMetric>("focus_metric"),
    flag<&Prefs::inspector_open>("inspector_open"),
    flag<&Prefs::sidebar_open>("sidebar_open"),
    words<&Prefs::output>("output"),
    words<&Prefs::format>("format"),
    whole<&Prefs::count, std::uint32_t>("count"),
    whole<&Prefs::timeout_ms, std::uint64_t>("timeout_ms"),
    whole<&Prefs::scan_timeout_ms, std::uint64_t>("scan_timeout_ms"),
    whole<&Prefs::schedule_delay_seconds, std::uint64_t>("schedule_delay_seconds"),
    real<&Prefs::schedule_interval_seconds>("schedule_interval_seconds"),
    words<&Prefs::forward_output>("forward_output"),
    words<&Prefs::forward_codec>("forward_codec"),
    words<&Prefs::forward_encoder>("forward_encoder"),
    real<&Prefs::forward_fps>("forward_fps"),
    words<&Prefs::forward_bitrate>("forward_bitrate"),
    real<&Prefs::forward_file_mib>("forward_file_mib"),
    real<&Prefs::quota_gib>("quota_gib"),
    whole<&Prefs::quota_files, std::uint32_t>("quota_files"),
    flag<&Prefs::retention_enabled>("retention_enabled"),
    whole<&Prefs::retention_days, std::uint64_t>("retention_days"),
    words<&Prefs::quota_action>("quota_action"),
    {"recent",
     [](json::Writer& w, const Prefs& p) {
       w.begin_array();
       for (const auto& r : p.recent) {
         w.begin_object().field("target", r.target).field("label", r.label).field("detail", r.detail);
         // Left out when there is none, which recent_of reads back as none. A null here would be
         // refused as not a text.
         if (r.transport) w.field("transport", r.transport->word());
         w.end_object();
       }
       w.end_array();
     },
     [](Prefs& p, const Value& v) {
       if (!v.is_array()) throw Refused("not a list");
       // Entry by entry: one damaged entry does not cost the others, but
       // the member is reported as damaged.
       std::vector<Recent> list;
       bool dropped = false;
       for (const auto& item : v) {
         try {
           list.push_back(recent_of(item));
         } catch (const Refused&) {
           dropped = true;
         }
       }
       // Assigned before the throw below, so the good entries survive although the key is
       // reported. With three entries of which the second lacks "label", the record holds two and
       // "recent" still appears among the keys that fell back.
       p.recent = std::move(list);
       if (dropped) throw Refused("an entry is damaged");
     }},
    {"window",
     [](json::Writer& w, const Prefs& p) {
       // No saved size is written as null, and the reader turns null back into none, so that state
       // survives a save without counting as damage.
       if (!p.window) {
         w.null();
         return;
       }
       w.begin_array();
       put_float32(w, p.window->width);
       put_float32(w, p.window->height);
       w.end_array();
     },
     [](Prefs& p, const Value& v) {
       if (v.is_null()) {
         p.window.reset();
         return;
       }
       const auto [width, height] = floats<2>(v, {"width", "height"}, float32);
       // float32 limits only the magnitude, so zero and negative sizes have to be turned away
       // here.
       if (width <= 0 || height <= 0) throw Refused("not a window size");
       p.window = WindowSize{width, height};
     }},
    flag<&Prefs::logs_open>("logs_open"),
    {"video_analytics", [](json::Writer& w, const Prefs& p) { write_video_analytics(w, p.video_analytics); },
     [](Prefs& p, const Value& v) { p.video_analytics = read_video_analytics(v); }},
    flag<&Prefs::auto_start>("auto_start"),
    {"tags",
     [](json::Writer& w, const Prefs& p) {
       w.begin_object();
       for (std::size_t i = 0; i < kTagKeys.size(); ++i) w.field(kTagKeys[i], p.tags.*kTagFields[i]);
       w.end_object();
     },
     [](Prefs& p, const Value& v) {
       if (!v.is_object()) throw Refused("not an object");
       // Filled apart from the record, so a tag that is not a text throws before p.tags is
       // touched. Tags missing from the object come out empty, and unknown keys are ignored.
       Tags t;
       for (std::size_t i = 0; i < kTagKeys.size(); ++i)
         if (auto it = v.find(std::string(kTagKeys[i])); it != v.end()) t.*kTagFields[i] = text(*it);
       p.tags = std::move(t);
     }},
    {"dataset_path",
     [](json::Writer& w, const Prefs& p) {
       if (p.dataset_path)
         w.string(*p.dataset_path);
       else
         w.null();
     },
     [](Prefs& p, const Value& v) {
       if (v.is_null())
         p.dataset_path.reset();
       else
         p.dataset_path = text(v);
     }},
    flag<&Prefs::dataset_auto>("dataset_auto"),
    flag<&Prefs::dataset_export_images>("dataset_export_images"),
    {"open_sections",
     [](json::Writer& w, const Prefs& p) {
       // Sorts a copy, since the record is const here. std::unique removes only neighbouring
       // duplicates and so needs the sort first: "b", "a", "b" is written as "a", "b", and the
       // same set of sections gives the same text whatever order they were opened in.
       auto sorted = p.open_sections;
       std::sort(sorted.begin(), sorted.end());
       sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
       w.begin_array();
       for (const auto& s : sorted) w.string(s);
       w.end_array();
     },
     [](Prefs& p, const Value& v) {
       if (!v.is_array()) throw Refused("not a list");
       std::vector<std::string> list;
       for (const auto& item : v) list.push_back(text(item));
       p.open_sections = std::move(list);
     }},
}};

// Builds the first JSON value of a text, as nlohmann's reader hands it
// over, noting each top-level key whose value held a key given twice. A
// key given twice keeps its first value, which is then refused anyway.
class Builder {
 public:
  Value root;
  std::vector<std::string> repeated;  // top-level keys

  bool null() { return put(Value(nullptr)); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(Value::number_integer_t n) { return put(Value(n)); }
  bool number_unsigned(Value::number_unsigned_t n) { return put(Value(n)); }
  bool number_float(Value::number_float_t n, const std::string&) { return put(Value(n)); }
  bool string(std::string& s) { return put(Value(std::move(s))); }
  bool binary(Value::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::object()); }
  // Called before the key's value arrives, so a repeat is noted here and `place` acts on it
  // afterwards. Only a key of the outermost object updates top_key_, so a repeat deeper down is
  // charged to the member holding it: "lot" given twice inside "tags" records "tags". Each name is
  // recorded once.
  bool key(std::string& k) {
    auto& top = stack_.back();
    if (stack_.size() == 1) top_key_ = k;
    if (top.node->contains(k)) {
      if (std::find(repeated.begin(), repeated.end(), top_key_) == repeated.end()) repeated.push_back(top_key_);
      top.skip = true;
    }
    top.key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_array() { return close(); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  struct Level {
    Value* node;
    std::string key;
    bool skip = false;
  };
  std::vector<Level> stack_;
  std::string top_key_;
  Value discard_;

  // Puts a finished scalar or a still empty container where it belongs and returns its address, so
  // that `open` can make it the parent of the values that follow. With no container open, the
  // value becomes the root.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    auto& top = stack_.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    if (std::exchange(top.skip, false)) {
      discard_ = std::move(v);
      return &discard_;
    }
    return &((*top.node)[top.key] = std::move(v));
  }
  bool put(Value v) {
    place(std::move(v));
    return true;
  }
  bool open(Value v) {
    // Returning false ends the parse, and read_document then drops what was built so far. Only
    // containers count towards the depth; scalars never reach this test.
    if (stack_.size() >= json::kMaxDepth) return false;
    // A skipped value's children are built into the discarded value.
    stack_.push_back({place(std::move(v)), {}});
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

// Returns a view of the constant word, not of `t`, so the result stays valid after the caller's
// text is gone. The empty result needs a fallback that is not in `words`, and the three callers
// below each pass a listed one.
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
  // Also reached by a value outside the enumerators, which thus gets the plain size.
  return 1.0f;
}

// Differs from a plain Prefs{} in the two templates, which are empty there because they depend on
// the capture root.
Prefs Prefs::defaults() {
  Prefs p;
  p.output = utf8::lossy((storage::capture_root() / "{date}/{camera}-{datetime}-{seq}.png").native());
  p.forward_output = default_recording_pattern();
  return p;
}

// Also the initializer of Prefs::video_analytics, so it runs whenever a Prefs is built without
// one; creating a Prefs in here would recurse. The JSON library turns braces full of text-led
// pairs into an object, and the one-entry list is spelled Value::array so that its shape does not
// rest on that rule.
Value Prefs::default_video_analytics() {
  return Value{{"model", {{"provider", ai::provider_word(ai::Provider::openai)},
                          {"model", ai::default_model(ai::Provider::openai)}}},
               {"measurements", Value::array({Value{{"id", "tubes"},
                                                    {"label", "Tube count"},
                                                    {"prompt", "Count the number of tubes visible in the image."},
                                                    {"unit", "tubes"}}})},
               {"interval_seconds", 30},
               {"keys_open", false}};
}

std::string default_recording_pattern() {
  return utf8::lossy((storage::capture_root() / "{date}/{camera}-{datetime}-{seq}.mp4").native());
}

std::string Prefs::serialize() const {
  if (dataset_path && !utf8::is_valid(*dataset_path)) throw Error("path contains invalid UTF-8 characters");
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  w.begin_object();
  // The key is already out when `write` runs, so each writer must emit exactly one value, null
  // included, or the document breaks.
  for (const auto& f : kFields) {
    w.key(f.key);
    f.write(w, *this);
  }
  w.end_object();
  return out;
}

Reading read_document(std::string_view text) {
  // Everything starts at its default, and the loop below overwrites only what reads well. A key
  // that fails needs no restoring.
  Reading r{Prefs::defaults(), {}, {}};
  std::string fault;
  try {
    // Run for its exception alone: the result is dropped, and the message decides between the two
    // ways of building the tree below.
    json::parse(text);
  } catch (const std::exception& e) {
    fault = e.what();
  }
  Builder built;
  // The final `false` makes the parse stop after the first value, so {"count": 2} followed by
  // stray text still yields count 2 and a damage note. A text that breaks off inside that value
  // fails here too; the root is then cleared and the record stays at its defaults.
  if (!fault.empty()) {
    // Damaged: keep what the first value still holds.
    if (!Value::sax_parse(text, &built, Value::input_format_t::json, false)) built.root = Value();
  } else {
    built.root = json::parse(text);
  }
  if (!fault.empty()) r.damage = fault;
  const Value& doc = built.root;
  // The strict parser's message, if any, takes precedence over this one. fell_back stays empty on
  // this path, although the entire record is the default.
  if (!doc.is_object()) {
    if (!r.damage) r.damage = "the file does not hold one object";
    return r;
  }
  for (const auto& f : kFields) {
    auto it = doc.find(std::string(f.key));
    // An absent key is not damage: it takes its default and is not reported.
    if (it == doc.end()) continue;
    const bool repeated = std::find(built.repeated.begin(), built.repeated.end(), f.key) != built.repeated.end();
    try {
      if (repeated) throw Refused("given twice");
      // Runs inside the try because Refused is not the only exception possible; the JSON library's
      // type errors come this way too.
      f.read(r.prefs, *it);
    } catch (const std::exception& e) {
      // A value of the wrong kind keeps the key's default.
      r.fell_back.emplace_back(f.key);
      // Only the first fault becomes the explanation, in a form like "count: out of range", while
      // fell_back collects each failing key.
      if (!r.damage) r.damage = std::string(f.key) + ": " + e.what();
    }
  }
  // A file from before the file name followed the format may pair one
  // format with another's extension: the name is made to say what the
  // captures will hold.
  r.prefs.output = naming::match_format(r.prefs.output, capture_format(r.prefs.format));
  return r;
}

std::filesystem::path path() { return statefile::state_dir() / "gui.prefs.json"; }

// The record may hold any text for these three settings, since their readers ask only for a
// string. The narrowing to a known word happens here, at the time of use: "tiff" gives "png".
std::string_view capture_format(std::string_view t) { return fixed(t, "png", kFormats); }
std::string_view forward_codec(std::string_view t) { return fixed(t, "h264", kCodecs); }
std::string_view quota_action(std::string_view t) { return fixed(t, "stop", kQuotaActions); }

WindowSize first_window_size(const Prefs& prefs) {
  if (!prefs.window) return {1280, 840};
  // Each side is raised on its own: a saved 700 x 1000 opens as 900 x 1000. There is no upper
  // limit.
  return {std::max(prefs.window->width, 900.0f), std::max(prefs.window->height, 620.0f)};
}

// Whatever is not listed here comes from `next`. A new per-window member must be added to this
// list, or a change made in another window would overwrite it in this one. host_window_prefs
// relies on the same list to reset those members.
Prefs window_settings(Prefs next, const Prefs& old) {
  // Each window captures and records its own camera: the frame count and
  // the file names (relative to that window's own Save-to destination)
  // stay its own too.
  next.count = old.count;
  next.output = old.output;
  next.forward_output = old.forward_output;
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

namespace prefs {

namespace {

// The file's bytes; nothing when there is no file; or why it cannot be read.
// The session folder it lives in is private, so its own read bits keep
// nobody out and are not asked about. A file that changes while it is read
// (another window saving, an editor writing) is read again.
Result<std::optional<std::string>, std::string> file_bytes(const std::filesystem::path& path) {
  // An error number of 0 is reported as EIO, since strerror(0) would describe a success.
  auto os = [](int err) { return unexpected("it cannot be read: " + std::string(std::strerror(err != 0 ? err : EIO))); };
  constexpr int kAttempts = 10;
  // Each `continue` below means the file moved or changed under the reader and starts over from
  // the first look. Ten tries have nine pauses of 2 ms between them, so the waiting adds up to
  // about 18 ms.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A writer in the middle of its change is given a moment to end it.
    if (attempt > 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto named = statefile::status(path, statefile::Follow::no);
    if (!named) {
      // No file is a successful result holding nothing, which read_file keeps apart from an error:
      // the defaults, without damage.
      if (named.error().os_error() == ENOENT) return std::optional<std::string>();
      return os(named.error().os_error());
    }
    if (named->is_symlink()) return unexpected(std::string("it is a symbolic link, which is never followed"));
    if (!named->is_regular()) return unexpected(std::string("it is not a regular file"));
    if (named->size > kPrefsMaxBytes) return unexpected(std::string("it is larger than 1 MiB"));
    // O_NONBLOCK: a FIFO swapped in after the look above cannot hang the open.
    sys::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
      // ELOOP is what O_NOFOLLOW gives when a link has taken the file's place. The next try sees
      // that link in its first look and reports it by name.
      if (errno == ENOENT || errno == ELOOP) continue;  // replaced since the look
      return os(errno);
    }
    const auto held = statefile::status(fd.get());
    if (!held) return os(held.error().os_error());
    // Device and inode together identify a file. If they differ, the kind and size checks above
    // were made on another file than the one now open, so they must be repeated.
    if (held->device != named->device || held->inode != named->inode) continue;
    // One byte beyond the cap shows a file that grew past it.
    std::string bytes(static_cast<std::size_t>(kPrefsMaxBytes) + 1, '\0');
    std::size_t got = 0;
    try {
      got = sys::read_full(fd.get(), bytes.data(), bytes.size());
    } catch (const Error& e) {
      return os(e.os_error());
    }
    if (got > kPrefsMaxBytes) return unexpected(std::string("it is larger than 1 MiB"));
    bytes.resize(got);
    const auto after = statefile::status(fd.get());
    const auto renamed = statefile::status(path, statefile::Follow::no);
    // The bytes count only if size and modification time held still and the path still names the
    // open file. A writer that renames a new file into place leaves the old one readable through
    // the descriptor, so only the second look at the path shows that these bytes are out of date.
    if (!after || after->size != got || after->modified_ns != held->modified_ns || !renamed ||
        renamed->device != held->device || renamed->inode != held->inode)
      continue;
    return std::optional<std::string>(std::move(bytes));
  }
  return unexpected(std::string("it kept changing while it was read"));
}

}  // namespace

Reading read_file(const std::filesystem::path& path) {
  auto bytes = file_bytes(path);
  // An unreadable file gives the reason but an empty fell_back, as no single key was judged.
  if (!bytes) return {Prefs::defaults(), std::move(bytes).error(), {}};
  // Only a missing file ends here. An existing file of zero bytes goes on to read_document, which
  // marks it damaged.
  if (!*bytes) return {Prefs::defaults(), {}, {}};
  return read_document(**bytes);
}

std::filesystem::path set_aside(const std::filesystem::path& file, std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  ::localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::filesystem::path aside = file;
  // += extends the file name itself, where /= would make a path below it. The new name stays in
  // the same folder, so the move is a plain rename. The stamp counts whole seconds: a second call
  // for the same file within one second finds the name taken and throws.
  aside += std::string(".damaged-") + stamp;
  // Never over a file set aside before.
  if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
    throw Error::os(errno, "move " + file.string() + " to " + aside.string());
  return aside;
}

}  // namespace prefs

// Drops the damage and the list of keys that fell back. A caller that means to set a damaged file
// aside before saving needs read_file instead.
prefs::Prefs load_prefs(const std::filesystem::path& path) { return prefs::read_file(path).prefs; }

}  // namespace rudivedava::gui
