/*
 * Converts feature descriptions to and from JSON, and checks typed text against a feature's kind,
 * choices and range. One table pairs struct members with JSON keys, and both output forms and the
 * reader go through it, so a member added there is covered in each direction. The list readers
 * apply the single-record reader to each array item. Input checking stands apart from the JSON
 * code: it parses the text first, then narrows by kind, and leaves numbers to a shared range
 * check.
 */
#include "genicam/feature_info.hpp"

#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "genicam/value.hpp"
#include "json/fields.hpp"

namespace rudivedava::genicam {

namespace {

// Integer bounds at or beyond 2^53 cannot be told apart from their
// neighbours as doubles, so they limit nothing.
constexpr double kExactDoubleLimit = 9007199254740992.0;

// Bounds are written as floating-point numbers; a non-finite one as null.
struct Bound {
  // Null becomes an empty optional. Since a non-finite bound is written as null, an infinite
  // maximum comes back as no maximum after a round trip.
  static std::optional<double> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return in.f64();
  }
  static bool finite(const std::optional<double>& v) { return v && std::isfinite(*v); }
  static void write(json::Writer& w, const std::optional<double>& v) {
    if (finite(v)) {
      w.f64(*v);
    } else {
      w.null();
    }
  }
  // Must map absent and non-finite bounds to null just as write() does, so that the value tree and
  // the written text agree.
  static json::Value value(const std::optional<double>& v) { return finite(v) ? json::Value(*v) : json::Value(nullptr); }
};

// The kind is its word on the wire and in stored files.
struct KindWord {
  static FeatureKind read(const json::In& in) { return FeatureKind(in.string()); }
  static void write(json::Writer& w, const FeatureKind& k) { w.string(k.word()); }
  static json::Value value(const FeatureKind& k) { return json::Value(k.word()); }
  static json::Value schema() { return json::Value{{"type", "string"}}; }
};

constexpr auto kOptional = json::Presence::optional;
constexpr json::Field<FeatureInfo> kFields[] = {
    json::field<&FeatureInfo::name>("name"),
    json::field<&FeatureInfo::display_name>("display_name"),
    json::field<&FeatureInfo::kind, KindWord>("kind"),
    json::field<&FeatureInfo::value>("value", kOptional),
    json::field<&FeatureInfo::writable>("writable"),
    json::field<&FeatureInfo::description>("description"),
    json::field<&FeatureInfo::unit>("unit", kOptional),
    json::field<&FeatureInfo::min, Bound>("min", kOptional),
    json::field<&FeatureInfo::max, Bound>("max", kOptional),
    json::field<&FeatureInfo::inc, Bound>("inc", kOptional),
    json::field<&FeatureInfo::choices>("choices"),
    json::field<&FeatureInfo::error>("error", kOptional),
};
constexpr json::Record<FeatureInfo> kRecord{"struct FeatureInfo", kFields, json::Unknown::skip,
                                            json::Positional::counted};

std::optional<double> integer_bound(std::optional<double> b) {
  // The comparison is negated so that NaN is dropped too. 9007199254740991 is kept,
  // 9007199254740992 is not.
  if (b && !(std::fabs(*b) < kExactDoubleLimit)) return std::nullopt;
  return b;
}

std::optional<Value> as_value(std::optional<double> b) {
  if (!b) return std::nullopt;
  return Value(*b);
}

}  // namespace

void FeatureInfo::validate_input(std::string_view text) const {
  // Parsing comes first for each kind, so text it rejects throws before the checks below run.
  Value parsed = parse_input(name, kind.word(), text);
  if (kind == NodeKind::string || kind == NodeKind::boolean) return;
  if (kind == NodeKind::string_reg) {
    // The view carries its own length, so a NUL in the middle of the text is found as well.
    if (text.find('\0') != std::string_view::npos) {
      throw Error(fmt::format("{} cannot contain a NUL character", name));
    }
    return;
  }
  if (kind == NodeKind::enumeration) {
    // The match is exact, case included. With no choices at all, any text is refused.
    for (const auto& c : choices) {
      if (c == text) return;
    }
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (i) list += ", ";
      list += choices[i];
    }
    throw Error(fmt::format("{} must be one of: {}", name, list));
  }
  std::optional<double> lo = min, hi = max, step = inc;
  // Other numeric kinds pass their bounds on unchanged.
  if (is_integer_kind(kind.word())) {
    // An unusable lower bound leaves no grid origin either.
    if (lo && !(std::fabs(*lo) < kExactDoubleLimit)) step.reset();
    lo = integer_bound(lo);
    hi = integer_bound(hi);
    step = integer_bound(step);
  }
  // The bounds go in as floating-point values for integer kinds too; an empty one stays empty.
  check_range(name, kind.word(), parsed, as_value(lo), as_value(hi), as_value(step));
}

json::Value FeatureInfo::to_value() const { return json::record_value(*this, kRecord); }

void FeatureInfo::write(json::Writer& w) const { json::write_record(w, *this, kRecord); }

FeatureInfo FeatureInfo::read(const json::In& in) { return json::read_record(in, kRecord); }

FeatureInfo FeatureInfo::from_value(const json::Value& v) { return read(json::In(v)); }

FeatureInfo FeatureInfo::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

namespace {
std::vector<FeatureInfo> read_list(const json::In& in) {
  return in.list([](const json::In& item) { return FeatureInfo::read(item); });
}
}  // namespace

std::vector<FeatureInfo> FeatureInfo::list_from_value(const json::Value& v) { return read_list(json::In(v)); }

std::vector<FeatureInfo> FeatureInfo::list_from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read_list(in); });
}

}  // namespace rudivedava::genicam
