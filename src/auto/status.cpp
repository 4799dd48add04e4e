/*
 * Maps the status of automatic control and its list of changes to JSON and back. Two constant
 * field tables tie the JSON names to the struct members, and each conversion of AutoStatus goes
 * through the same record, so text, value and streamed output share one set of names. The two
 * limit ranges need codecs of their own, because JSON has no number for infinity.
 */
#include "auto/status.hpp"

#include <cmath>
#include <limits>

#include "json/fields.hpp"

namespace rudivedava::auto_ {

namespace {

using json::Presence;

// Codec for a range as a two-element array. An open side travels as null: [null, 20] reads as low
// = -infinity and high = 20, and value() turns that back into [null, 20].
struct LimitsCodec {
  // The caller passes the infinity that fits the side, so a null low bound can't become an upper
  // one.
  static double bound(const json::In& in, double absent) { return in.is_null() ? absent : in.f64(); }
  static Limits read(const json::In& in) {
    json::ArrayIn a = in.array("an array of two numbers");
    // Checked before either element is touched; three elements give "invalid length 3, expected an
    // array of two numbers".
    if (a.size() != 2) in.fail("invalid length " + std::to_string(a.size()) + ", expected an array of two numbers");
    constexpr double inf = std::numeric_limits<double>::infinity();
    return Limits{bound(a.at(0), -inf), bound(a.at(1), inf)};
  }
  // The writer turns bounds that are not finite into null.
  static void write(json::Writer& w, const Limits& l) { w.begin_array().f64(l.low).f64(l.high).end_array(); }
  static json::Value value(const Limits& l) {
    // NaN also becomes null here, so it comes back as an infinity and not as NaN.
    auto one = [](double x) { return std::isfinite(x) ? json::Value(x) : json::Value(nullptr); };
    return json::Value::array({one(l.low), one(l.high)});
  }
};

// Adds the case of no range at all around LimitsCodec. A bare null means no limits are known,
// while [null, null] is a range that is open on both sides; the two stay distinct when read back.
struct OptionalLimits {
  static std::optional<Limits> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return LimitsCodec::read(in);
  }
  static void write(json::Writer& w, const std::optional<Limits>& l) {
    if (l) {
      LimitsCodec::write(w, *l);
    } else {
      w.null();
    }
  }
  static json::Value value(const std::optional<Limits>& l) { return l ? LimitsCodec::value(*l) : json::Value(nullptr); }
};

// The strings are the published JSON names, so renaming one changes the format even when the
// member keeps its name.
constexpr json::Field<AutoChange> kChangeFields[] = {
    json::field<&AutoChange::time>("time"),
    json::field<&AutoChange::feature>("feature"),
    json::field<&AutoChange::from>("from", Presence::defaulted),
    json::field<&AutoChange::to>("to"),
    json::field<&AutoChange::reason>("reason"),
};
constexpr json::Record<AutoChange> kChange{"struct AutoChange", kChangeFields, json::Unknown::skip};

// The balance, strategy and state entries carry no defaulted mark; the entries after them do. The
// limit fields name OptionalLimits explicitly to get the null handling above.
constexpr json::Field<AutoStatus> kStatusFields[] = {
    json::field<&AutoStatus::balance>("balance"),
    json::field<&AutoStatus::strategy>("strategy"),
    json::field<&AutoStatus::state>("state"),
    json::field<&AutoStatus::target_fps>("target_fps", Presence::defaulted),
    json::field<&AutoStatus::exposure_us>("exposure_us", Presence::defaulted),
    json::field<&AutoStatus::gain_db>("gain_db", Presence::defaulted),
    json::field<&AutoStatus::exposure_limits_us, OptionalLimits>("exposure_limits_us", Presence::defaulted),
    json::field<&AutoStatus::gain_limits_db, OptionalLimits>("gain_limits_db", Presence::defaulted),
    json::field<&AutoStatus::brightness>("brightness", Presence::defaulted),
    json::field<&AutoStatus::managed>("managed", Presence::defaulted),
    json::field<&AutoStatus::notes>("notes", Presence::defaulted),
    json::field<&AutoStatus::changes>("changes", Presence::defaulted),
};
constexpr json::Record<AutoStatus> kStatus{"struct AutoStatus", kStatusFields, json::Unknown::skip};

}  // namespace

// The pointer is unnamed and unused: its type alone picks the overload, so a null pointer will do.
// The returned record is a constant that lives as long as the program.
const json::Record<AutoChange>& record_of(const AutoChange*) { return kChange; }
const json::Record<AutoStatus>& record_of(const AutoStatus*) { return kStatus; }

json::Value AutoStatus::to_value() const { return json::record_value(*this, kStatus); }
void AutoStatus::write(json::Writer& w) const { json::write_record(w, *this, kStatus); }
std::string AutoStatus::to_json() const { return json::record_text(*this, kStatus); }
AutoStatus AutoStatus::read(const json::In& in) { return json::read_record(in, kStatus); }
AutoStatus AutoStatus::from_value(const json::Value& v) { return read(json::In(v)); }
AutoStatus AutoStatus::from_slice(std::string_view text) {
  return json::read_text(text, [](const json::In& in) { return read(in); });
}

}  // namespace rudivedava::auto_
