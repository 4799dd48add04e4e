// The JSON forms of setup records and their strict readers.

#include <cmath>

#include "json/fields.hpp"
#include "setup/records.hpp"

namespace rudivedava::setup {

namespace {

// A saved value is whichever JSON scalar it is.
struct ScalarCodec {
  static Scalar read(const json::In& in) {
    const json::Value& v = in.value();
    // The unsigned test must precede the integer one, which also accepts unsigned numbers; a value
    // above the signed range would otherwise be misread. So 7 is held unsigned, -7 signed and 7.0
    // as a double. Null, arrays and objects are refused.
    if (v.is_boolean()) return Scalar{v.get<bool>()};
    if (v.is_number_unsigned()) return Scalar{v.get<std::uint64_t>()};
    if (v.is_number_integer()) return Scalar{v.get<std::int64_t>()};
    if (v.is_number_float()) return Scalar{v.get<double>()};
    if (v.is_string()) return Scalar{v.get<std::string>()};
    in.fail("data did not match any variant of untagged enum Scalar");
  }

  static void write(json::Writer& w, const Scalar& s) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          // The types are compared exactly, so a boolean is not written as a number. The last
          // branch takes the one member left, the string.
          if constexpr (std::is_same_v<T, bool>) w.boolean(x);
          else if constexpr (std::is_same_v<T, std::uint64_t>) w.u64(x);
          else if constexpr (std::is_same_v<T, std::int64_t>) w.i64(x);
          else if constexpr (std::is_same_v<T, double>) w.f64(x);
          else w.string(x);
        },
        s.v);
  }

  // As the written text reads back: a signed number that is not negative
  // is an unsigned one, a non-finite one is null.
  static json::Value value(const Scalar& s) {
    return std::visit(
        [](const auto& x) -> json::Value {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::int64_t>) {
            // A signed 5 becomes an unsigned 5, just as ScalarCodec::read would hold it after a
            // round trip; -5 stays signed.
            return x >= 0 ? json::Value(static_cast<std::uint64_t>(x)) : json::Value(x);
          } else if constexpr (std::is_same_v<T, double>) {
            // JSON has no way to write NaN or infinity.
            return std::isfinite(x) ? json::Value(x) : json::Value(nullptr);
          } else {
            return json::Value(x);
          }
        },
        s.v);
  }
};

}  // namespace

namespace {

// kDefault lets a member be absent on reading and kOmit leaves an empty one out on writing. The
// two belong together: a member omitted but not defaulted could not be read back. With kDefault
// alone, as for a camera's vendor, an empty member is still written.
constexpr auto kRefuse = json::Unknown::refuse;
constexpr auto kArrays = json::Positional::described;
constexpr auto kDefault = json::Presence::defaulted;
constexpr auto kOmit = json::Omit::when_empty;

constexpr json::Field<Bank> kBankFields[] = {
    json::field<&Bank::selector>("selector"),
    json::field<&Bank::value>("value"),
};
constexpr json::Record<Bank> kBank{"struct Bank", kBankFields, kRefuse, kArrays};

// The value goes through ScalarCodec because its JSON type decides which member of the variant
// holds it. A value addressed by no selector has no "at".
constexpr json::Field<SetupValue> kValueFields[] = {
    json::field<&SetupValue::feature>("feature"),
    json::field<&SetupValue::value, ScalarCodec>("value"),
    json::field<&SetupValue::at>("at", kDefault, kOmit),
};
constexpr json::Record<SetupValue> kValue{"struct SetupValue", kValueFields, kRefuse, kArrays};

// The reason is required even though the banks are not.
constexpr json::Field<Skipped> kSkippedFields[] = {
    json::field<&Skipped::feature>("feature"),
    json::field<&Skipped::at>("at", kDefault, kOmit),
    json::field<&Skipped::reason>("reason"),
};
constexpr json::Record<Skipped> kSkipped{"struct Skipped", kSkippedFields, kRefuse, kArrays};

constexpr json::Field<SavedAuto> kAutoFields[] = {
    json::field<&SavedAuto::balance>("balance"),
};
constexpr json::Record<SavedAuto> kAuto{"struct SavedAuto", kAutoFields, kRefuse, kArrays};

// Only the transport is required. SavedCamera::from_info sets at most one of serial and id, so a
// camera saved through it never shows both.
constexpr json::Field<SavedCamera> kCameraFields[] = {
    json::field<&SavedCamera::transport>("transport"),
    json::field<&SavedCamera::vendor>("vendor", kDefault),
    json::field<&SavedCamera::model>("model", kDefault),
    json::field<&SavedCamera::serial>("serial", kDefault, kOmit),
    json::field<&SavedCamera::id>("id", kDefault, kOmit),
    json::field<&SavedCamera::kind>("kind", kDefault),
};
constexpr json::Record<SavedCamera> kCamera{"struct SavedCamera", kCameraFields, kRefuse, kArrays};

// The longer form of a confirmation; Confirmed::read takes a bare string before it tries this
// table.
constexpr json::Field<ConfirmedAt> kConfirmedAtFields[] = {
    json::field<&ConfirmedAt::feature>("feature"),
    json::field<&ConfirmedAt::at>("at", kDefault, kOmit),
};
constexpr json::Record<ConfirmedAt> kConfirmedAt{"struct ConfirmedAt", kConfirmedAtFields, kRefuse, kArrays};

// A reading shares its members with a setup but has no version, name or time; from_read adds
// those.
constexpr json::Field<Reading> kReadingFields[] = {
    json::field<&Reading::camera>("camera"),
    json::field<&Reading::auto_>("auto", kDefault),
    json::field<&Reading::values>("values"),
    json::field<&Reading::skipped>("skipped", kDefault, kOmit),
};
constexpr json::Record<Reading> kReading{"struct Reading", kReadingFields, kRefuse, kArrays};

// The digest is taken over text written from this table and those of its parts, so a changed
// member name or omission rule can change the digest of setups already saved.
constexpr json::Field<Setup> kSetupFields[] = {
    json::field<&Setup::version>("version"),
    json::field<&Setup::name>("name"),
    json::field<&Setup::saved_at>("saved_at"),
    json::field<&Setup::note>("note", kDefault, kOmit),
    json::field<&Setup::camera>("camera"),
    json::field<&Setup::auto_>("auto", kDefault),
    json::field<&Setup::values>("values"),
    json::field<&Setup::skipped>("skipped", kDefault, kOmit),
};
constexpr json::Record<Setup> kSetup{"struct Setup", kSetupFields, kRefuse, kArrays};

}  // namespace

// The pointer's type only picks the overload and the pointer itself is not read, so a null one
// serves.
const json::Record<Bank>& record_of(const Bank*) { return kBank; }
const json::Record<SetupValue>& record_of(const SetupValue*) { return kValue; }
const json::Record<Skipped>& record_of(const Skipped*) { return kSkipped; }
const json::Record<SavedAuto>& record_of(const SavedAuto*) { return kAuto; }
const json::Record<SavedCamera>& record_of(const SavedCamera*) { return kCamera; }
const json::Record<Setup>& record_of(const Setup*) { return kSetup; }

std::string Scalar::text() const {
  // A string comes back without quotes, anything else as its JSON text: true gives "true".
  // order_key compares against exactly these forms.
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  std::string out;
  json::Writer w(out);
  ScalarCodec::write(w, *this);
  return out;
}

// Shared by compact and encode_pretty, so the two differ in layout and final line feed but not in
// members.
void Setup::serialize(json::Writer& w) const { json::write_record(w, *this, kSetup); }

// The form the digest hashes; a change to its bytes makes digests handed out earlier fail.
std::string Setup::compact() const {
  std::string out;
  json::Writer w(out);
  serialize(w);
  return out;
}

json::Value Setup::to_value() const { return json::record_value(*this, kSetup); }

// The length of this text, line feed included, is what from_read and validate hold to the size
// limit.
std::string encode_pretty(const Setup& setup) {
  std::string out;
  json::Writer w(out, json::Layout::pretty);
  setup.serialize(w);
  out.push_back('\n');
  return out;
}

json::Value Reading::to_value() const { return json::record_value(*this, kReading); }

Reading Reading::read(const json::In& in) { return json::read_record(in, kReading); }

// ---- confirmations ----------------------------------------------------------

Confirmed Confirmed::read(const json::In& in) {
  // A bare string is the feature alone, with no banks.
  if (in.value().is_string()) return Confirmed{in.value().get<std::string>()};
  try {
    return Confirmed{json::read_record(in, kConfirmedAt)};
  } catch (const Error&) {
    // Whatever was wrong in the object, the caller gets one message covering both forms. fail has
    // to throw, since no value is returned after it.
    in.fail("data did not match any variant of untagged enum Confirmed");
  }
}

// Keeps the form that is held: the bare name stays a string, while a ConfirmedAt without banks is
// still written as an object.
void Confirmed::write(json::Writer& w) const {
  if (const auto* bare = std::get_if<std::string>(&v)) {
    w.string(*bare);
  } else {
    json::write_record(w, std::get<ConfirmedAt>(v), kConfirmedAt);
  }
}

json::Value Confirmed::to_value() const {
  if (const auto* bare = std::get_if<std::string>(&v)) return json::Value(*bare);
  return json::record_value(std::get<ConfirmedAt>(v), kConfirmedAt);
}

// Lenient where read is strict: a row that does not fit yields nothing rather than an error, and
// its other members are ignored. The names are not checked here; Confirmed::validate does that.
std::optional<Confirmed> Confirmed::of_change(const json::Value& row) {
  if (!row.is_object()) return std::nullopt;
  auto feature = row.find("feature");
  if (feature == row.end() || !feature->is_string()) return std::nullopt;
  ConfirmedAt out{feature->get<std::string>(), {}};
  auto at = row.find("at");
  if (at != row.end() && !at->is_null()) {
    try {
      out.at = json::Codec<std::vector<Bank>>::read(json::In(*at));
    } catch (const Error&) {
      // A malformed bank list drops the whole row. Keeping the feature without its banks would
      // confirm something other than what the row says.
      return std::nullopt;
    }
  }
  return Confirmed{std::move(out)};
}

// ---- whole documents ----------------------------------------------------------

namespace {

constexpr std::string_view kNotDocument = "not a valid setup document";

// The result of a successful `setup show NAME --json`, or nothing when the
// value is no such envelope.
const json::Value* envelope_result(const json::Value& v) {
  constexpr std::string_view kRefusal =
      "not a valid setup document: pass the setup itself or the whole output of a successful "
      "rudivedava setup show NAME --json (version 1, ok true)";
  // The three members looked up below must all be there, so a size of three also rules out any
  // extra one.
  if (v.size() != 3) throw Error(std::string(kRefusal));
  auto version = v.find("version");
  auto ok = v.find("ok");
  auto result = v.find("result");
  // The type is tested before the number is read, so "1" and 1.0 are refused like any other
  // version. An output with ok false is refused as well.
  if (version == v.end() || ok == v.end() || result == v.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != 1 || !ok->is_boolean() || !ok->get<bool>()) {
    throw Error(std::string(kRefusal));
  }
  // Points into v, which must outlive the use of the result.
  return &*result;
}

// The document itself, with the version rule ahead of its members.
Setup bare_document(const json::In& in) {
  const json::Value& v = in.value();
  if (v.is_object()) {
    // The version goes first because the table refuses unknown members: a newer document would
    // otherwise fail over a member it added instead of over its version. A version that is missing
    // or of the wrong type is left for the table to report.
    auto version = v.find("version");
    if (version != v.end() && version->is_number_unsigned()) {
      std::uint64_t n = version->get<std::uint64_t>();
      if (n == 0) throw Error("setup version 0 is not supported; this Rudivedava reads version 1");
      if (n >= 2) throw newer_version_error(n);
    }
  }
  try {
    return json::read_record(in, kSetup);
  } catch (const Error& e) {
    throw e.context(std::string(kNotDocument));
  }
}

}  // namespace

// An envelope holds the document itself, never another envelope.
Setup document(const json::In& in) {
  const json::Value& v = in.value();
  // A setup has no member "ok", so its presence alone marks an envelope.
  if (!(v.is_object() && v.contains("ok"))) return bare_document(in);
  const json::Value* result = envelope_result(v);
  // When the text's locations are known, the one belonging to "result" is passed along, so that
  // errors inside the setup can still be placed in the whole text. Without it the setup is read by
  // value alone.
  if (const json::Loc* loc = in.loc()) {
    for (const auto& m : loc->members) {
      if (m.key == "result") return bare_document(json::In(*result, m.loc.get(), in.text()));
    }
  }
  return bare_document(json::In(*result));
}

Setup document(const json::Value& value) { return document(json::In(value)); }

}  // namespace rudivedava::setup
