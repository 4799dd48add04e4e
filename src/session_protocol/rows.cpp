// One row per operation: its field table, its checks in their fixed order,
// the time a client waits for its reply, the label its activity record
// shows, and its examples in the published contract. An operation's word,
// scope and output are in its record's traits (command.hpp).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "context/record.hpp"
#include "destination/resolve.hpp"
#include "inspect/inspect.hpp"
#include "json/fields.hpp"
#include "logins/store/key.hpp"
#include "media_forward/config.hpp"
#include "media/url.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/rows.hpp"
#include "session_protocol/settings.hpp"
#include "session_protocol/standard_output.hpp"
#include "storage/policy.hpp"
#include "sys/text.hpp"

namespace rudivedava::session {

namespace {

using V = json::Value;
using Families = camera::SourceFamilies;

// ---- checks several rows share ---------------------------------------------------------

[[noreturn]] void refuse(std::string_view message) { throw Error(std::string(message)); }

// Both ends are accepted: 1 and 60000 pass, 0 and 60001 are refused. Rows with another range, such
// as activity, which takes 0, make their own test.
void timeout(std::uint64_t ms) {
  if (ms < 1 || ms > 60000) refuse("timeout must be 1..60000 milliseconds");
}

// Code points decoded from UTF-8 text (JSON strings are valid UTF-8).
template <class Fn>
bool any_code_point(std::string_view text, Fn&& fn) {
  // The index moves by the length of the sequence just decoded, so the callback sees whole
  // characters and not their trailing bytes.
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    std::size_t n = 1;
    // Each branch tests that the trailing bytes are there before it reads them, so the text is not
    // read past its end. The tests run from the longest lead byte down, because 0xf0 also
    // satisfies the two that follow.
    if (c >= 0xf0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3fu) << 12 | (text[i + 2] & 0x3fu) << 6 | (text[i + 3] & 0x3fu);
      n = 4;
    } else if (c >= 0xe0 && i + 2 < text.size()) {
      // The lead byte gives the top four bits and each trailing byte six more. The bytes E2 80 A8
      // give 2 << 12, 0 << 6 and 0x28, which is U+2028, a line separator.
      cp = (c & 0x0fu) << 12 | (text[i + 1] & 0x3fu) << 6 | (text[i + 2] & 0x3fu);
      n = 3;
    } else if (c >= 0xc0 && i + 1 < text.size()) {
      // Two bytes carry five and six bits. C2 85 gives 2 << 6 plus 5, which is 0x85, a control
      // character that a test of single bytes would take for two unrelated values.
      cp = (c & 0x1fu) << 6 | (text[i + 1] & 0x3fu);
      n = 2;
    }
    // Stops at the first match, so the callback does not see the rest of the text. Empty text
    // gives false, and callers test for emptiness themselves.
    if (fn(cp)) return true;
    i += n;
  }
  return false;
}

// Covers the C0 range, DEL at 0x7f and the C1 range up to 0x9f. It takes a decoded code point: a
// raw UTF-8 trailing byte such as 0x85 would be misjudged.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }
// The Unicode white space characters, listed here so that the answer does not depend on the
// process locale as the C library's isspace does. No-break spaces (0xa0, 0x202f) count as space.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

void selector(const Families& families, std::string_view camera) { camera::validate_selector_shape(families, camera); }

// The connect carries its camera checked in this process already.
bool camera_checked(const Connect& c) { return c.checked_camera.of(c.camera) != nullptr; }

// A saved name and an inline setup exclude each other, and one of them is required. Whichever is
// present is then validated; whether a saved setup of that name exists is not looked up here.
void setup_source(const std::optional<std::string>& name, const std::optional<setup::Setup>& inline_setup) {
  // The two flags are equal both when neither is given and when both are, so one comparison
  // refuses both cases.
  if (name.has_value() == inline_setup.has_value()) refuse("name a saved setup or pass one inline, not both");
  if (name) setup::validate_name(*name);
  if (inline_setup) setup::validate(*inline_setup);
}

// The checks of a capture's or a schedule's fields that need nothing but
// the operation, each run where the engine makes it, so that every door
// refuses with the engine's first refusal; what the engine reads files for
// (the destination's folder, the output files) it checks in the same order
// after these.

// The frames' parameters and the output's text.
template <class C>
void capture_parameters(const C& c) {
  // The order decides which refusal a caller sees first: the timeout, then the count, the format
  // and last the output's text. A request with a count of 0 and an unknown format is refused for
  // its count.
  timeout(c.timeout_ms);
  if (c.count < 1 || c.count > 100000) refuse("count must be 1..100000");
  constexpr std::string_view formats[] = {"png", "jpeg", "raw", "pgm", "ppm"};
  bool known = false;
  for (auto f : formats) known = known || c.format == f;
  if (!known) refuse("format must be png, jpeg, raw, pgm or ppm");
  naming::validate_capture_output(c.output);
}

// The output as its destination takes it: resolving it begins here.
template <class C>
void destination_output(const C& c) {
  // Without a destination the output is not touched here, and its names are checked by
  // output_names alone.
  if (c.destination) destination::validate_output(c.destination, c.output);
}

// The names the output will give, as its files' pre-check begins.
template <class C>
void output_names(const C& c) {
  // The count and the numbering choice go along with the output, because the names depend on how
  // many files there will be and on whether a taken name gets a number.
  naming::validate_request(c.output, c.count, c.on_exists == naming::OnExists::number, c.context);
}

void memory_range(std::uint64_t address, std::uint64_t length) {
  // This test comes first because the next one subtracts 1 from the length, which would wrap for
  // 0.
  if (length < 1 || length > 65536) refuse("memory length must be 1..65536");
  // A range may end exactly at the top of the address space.
  if (length - 1 > UINT64_MAX - address) refuse("memory address range overflows");
}

// ---- what labels show ----------------------------------------------------------------------

// Recorded as operation T: its own, or the one it guards.
template <Operation T>
std::optional<OperationLabel> label(std::string text, std::optional<std::string> feature = std::nullopt) {
  // The operation is the template argument, not the type of the command at hand, so a guarded
  // variant can be recorded under the plain one: the row of StopForwardIf calls
  // label<StopForward>. The feature is given by rows that act on one named feature.
  return OperationLabel{std::move(text), op_of<T>, std::move(feature)};
}

// Gives "archive / run-1" for the output run-1 at the destination archive, and the bare output
// when there is no destination.
std::string target_text(const std::optional<std::string>& destination, const std::string& output) {
  return destination ? fmt::format("{} / {}", *destination, output) : output;
}

// Shortens a path to its last part for a label: "/data/plant.duckdb" gives "plant.duckdb". A path
// that ends in a slash, "." or ".." has no telling last part and is returned whole.
std::string display_name(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return path;
  return last;
}

// Chooses between the words Record and Forward in a label. An output without a scheme is a file
// path and counts as a file, as does the file scheme; each other scheme counts as forwarding.
bool records_as_file(const std::string& output) {
  auto scheme = media::url_scheme(output);  // lower case
  return !scheme || *scheme == "file";
}

// ---- reply deadlines -----------------------------------------------------------------------

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Saturates instead of wrapping, so a huge timeout gives the longest deadline and not a tiny one.
// kMax - b cannot wrap, whereas testing a + b would come too late.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
// The test for a zero b guards the division. With it, a count and a timeout near the top of their
// range give kMax.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }
// A query gets ten seconds on top of its own timeout, so 5000 gives 15000. A timeout of 0 would
// give just those ten seconds, so it has a fixed 40000 instead.
std::uint64_t query_deadline(std::uint64_t timeout_ms) { return timeout_ms == 0 ? 40000 : add(timeout_ms, 10000); }

// ---- codecs the vocabulary needs beyond the deduced ones -------------------------------

// The JSON kind of a value without the value itself: what a refusal inside
// a sign-in may say.
std::string kind_only(const V& v) {
  // Both integer types share one word, so the message does not even give away the sign of a
  // number. Null falls to the last case.
  switch (v.type()) {
    case V::value_t::boolean: return "boolean";
    case V::value_t::number_unsigned:
    case V::value_t::number_integer: return "integer";
    case V::value_t::number_float: return "floating point";
    case V::value_t::string: return "string";
    case V::value_t::array: return "sequence";
    case V::value_t::object: return "map";
    default: return "unit value";
  }
}

V type_schema(std::string_view type) { return V{{"type", std::string(type)}}; }
// Accepts the given schema or null, which matches the codecs here that read null as none.
V nullable(V schema) { return V{{"anyOf", V::array({std::move(schema), type_schema("null")})}}; }

// Reads the user name and the password. The generic string reader is not used, because a refusal
// here may name the kind of what was given but not its content: the number 1234 gives "invalid
// type: integer, expected a string".
struct SecretText {
  static std::string read(const json::In& in) {
    if (!in.value().is_string()) in.fail("invalid type: " + kind_only(in.value()) + ", expected a string");
    return in.value().get<std::string>();
  }
  static void write(json::Writer& w, const std::string& v) { w.string(v); }
  static V value(const std::string& v) { return V(v); }
  static V schema() { return type_schema("string"); }
};

constexpr json::Field<logins::Login> kLoginFields[] = {
    json::field<&logins::Login::user, SecretText>("user"),
    json::field<&logins::Login::password, SecretText>("password"),
};
// Unknown keys are refused, so a misspelled key in a sign-in fails at once. The record may also be
// given as an array by position, which is why LoginCodec lets arrays through.
constexpr json::Record<logins::Login> kLogin{"struct Wire", kLoginFields, json::Unknown::refuse,
                                             json::Positional::counted};

struct LoginCodec {
  // Reads null as no sign-in. Otherwise the kind is tested, the two fields are read, and the pair
  // goes through the credential rules before it becomes the command's login.
  static std::optional<logins::Login> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    // The kind is tested before the record reader sees the value, so that a sign-in given as a
    // bare string is refused as "string" without its text in the message.
    if (!in.is_object() && !in.is_array()) {
      in.fail("invalid type: " + kind_only(in.value()) + ", expected struct Wire");
    }
    logins::Login raw = json::read_record(in, kLogin);  // wiped on any refusal
    // Returns what the validator gives back, not the raw pair, so a login read from JSON has
    // passed the credential rules.
    return logins::validate_credentials(raw.user, raw.password);
  }
  // Writes the user name and the password in full, as a receiver needs them to sign in. Text made
  // by this writer must be handled as a secret.
  static void write(json::Writer& w, const std::optional<logins::Login>& v) {
    if (!v) return w.null(), void();
    json::write_record(w, *v, kLogin);
  }
  static V value(const std::optional<logins::Login>& v) { return v ? json::record_value(*v, kLogin) : V(nullptr); }
  static V schema() { return nullable(json::value_schema(kLogin)); }
};

// One word of a fixed set, refused in the words of operation keys.
std::size_t read_word(const json::In& in, std::span<const std::string_view> words) {
  // Accepts a plain string such as "png", or the map form {"png": null} with a single key and an
  // empty value. It returns the word's index in the given list, which callers turn into an
  // enumerator.
  const V& v = in.value();
  if (v.is_object()) {
    // A map names its word by its only key, so an empty map or one with two keys is refused before
    // the first member is looked at.
    if (v.size() != 1) in.invalid_value("map with a single key");
    const V& inner = v.begin().value();
    // The value beside the word may be null or an empty object, since these words carry no data;
    // {"png": 1} is refused.
    if (!(inner.is_null() || (inner.is_object() && inner.empty()))) json::In(inner).invalid_type("unit");
  } else if (!v.is_string()) {
    in.invalid_type("string or map");
  }
  return in.word(words, "string or map");
}

// Serves enumerations whose words_of list is in the order of the enumerators. The index found is
// cast straight to the enumerator and back, so adding a word or moving one must be done in both
// places. E{} is passed only to select the overload.
template <class E>
struct WordCodec {
  static E read(const json::In& in) { return static_cast<E>(read_word(in, words_of(E{}).words)); }
  static std::string_view word(E v) { return words_of(E{}).words[static_cast<std::size_t>(v)]; }
  static void write(json::Writer& w, E v) { w.string(word(v)); }
  static V value(E v) { return V(std::string(word(v))); }
  static V schema() { return json::detail::words_schema(words_of(E{}).words); }
};

// The position matters: OnExistsCodec takes index 1 for numbering and everything else for failing.
constexpr std::string_view kOnExistsWords[] = {"fail", "number"};
// The words must stand in the order of the FrameFormat enumerators, because WordCodec casts the
// index to the enumerator.
constexpr std::string_view kFrameFormats[] = {"auto", "jpeg", "png"};

struct DefaultTrueCodec {
  static DefaultTrue read(const json::In& in) { return DefaultTrue{in.boolean()}; }
  static void write(json::Writer& w, const DefaultTrue& v) { w.boolean(v.value); }
  static V value(const DefaultTrue& v) { return V(v.value); }
  static V schema() { return type_schema("boolean"); }
};

// Takes the full unsigned 64-bit range and calls the type "usize" in its messages. Tighter bounds
// belong to the row's check: a length of 0 reads here and is refused by memory_range.
struct UsizeCodec {
  static std::uint64_t read(const json::In& in) { return in.unsigned_max(UINT64_MAX, "usize"); }
  static void write(json::Writer& w, std::uint64_t v) { w.u64(v); }
  static V value(std::uint64_t v) { return V(v); }
  static V schema() { return json::Codec<std::uint64_t>::schema(); }
};

// Hands reading and writing to the storage module's own functions. Its schema says no more than
// "object", so the limits inside a policy are not described to a client.
struct StorageCodec {
  static storage::StoragePolicy read(const json::In& in) { return storage::StoragePolicy::deserialize(in); }
  static void write(json::Writer& w, const storage::StoragePolicy& v) { storage::write_policy(w, v); }
  static V value(const storage::StoragePolicy& v) { return storage::policy_json(v); }
  static V schema() { return type_schema("object"); }
};

struct OnExistsCodec {
  static naming::OnExists read(const json::In& in) {
    return read_word(in, kOnExistsWords) == 1 ? naming::OnExists::number : naming::OnExists::fail;
  }
  static void write(json::Writer& w, const naming::OnExists& v) { w.string(v.word()); }
  static V value(const naming::OnExists& v) { return V(std::string(v.word())); }
  static V schema() { return json::detail::words_schema(kOnExistsWords); }
};

// A rate that is not finite is written as 0, so that one bad rate cannot
// make the written operation unreadable.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
// The substitution is made in both writers, so that streamed text and the document value agree.
// Reading does not apply it: a rate of 0 arrives as 0 and is left to the row's check.
struct FpsCodec {
  static double read(const json::In& in) { return in.f64(); }
  static void write(json::Writer& w, double v) { w.f64(finite_or_zero(v)); }
  static V value(double v) { return V(finite_or_zero(v)); }
  static V schema() { return type_schema("number"); }
};

// Joins the messages of an error in chain order with ": " between them, so links "a" and "b" give
// "a: b".
std::string chain_text(const Error& e) {
  std::string out;
  for (const auto& link : e.chain()) {
    if (!out.empty()) out += ": ";
    out += link.message;
  }
  return out;
}

struct SetupCodec {
  static std::optional<setup::Setup> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    try {
      return setup::document(in);
    } catch (const Error& e) {
      // The new error holds the whole chain as one message. Only the text is passed on; other
      // properties of the caught error are not copied.
      throw Error(chain_text(e));
    }
  }
  static void write(json::Writer& w, const std::optional<setup::Setup>& v) {
    if (!v) return w.null(), void();
    v->serialize(w);
  }
  static V value(const std::optional<setup::Setup>& v) { return v ? v->to_value() : V(nullptr); }
  static V schema() { return nullable(type_schema("object")); }
};

// Keeps null and an empty array apart: null reads as no list, and [] reads as a list that confirms
// nothing. The limit on the number of entries is the row's check, not this reader's.
struct ConfirmedCodec {
  using List = std::optional<std::vector<setup::Confirmed>>;
  static List read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    return in.list([](const json::In& item) { return setup::Confirmed::read(item); });
  }
  static void write(json::Writer& w, const List& v) {
    if (!v) return w.null(), void();
    w.begin_array();
    for (const auto& c : *v) c.write(w);
    w.end_array();
  }
  static V value(const List& v) {
    if (!v) return V(nullptr);
    V out = V::array();
    for (const auto& c : *v) out.push_back(c.to_value());
    return out;
  }
  static V schema() { return nullable(type_schema("array")); }
};

// Reads four numbers by position. The steps refuse in a fixed order: the wrong kind, too few
// entries, too many, then an entry that is not a number. Whether the numbers make a usable region
// is judged later by the row's check.
struct RegionCodec {
  static std::optional<Region> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    if (!in.is_array()) in.invalid_type("an array of length 4");
    json::ArrayIn a(in);
    // Short arrays are refused before the loop, which reads indexes 0 to 3 without testing them
    // again.
    if (a.size() < 4) a.too_short(a.size(), "an array of length 4");
    a.at_most(4);
    Region r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = a.at(i).f64();
    return r;
  }
  static void write(json::Writer& w, const std::optional<Region>& v) {
    if (!v) return w.null(), void();
    w.begin_array();
    for (double d : *v) w.f64(d);
    w.end_array();
  }
  static V value(const std::optional<Region>& v) {
    if (!v) return V(nullptr);
    V out = V::array();
    // A document value has to stay valid JSON, so a number that is not finite becomes null and the
    // list keeps its four places.
    for (double d : *v) out.push_back(std::isfinite(d) ? V(d) : V(nullptr));
    return out;
  }
  // minItems and maxItems are both 4, so the published schema refuses the same lengths as read
  // does.
  static V schema() {
    V numbers = type_schema("array");
    numbers["items"] = type_schema("number");
    numbers["minItems"] = 4;
    numbers["maxItems"] = 4;
    return nullable(std::move(numbers));
  }
};

// Reading and writing come from the base codec; this adds the schema the row needs. The schema
// allows any key with a string value.
struct TagsCodec : context::TagsCodec {
  static V schema() {
    V tags = type_schema("object");
    tags["additionalProperties"] = type_schema("string");
    return tags;
  }
};

using json::Omit;
using json::Presence;
constexpr auto dflt = Presence::defaulted;  // also the optional keys: null and absence are none
constexpr auto skip_empty = Omit::when_empty;
// For a key that is to be written even when it holds none, because its null carries meaning;
// expected_slot_id of dataset_open_if uses it.
constexpr auto always = Omit::never;

constexpr json::Field<FeatureValue> kFeatureValueFields[] = {
    json::field<&FeatureValue::feature>("feature"),
    json::field<&FeatureValue::value>("value"),
};
// Two required members, and unknown keys are refused, so a pair in set_many with an extra key
// fails the whole command.
constexpr json::Record<FeatureValue> kFeatureValue{"struct FeatureValue", kFeatureValueFields,
                                                   json::Unknown::refuse, json::Positional::counted};

}  // namespace

// Defined between the two unnamed namespaces because other files link to it. Inside one it would
// be a separate function that they could not reach.
const json::Record<FeatureValue>& record_of(const FeatureValue*) { return kFeatureValue; }

namespace {

// A record of the vocabulary: refused unknown keys, read by position too.
template <class R, std::size_t N>
constexpr json::Record<R> record(std::string_view name, const json::Field<R> (&fields)[N]) {
  // The name appears in the reader's messages. Unknown keys are refused here while replies skip
  // them: a misspelled key in a request should fail and not run with a default.
  return {name, fields, json::Unknown::refuse, json::Positional::counted};
}

// ---- the rows ---------------------------------------------------------------------------

// What a row adds to the traits of its record; the primary is the row of an
// operation without fields, checks, label, output or examples.
template <class T>
constexpr Rules<T> kRules{};

// The contract's examples share these.
const std::string_view kExampleToken = "0123456789abcdef0123456789abcdef";
const std::string_view kCountQuery = "SELECT count(*) FROM captures";
V default_policy() { return storage::policy_json(storage::StoragePolicy::defaults()); }
// The frame count, timeout and format that two capture examples share; the second adds a
// destination to the document it gets back.
V capture_example(const char* output) {
  return V{{"op", "capture"}, {"output", output}, {"count", 10}, {"timeout_ms", 2000}, {"format", "png"}};
}

// An hour of video at the bit rate, a quarter more for bursts, 16 MiB for
// the container, rounded up to whole MiB.
std::uint64_t hour_file_bytes(std::string_view bitrate) {
  // 450 is the 3600 seconds of an hour divided by 8 bits a byte. At 4,000,000 bits a second this
  // gives 1,800,000,000 bytes.
  std::uint64_t x = mul(media::parse_bitrate(bitrate), 450);
  // Adds a quarter, rounded up: the example grows to 2,250,000,000, and an x of 10 would gain 3.
  // Going through add and mul keeps an extreme bit rate at the maximum instead of wrapping.
  x = add(x, x / 4 + (x % 4 != 0 ? 1 : 0));
  x = add(x, 16u << 20);
  constexpr std::uint64_t kMiB = 1u << 20;
  // Rounds up only when there is a remainder, so an exact multiple stays as it is. The example,
  // with 16 MiB added, is 2,266,777,216 and becomes 2162 MiB, or 2,267,021,312 bytes.
  if (x % kMiB != 0) x = add(x - x % kMiB, kMiB);
  return x;
}

// Read at each call, so the schedule example carries a start time still ahead when it is produced.
// A clock set before 1970 gives a negative count, which would turn into a huge unsigned number;
// 60000 is returned instead.
std::uint64_t a_minute_from_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 60000 : static_cast<std::uint64_t>(ms) + 60000;
}

// discover
constexpr json::Field<Discover> kDiscoverFields[] = {json::field<&Discover::timeout_ms>("timeout_ms"),
                                                     json::field<&Discover::simulated>("simulated")};
constexpr auto kDiscover = record<Discover>("struct variant SessionCommand::Discover", kDiscoverFields);
// The leading number of an example is its place in the published list. request_examples sorts by
// it, so places have to be distinct across all rows, not just within one.
constexpr Example kDiscoverExamples[] = {
    {2, [] { return V{{"op", "discover"}, {"timeout_ms", 1000}, {"simulated", false}}; }}};
// A row gives only what its operation needs. What it leaves out stays null or empty in Rules, and
// erase supplies the fallback, such as the default deadline here. The families argument goes
// unused in rows whose check names no camera.
template <>
constexpr Rules<Discover> kRules<Discover>{
    .fields = fields_of<Discover, kDiscover>(),
    .check = [](const Discover& d, const Families&) { timeout(d.timeout_ms); },
    .label =
        [](const Discover& d) {
          return label<Discover>(d.simulated ? "Discover cameras (including simulators)" : "Discover cameras");
        },
    .examples = kDiscoverExamples,
};

// network_scan
constexpr json::Field<NetworkScan> kNetworkScanFields[] = {json::field<&NetworkScan::timeout_ms>("timeout_ms")};
constexpr auto kNetworkScan = record<NetworkScan>("struct variant SessionCommand::NetworkScan", kNetworkScanFields);
constexpr Example kNetworkScanExamples[] = {{20, [] { return V{{"op", "network_scan"}, {"timeout_ms", 1000}}; }}};
// The label speaks of tuning as well, because the activity list should show that the operation
// does more than look for cameras.
template <>
constexpr Rules<NetworkScan> kRules<NetworkScan>{
    .fields = fields_of<NetworkScan, kNetworkScan>(),
    .check = [](const NetworkScan& n, const Families&) { timeout(n.timeout_ms); },
    .label = [](const NetworkScan&) { return label<NetworkScan>("Scan network and tune cameras"); },
    .examples = kNetworkScanExamples,
};

// optimize_network
constexpr json::Field<OptimizeNetwork> kOptimizeNetworkFields[] = {
    json::field<&OptimizeNetwork::bytes_per_second>("bytes_per_second")};
constexpr auto kOptimizeNetwork =
    record<OptimizeNetwork>("struct variant SessionCommand::OptimizeNetwork", kOptimizeNetworkFields);
constexpr Example kOptimizeNetworkExamples[] = {
    {21, [] { return V{{"op", "optimize_network"}, {"bytes_per_second", 100000000}}; }}};
template <>
constexpr Rules<OptimizeNetwork> kRules<OptimizeNetwork>{
    .fields = fields_of<OptimizeNetwork, kOptimizeNetwork>(),
    .check =
        [](const OptimizeNetwork& o, const Families&) {
          // The upper end is 125,000,000,000 bytes a second, which is 1000 gigabits. The unit is
          // bytes: the example's 100,000,000 is 800 megabits a second.
          if (o.bytes_per_second < 1 || o.bytes_per_second > 125000000000ull) {
            refuse("network budget must be 1..125000000000 bytes per second");
          }
        },
    .label =
        [](const OptimizeNetwork& o) {
          return label<OptimizeNetwork>(fmt::format("Tune network to {} bytes/s", o.bytes_per_second));
        },
    .examples = kOptimizeNetworkExamples,
};

// connect
constexpr json::Field<Connect> kConnectFields[] = {
    json::field<&Connect::camera>("camera"), json::field<&Connect::timeout_ms>("timeout_ms"),
    json::field<&Connect::login, LoginCodec>("login", dflt, skip_empty),
    json::field<&Connect::saved_login, DefaultTrueCodec>("saved_login", dflt, skip_empty)};
// Only the camera and the timeout are required; a sign-in may be absent, and then
// validate_sign_in_address is not run.
constexpr auto kConnect = record<Connect>("struct variant SessionCommand::Connect", kConnectFields);
constexpr Example kConnectExamples[] = {
    {3, [] { return V{{"op", "connect"}, {"camera", "sim:0"}, {"timeout_ms", 2000}}; }}};
// The check ends by reading two process settings and dropping the results: frame_bytes is called
// for its refusal, so a bad environment value stops the connect at this point. The camera pointer
// refers into the command and is valid only as long as that command lives.
template <>
constexpr Rules<Connect> kRules<Connect>{
    .fields = fields_of<Connect, kConnect>(),
    .check =
        [](const Connect& c, const Families& families) {
          // Skipped when CheckedCommand::check has already parsed this same camera text, so the
          // shape is not checked twice. A command that did not come that way is checked here.
          if (!camera_checked(c)) selector(families, c.camera);
          timeout(c.timeout_ms);
          // The address is held to the sign-in rules only when a login is given. Without one,
          // those rules are not applied here.
          if (c.login) validate_sign_in_address(families, c.camera);
          (void)max_cameras();
          (void)frame_bytes();
        },
    .label = [](const Connect& c) { return label<Connect>("Connect " + c.camera); },
    .camera = [](const Connect& c) { return &c.camera; },
    .examples = kConnectExamples,
};

// select
constexpr json::Field<Select> kSelectFields[] = {json::field<&Select::camera>("camera")};
constexpr auto kSelect = record<Select>("struct variant SessionCommand::Select", kSelectFields);
constexpr Example kSelectExamples[] = {{22, [] { return V{{"op", "select"}, {"camera", "sim:0"}}; }}};
// The check looks at the selector's shape only. Whether that camera is connected is not known to
// this row.
template <>
constexpr Rules<Select> kRules<Select>{
    .fields = fields_of<Select, kSelect>(),
    .check = [](const Select& s, const Families& families) { selector(families, s.camera); },
    .label = [](const Select& s) { return label<Select>("Select " + s.camera); },
    .camera = [](const Select& s) { return &s.camera; },
    .examples = kSelectExamples,
};

// disconnect
constexpr Example kDisconnectExamples[] = {{4, [] { return V{{"op", "disconnect"}}; }}};
// Without a field table, erase marks the row as fieldless and erase_forms reads no members for it.
// The same holds for the other rows that set no fields.
template <>
constexpr Rules<Disconnect> kRules<Disconnect>{
    .label = [](const Disconnect&) { return label<Disconnect>("Disconnect camera"); },
    .examples = kDisconnectExamples,
};

// get
constexpr json::Field<Get> kGetFields[] = {json::field<&Get::feature>("feature")};
constexpr auto kGet = record<Get>("struct variant SessionCommand::Get", kGetFields);
constexpr Example kGetExamples[] = {{6, [] { return V{{"op", "get"}, {"feature", "Width"}}; }}};
// There is no label, so the erased row answers with none for it; the rows that only read, such as
// get and features, do the same.
template <>
constexpr Rules<Get> kRules<Get>{
    .fields = fields_of<Get, kGet>(),
    .check = [](const Get& g, const Families&) { validate_feature_name(g.feature); },
    .examples = kGetExamples,
};

// set
constexpr json::Field<Set> kSetFields[] = {json::field<&Set::feature>("feature"), json::field<&Set::value>("value")};
constexpr auto kSet = record<Set>("struct variant SessionCommand::Set", kSetFields);
constexpr Example kSetExamples[] = {
    {7, [] { return V{{"op", "set"}, {"feature", "ExposureTime"}, {"value", "5000"}}; }}};
// Only the feature's name is checked, since the value's meaning depends on the camera. The feature
// is passed to the label a second time so that the record names it apart from the text.
template <>
constexpr Rules<Set> kRules<Set>{
    .fields = fields_of<Set, kSet>(),
    .check = [](const Set& s, const Families&) { validate_feature_name(s.feature); },
    .label = [](const Set& s) { return label<Set>(fmt::format("Set {} = {}", s.feature, s.value), s.feature); },
    .impact = [](const Set&) { return OperationImpact{.setting_changes = 1}; },
    .changes_settings = true,
    .examples = kSetExamples,
};

// set_many
constexpr json::Field<SetMany> kSetManyFields[] = {json::field<&SetMany::values>("values")};
constexpr auto kSetMany = record<SetMany>("struct variant SessionCommand::SetMany", kSetManyFields);
constexpr Example kSetManyExamples[] = {{18, [] {
                                           V values = V::array();
                                           values.push_back(V{{"feature", "ExposureTime"}, {"value", "8000"}});
                                           values.push_back(V{{"feature", "Gain"}, {"value", "6"}});
                                           return V{{"op", "set_many"}, {"values", std::move(values)}};
                                         }}};
// The impact counts the values and not the command, so a set_many of 32 weighs as much as 32
// single sets and cannot be used to get under a limit on changes.
template <>
constexpr Rules<SetMany> kRules<SetMany>{
    .fields = fields_of<SetMany, kSetMany>(),
    .check =
        [](const SetMany& s, const Families&) {
          // The count is tested before the names, so an oversized list is refused without walking
          // it. 32 values pass and 33 do not.
          if (s.values.empty() || s.values.size() > 32) refuse("set_many takes 1..32 feature values");
          for (const auto& v : s.values) validate_feature_name(v.feature);
        },
    .label =
        [](const SetMany& s) {
          // Up to three pairs are spelled out, and from four on only the number is shown. The
          // example gives "Set ExposureTime = 8000, Gain = 6"; four values give "Set 4 feature
          // values".
          if (s.values.size() >= 4) return label<SetMany>(fmt::format("Set {} feature values", s.values.size()));
          std::string pairs;
          for (const auto& v : s.values) {
            // The separator goes in front of every pair but the first, so none trails at the end.
            if (!pairs.empty()) pairs += ", ";
            pairs += fmt::format("{} = {}", v.feature, v.value);
          }
          return label<SetMany>("Set " + pairs);
        },
    .impact = [](const SetMany& s) { return OperationImpact{.setting_changes = s.values.size()}; },
    .changes_settings = true,
    .examples = kSetManyExamples,
};

// execute
constexpr json::Field<Execute> kExecuteFields[] = {json::field<&Execute::feature>("feature")};
constexpr auto kExecute = record<Execute>("struct variant SessionCommand::Execute", kExecuteFields);
constexpr Example kExecuteExamples[] = {{8, [] { return V{{"op", "execute"}, {"feature", "TriggerSoftware"}}; }}};
// A command may do anything the camera offers, but the row declares no impact, so impact_of gives
// the default for it.
template <>
constexpr Rules<Execute> kRules<Execute>{
    .fields = fields_of<Execute, kExecute>(),
    .check = [](const Execute& e, const Families&) { validate_feature_name(e.feature); },
    .label = [](const Execute& e) { return label<Execute>("Execute " + e.feature, e.feature); },
    .examples = kExecuteExamples,
};

// start, stop
constexpr Example kStartExamples[] = {{9, [] { return V{{"op", "start"}}; }}};
// The command has nothing to check: with no fields, it carries no value that could be wrong.
template <>
constexpr Rules<Start> kRules<Start>{
    .label = [](const Start&) { return label<Start>("Start acquisition"); },
    .examples = kStartExamples,
};
constexpr Example kStopExamples[] = {{10, [] { return V{{"op", "stop"}}; }}};
template <>
constexpr Rules<Stop> kRules<Stop>{
    .label = [](const Stop&) { return label<Stop>("Stop acquisition"); },
    .examples = kStopExamples,
};

// undo, redo, replay_camera_change
constexpr Example kUndoExamples[] = {{32, [] { return V{{"op", "undo"}}; }}};
template <>
constexpr Rules<Undo> kRules<Undo>{
    .label = [](const Undo&) { return label<Undo>("Undo camera change"); },
    .examples = kUndoExamples,
};
constexpr Example kRedoExamples[] = {{33, [] { return V{{"op", "redo"}}; }}};
template <>
constexpr Rules<Redo> kRules<Redo>{
    .label = [](const Redo&) { return label<Redo>("Redo camera change"); },
    .examples = kRedoExamples,
};
constexpr json::Field<ReplayCameraChange> kReplayCameraChangeFields[] = {
    json::field<&ReplayCameraChange::token>("token"), json::field<&ReplayCameraChange::undo>("undo")};
constexpr auto kReplayCameraChange =
    record<ReplayCameraChange>("struct variant SessionCommand::ReplayCameraChange", kReplayCameraChangeFields);
constexpr Example kReplayCameraChangeExamples[] = {{34, [] {
                                                      return V{{"op", "replay_camera_change"},
                                                               {"token", "TOKEN_FROM_CAMERA_CHANGE"},
                                                               {"undo", true}};
                                                    }}};
// The token is tested for its form only. Whether it names a recorded change is found out later, by
// whoever looks it up.
template <>
constexpr Rules<ReplayCameraChange> kRules<ReplayCameraChange>{
    .fields = fields_of<ReplayCameraChange, kReplayCameraChange>(),
    .check =
        [](const ReplayCameraChange& r, const Families&) {
          if (r.token.empty() || any_code_point(r.token, is_control)) {
            refuse("history token must be nonempty and contain no control characters");
          }
        },
    .label =
        [](const ReplayCameraChange& r) {
          // The flag chooses the word: true gives "Undo camera change", and false gives "Redo
          // camera change".
          return label<ReplayCameraChange>(std::string(r.undo ? "Undo" : "Redo") + " camera change");
        },
    .examples = kReplayCameraChangeExamples,
};

// read_setup, setup_diff, apply_setup
constexpr Example kReadSetupExamples[] = {{49, [] { return V{{"op", "read_setup"}}; }}};
template <>
constexpr Rules<ReadSetup> kRules<ReadSetup>{.examples = kReadSetupExamples};

constexpr json::Field<SetupDiff> kSetupDiffFields[] = {
    json::field<&SetupDiff::name>("name", dflt, skip_empty),
    json::field<&SetupDiff::setup, SetupCodec>("setup", dflt, skip_empty),
    json::field<&SetupDiff::allow_other_model>("allow_other_model", dflt, skip_empty)};
constexpr auto kSetupDiff = record<SetupDiff>("struct variant SessionCommand::SetupDiff", kSetupDiffFields);
constexpr Example kSetupDiffExamples[] = {{50, [] { return V{{"name", "bench"}, {"op", "setup_diff"}}; }}};
// Without a label and an impact the comparison counts as a read, although it takes the same setup
// source as apply_setup.
template <>
constexpr Rules<SetupDiff> kRules<SetupDiff>{
    .fields = fields_of<SetupDiff, kSetupDiff>(),
    .check = [](const SetupDiff& d, const Families&) { setup_source(d.name, d.setup); },
    .examples = kSetupDiffExamples,
};

constexpr json::Field<ApplySetup> kApplySetupFields[] = {
    json::field<&ApplySetup::name>("name", dflt, skip_empty),
    json::field<&ApplySetup::setup, SetupCodec>("setup", dflt, skip_empty),
    json::field<&ApplySetup::digest>("digest", dflt, skip_empty),
    json::field<&ApplySetup::allow_other_model>("allow_other_model", dflt, skip_empty),
    json::field<&ApplySetup::strict>("strict", dflt, skip_empty),
    json::field<&ApplySetup::confirmed_disruptive, ConfirmedCodec>("confirmed_disruptive", dflt, skip_empty)};
constexpr auto kApplySetup = record<ApplySetup>("struct variant SessionCommand::ApplySetup", kApplySetupFields);
constexpr Example kApplySetupExamples[] = {
    {51, [] { return V{{"name", "bench"}, {"op", "apply_setup"}, {"strict", true}}; }}};
// A setup may write every feature a camera has, and holds the camera as
// long as a client waits for it (restarting the stream around it takes time).
constexpr std::uint64_t kSetupChanges = 512;
// Four minutes. The row uses it both as the client's deadline and as the wall time counted against
// limits, so a change here moves the two together.
constexpr std::uint64_t kSetupWallMs = 240'000;
// The impact is the worst case and not a count of the setup's features, because a saved setup is
// known here only by its name.
template <>
constexpr Rules<ApplySetup> kRules<ApplySetup>{
    .fields = fields_of<ApplySetup, kApplySetup>(),
    .check =
        [](const ApplySetup& a, const Families&) {
          // The source is judged before the digest and the confirmed features, so a request that
          // names both sources, or neither, is refused for that first.
          setup_source(a.name, a.setup);
          if (a.digest) setup::validate_digest(*a.digest);
          if (a.confirmed_disruptive) {
            // The size is tested before the entries are validated one by one. An empty list
            // passes.
            if (a.confirmed_disruptive->size() > 512) refuse("confirmed_disruptive names at most 512 features");
            for (const auto& c : *a.confirmed_disruptive) c.validate();
          }
        },
    .deadline = [](const ApplySetup&) { return kSetupWallMs; },
    .label =
        [](const ApplySetup& a) {
          // After the check exactly one source is set, so the label shows the saved name or the
          // inline setup's own. A label may also be asked of a command that was not checked, and
          // then the empty string stands in.
          std::string name = a.name ? *a.name : a.setup ? a.setup->name : std::string();
          return label<ApplySetup>("Restore setup " + name);
        },
    .impact = [](const ApplySetup&) { return OperationImpact{.setting_changes = kSetupChanges, .wall_ms = kSetupWallMs}; },
    .changes_settings = true,
    .examples = kApplySetupExamples,
};

// auto, manual
constexpr json::Field<Auto> kAutoFields[] = {json::field<&Auto::balance>("balance", dflt, skip_empty)};
constexpr auto kAuto = record<Auto>("struct variant SessionCommand::Auto", kAutoFields);
constexpr Example kAutoExamples[] = {{30, [] { return V{{"op", "auto"}, {"balance", 0.5}}; }}};
// Turning automatic control on counts as one setting change, although the controller may go on to
// write features by itself.
template <>
constexpr Rules<Auto> kRules<Auto>{
    .fields = fields_of<Auto, kAuto>(),
    .check =
        [](const Auto& a, const Families&) {
          // An absent balance passes. A given one must be within 0 and 1, with both ends included;
          // the isfinite test states outright that NaN and infinity are refused.
          if (a.balance && !(std::isfinite(*a.balance) && *a.balance >= 0 && *a.balance <= 1)) {
            refuse("auto balance must be a finite number from 0 (quality) to 1 (frame rate)");
          }
        },
    .label =
        [](const Auto& a) {
          // The inner format gives the shortest text that reads back as the same number, so 0.5
          // shows as "Enable auto mode (balance 0.5)".
          return label<Auto>(a.balance ? fmt::format("Enable auto mode (balance {})", fmt::format("{}", *a.balance))
                                       : std::string("Enable auto mode"));
        },
    .impact = [](const Auto&) { return OperationImpact{.setting_changes = 1}; },
    .changes_settings = true,
    .examples = kAutoExamples,
};
constexpr json::Field<Manual> kManualFields[] = {json::field<&Manual::revert>("revert", dflt, skip_empty)};
constexpr auto kManual = record<Manual>("struct variant SessionCommand::Manual", kManualFields);
constexpr Example kManualExamples[] = {{31, [] { return V{{"op", "manual"}}; }}};
// Leaving automatic control counts as one setting change, whether or not it also restores the
// earlier settings. The one flag has no invalid value, so there is no check.
template <>
constexpr Rules<Manual> kRules<Manual>{
    .fields = fields_of<Manual, kManual>(),
    .label =
        [](const Manual& m) { return label<Manual>(m.revert ? "Restore manual settings" : "Switch to manual mode"); },
    .impact = [](const Manual&) { return OperationImpact{.setting_changes = 1}; },
    .changes_settings = true,
    .examples = kManualExamples,
};

// capture, schedule
constexpr json::Field<Capture> kCaptureFields[] = {
    json::field<&Capture::output>("output"), json::field<&Capture::count>("count"),
    json::field<&Capture::timeout_ms>("timeout_ms"), json::field<&Capture::format>("format"),
    json::field<&Capture::storage, StorageCodec>("storage", dflt),
    json::field<&Capture::destination>("destination", dflt, skip_empty),
    json::field<&Capture::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
    json::field<&Capture::context, TagsCodec>("context", dflt, skip_empty)};
constexpr auto kCapture = record<Capture>("struct variant SessionCommand::Capture", kCaptureFields);
// The places 11, 12 and 35 need not adjoin: an example added to a row later takes a free place
// without moving the others. The storage policy is left out here because its field is defaulted.
constexpr Example kCaptureExamples[] = {
    {11, [] { return capture_example("frames"); }},
    {12, [] {
       V run = capture_example("run-1");
       run["destination"] = "archive";
       return run;
     }},
    {35, [] {
       return V{{"op", "capture"},   {"output", "line1/{date}/{camera}-{datetime}-{seq}.png"},
                {"count", 1},        {"timeout_ms", 2000},
                {"format", "png"},   {"on_exists", "number"},
                {"context", V{{"line", "L1"}, {"part", "A-100"}}}};
     }},
};
// The deadline covers each frame running into its timeout plus one minute: 10 frames at 2000 ms
// give 80000. Without the saturating helpers a large request could wrap to a short wait.
template <>
constexpr Rules<Capture> kRules<Capture>{
    .fields = fields_of<Capture, kCapture>(),
    .check =
        [](const Capture& c, const Families&) {
          // Standard output with a destination is refused before any other
          // check, the destination's output before the frames' parameters,
          // the storage limits before the names, and one frame last.
          const bool standard_output = c.output == "-";
          // Only an output of exactly "-" is standard output; another name that contains a dash is
          // an ordinary file.
          if (standard_output) check_standard_output_destination(c.destination);
          destination_output(c);
          capture_parameters(c);
          c.storage.validate();
          output_names(c);
          // Tests the destination once more, which cannot fail at this point, and then the count.
          // So a capture to standard output with a bad format is refused for the format even if it
          // also asks for ten frames.
          if (standard_output) check_standard_output(c.count, c.destination);
        },
    .deadline = [](const Capture& c) { return add(mul(c.count, c.timeout_ms), 60000); },
    .label =
        [](const Capture& c) {
          return label<Capture>(
              fmt::format("Capture {} {} frame(s) → {}", c.count, c.format, target_text(c.destination, c.output)));
        },
    .impact = [](const Capture& c) { return OperationImpact{.captures = c.count}; },
    .output = [](const Capture& c) { return &c.output; },
    .examples = kCaptureExamples,
};

constexpr json::Field<Schedule> kScheduleFields[] = {
    json::field<&Schedule::output>("output"), json::field<&Schedule::count>("count"),
    json::field<&Schedule::timeout_ms>("timeout_ms"), json::field<&Schedule::format>("format"),
    json::field<&Schedule::first_at_ms>("first_at_ms"), json::field<&Schedule::interval_ms>("interval_ms"),
    json::field<&Schedule::storage, StorageCodec>("storage", dflt),
    json::field<&Schedule::destination>("destination", dflt, skip_empty),
    json::field<&Schedule::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
    json::field<&Schedule::context, TagsCodec>("context", dflt, skip_empty)};
constexpr auto kSchedule = record<Schedule>("struct variant SessionCommand::Schedule", kScheduleFields);
// The start time is computed when the document is built, so two runs of this example differ in
// first_at_ms.
constexpr Example kScheduleExamples[] = {{25, [] {
                                            return V{{"op", "schedule"},   {"output", "timelapse"},
                                                     {"count", 10},        {"timeout_ms", 2000},
                                                     {"format", "png"},    {"first_at_ms", a_minute_from_now_ms()},
                                                     {"interval_ms", 10000}, {"storage", default_policy()}};
                                          }}};
// No deadline is set although a job may run for days, because the client waits for the job to be
// accepted and not for its frames.
template <>
constexpr Rules<Schedule> kRules<Schedule>{
    .fields = fields_of<Schedule, kSchedule>(),
    .check =
        [](const Schedule& s, const Families&) {
          // A job's frames' parameters come first, its destination and names
          // before its storage limits.
          capture_parameters(s);
          destination_output(s);
          output_names(s);
          s.storage.validate();
          scheduling::check_schedule_output(s.output);
          // Comes last, so the times are judged with a count already known to lie in 1..100000.
          scheduling::validate_schedule(s.first_at_ms, s.interval_ms, s.count);
        },
    .label =
        [](const Schedule& s) {
          return label<Schedule>(fmt::format("Schedule {} {} frame(s), every {} ms → {}", s.count, s.format,
                                             s.interval_ms, target_text(s.destination, s.output)));
        },
    .impact = [](const Schedule& s) {
          // The last frame comes count - 1 intervals after the first: 10 frames every 10000 ms end
          // 90000 ms after first_at_ms. The test for zero keeps count - 1 from wrapping when the
          // impact of an unchecked command is asked for.
          const std::uint64_t later = mul(s.count > 0 ? s.count - 1 : 0, s.interval_ms);
          return OperationImpact{.captures = s.count, .effects_until_ms = add(s.first_at_ms, later)};
        },
    .output = [](const Schedule& s) { return &s.output; },
    .examples = kScheduleExamples,
};

// jobs, cancel_job
constexpr Example kJobsExamples[] = {{23, [] { return V{{"op", "jobs"}}; }}};
template <>
constexpr Rules<Jobs> kRules<Jobs>{.examples = kJobsExamples};
constexpr json::Field<CancelJob> kCancelJobFields[] = {json::field<&CancelJob::id>("id")};
constexpr auto kCancelJob = record<CancelJob>("struct variant SessionCommand::CancelJob", kCancelJobFields);
constexpr Example kCancelJobExamples[] = {{24, [] { return V{{"op", "cancel_job"}, {"id", 1}}; }}};
// The ID has only a lower bound here. Whether a job with that ID exists is not something this row
// can tell.
template <>
constexpr Rules<CancelJob> kRules<CancelJob>{
    .fields = fields_of<CancelJob, kCancelJob>(),
    .check =
        [](const CancelJob& c, const Families&) {
          if (c.id == 0) refuse("capture job ID must be positive");
        },
    .label = [](const CancelJob& c) { return label<CancelJob>(fmt::format("Cancel capture job {}", c.id)); },
    .examples = kCancelJobExamples,
};

// status
constexpr Example kStatusExamples[] = {{1, [] { return V{{"op", "status"}}; }}};
template <>
constexpr Rules<Status> kRules<Status>{.examples = kStatusExamples};

// frame, grab
constexpr json::Field<Frame> kFrameFields[] = {
    json::field<&Frame::fresh>("fresh", dflt), json::field<&Frame::timeout_ms>("timeout_ms", dflt),
    json::field<&Frame::max_dimension>("max_dimension", dflt),
    json::field<&Frame::format, WordCodec<FrameFormat>>("format", dflt),
    json::field<&Frame::region, RegionCodec>("region", dflt, skip_empty)};
// All five fields are defaulted, so a request with nothing but its "op" reads as a frame request.
constexpr auto kFrame = record<Frame>("struct variant SessionCommand::Frame", kFrameFields);
constexpr Example kFrameExamples[] = {
    {16, [] { return V{{"op", "frame"}, {"fresh", 1}, {"max_dimension", 1024}}; }},
    {17, [] {
       return V{{"op", "frame"},   {"fresh", 2},     {"timeout_ms", 5000},
                {"max_dimension", 512}, {"format", "png"}, {"region", V::array({0.25, 0.25, 0.5, 0.5})}};
     }},
};
// The client waits 15 seconds beyond the frame's own timeout, so 5000 gives 20000 and the
// session's answer about a missed frame can still arrive.
template <>
constexpr Rules<Frame> kRules<Frame>{
    .fields = fields_of<Frame, kFrame>(),
    .check =
        [](const Frame& f, const Families&) {
          std::optional<inspect::Region> region;
          // Converts the four numbers by position into the type of the inspection module. An
          // absent region stays none and is passed on as such.
          if (f.region) region = inspect::Region{(*f.region)[0], (*f.region)[1], (*f.region)[2], (*f.region)[3]};
          inspect::validate(f.fresh, f.timeout_ms, f.max_dimension, region);
        },
    .deadline = [](const Frame& f) { return add(f.timeout_ms, 15000); },
    .examples = kFrameExamples,
};
constexpr json::Field<Grab> kGrabFields[] = {json::field<&Grab::timeout_ms>("timeout_ms")};
constexpr auto kGrab = record<Grab>("struct variant SessionCommand::Grab", kGrabFields);
// Has no examples, so the published list shows nothing for this operation. It has no label either,
// so none is recorded from this row.
template <>
constexpr Rules<Grab> kRules<Grab>{
    .fields = fields_of<Grab, kGrab>(),
    .check = [](const Grab& g, const Families&) { timeout(g.timeout_ms); },
};

// activity
constexpr json::Field<Activity> kActivityFields[] = {json::field<&Activity::after>("after", dflt, skip_empty),
                                                     json::field<&Activity::timeout_ms>("timeout_ms", dflt)};
constexpr auto kActivity = record<Activity>("struct variant SessionCommand::Activity", kActivityFields);
constexpr Example kActivityExamples[] = {
    {19, [] { return V{{"op", "activity"}, {"after", 12}, {"timeout_ms", 20000}}; }}};
template <>
constexpr Rules<Activity> kRules<Activity>{
    .fields = fields_of<Activity, kActivity>(),
    .check =
        [](const Activity& a, const Families&) {
          // Zero passes here, unlike in the shared timeout check: such a request asks for the
          // records as they stand. The upper end of 25000 is below the shared 60000.
          if (a.timeout_ms > 25000) refuse("activity timeout must be 0..25000 milliseconds");
        },
    .examples = kActivityExamples,
};

// features, xml, read_memory, write_memory
constexpr Example kFeaturesExamples[] = {{5, [] { return V{{"op", "features"}}; }}};
template <>
constexpr Rules<Features> kRules<Features>{.examples = kFeaturesExamples};
constexpr Example kXmlExamples[] = {{13, [] { return V{{"op", "xml"}}; }}};
template <>
constexpr Rules<Xml> kRules<Xml>{.examples = kXmlExamples};

constexpr json::Field<ReadMemory> kReadMemoryFields[] = {json::field<&ReadMemory::address>("address"),
                                                         json::field<&ReadMemory::length, UsizeCodec>("length")};
constexpr auto kReadMemory = record<ReadMemory>("struct variant SessionCommand::ReadMemory", kReadMemoryFields);
constexpr Example kReadMemoryExamples[] = {
    {14, [] { return V{{"op", "read_memory"}, {"address", 256}, {"length", 4}}; }}};
// The length comes from the request, and the check bounds it before anything is read: at most
// 65536 bytes, in a range that does not run past the top of the address space.
template <>
constexpr Rules<ReadMemory> kRules<ReadMemory>{
    .fields = fields_of<ReadMemory, kReadMemory>(),
    .check = [](const ReadMemory& r, const Families&) { memory_range(r.address, r.length); },
    .examples = kReadMemoryExamples,
};
constexpr json::Field<WriteMemory> kWriteMemoryFields[] = {json::field<&WriteMemory::address>("address"),
                                                           json::field<&WriteMemory::data>("data")};
constexpr auto kWriteMemory = record<WriteMemory>("struct variant SessionCommand::WriteMemory", kWriteMemoryFields);
constexpr Example kWriteMemoryExamples[] = {
    {15, [] { return V{{"op", "write_memory"}, {"address", 256}, {"data", V::array({0, 0, 2, 128})}}; }}};
// The length of the range is the number of bytes given, so empty data is refused as a length of 0.
// The example's label reads "Write 4 bytes at 0x100", since the address 256 is shown in
// hexadecimal.
template <>
constexpr Rules<WriteMemory> kRules<WriteMemory>{
    .fields = fields_of<WriteMemory, kWriteMemory>(),
    .check = [](const WriteMemory& w, const Families&) { memory_range(w.address, w.data.size()); },
    .label =
        [](const WriteMemory& w) {
          return label<WriteMemory>(fmt::format("Write {} bytes at 0x{:x}", w.data.size(), w.address));
        },
    .examples = kWriteMemoryExamples,
};

// forward, stop_forward, stop_forward_if
constexpr json::Field<Forward> kForwardFields[] = {
    json::field<&Forward::output>("output"), json::field<&Forward::codec>("codec"),
    json::field<&Forward::encoder>("encoder"), json::field<&Forward::fps, FpsCodec>("fps"),
    json::field<&Forward::bitrate>("bitrate"), json::field<&Forward::storage, StorageCodec>("storage", dflt),
    json::field<&Forward::max_file_bytes>("max_file_bytes", dflt),
    json::field<&Forward::destination>("destination", dflt, skip_empty),
    json::field<&Forward::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
    json::field<&Forward::context, TagsCodec>("context", dflt, skip_empty),
    json::field<&Forward::duration_ms>("duration_ms", dflt, skip_empty),
    json::field<&Forward::allow_visible_secret>("allow_visible_secret", dflt, skip_empty)};
// The five fields in front, from output to bitrate, are required. The rest may be absent and keep
// what the record starts with.
constexpr auto kForward = record<Forward>("struct variant SessionCommand::Forward", kForwardFields);
constexpr Example kForwardExamples[] = {
    {26, [] {
       return V{{"op", "forward"},          {"output", "rtsp://127.0.0.1:8554/camera"},
                {"codec", "h264"},          {"encoder", "auto"},
                {"fps", 30},                {"bitrate", "4M"},
                {"storage", default_policy()}, {"max_file_bytes", 536870912}};
     }},
    {27, [] {
       // The file limit is worked out for the same hour and bit rate that duration_ms and bitrate
       // give, so the three have to change together if one does.
       return V{{"op", "forward"},
                {"output", "video/run-{seq}.mkv"},
                {"codec", "h264"},
                {"encoder", "auto"},
                {"fps", 30},
                {"bitrate", "4M"},
                {"storage", default_policy()},
                {"max_file_bytes", hour_file_bytes("4M")},
                {"on_exists", "number"},
                {"duration_ms", 3600000}};
     }},
};
template <>
constexpr Rules<Forward> kRules<Forward>{
    .fields = fields_of<Forward, kForward>(),
    .check =
        [](const Forward& f, const Families&) {
          // The upper end is ten years of 365.25 days: 315,576,000,000 ms. An absent duration
          // passes and sets no end; 0 is refused.
          if (f.duration_ms && (*f.duration_ms < 1 || *f.duration_ms > 315576000000ull)) {
            refuse("recording duration must be 1 ms to 10 years");
          }
          // The names are checked for a count of 1, because a recording is one output and not a
          // series of frames.
          naming::validate_request(f.output, 1, f.on_exists == naming::OnExists::number, f.context);
          // The remaining rules belong to the forwarding module, so the fields are copied into its
          // settings and validated there. A field added to Forward that those rules concern must
          // be copied here too, or it goes unchecked. on_exists, context and duration_ms are not
          // copied: the lines above have dealt with them.
          media::ForwardSettings config;
          config.output = f.output;
          config.codec = f.codec;
          config.encoder = f.encoder;
          config.fps = f.fps;
          config.bitrate = f.bitrate;
          config.storage = f.storage;
          config.max_file_bytes = f.max_file_bytes;
          config.destination = f.destination;
          config.allow_visible_secret = f.allow_visible_secret;
          config.validate();
        },
    .label =
        [](const Forward& f) {
          // The duration appears in the label only when one is set, with its leading space inside
          // the text so that no double space is left without it.
          std::string duration = f.duration_ms ? " for " + scheduling::format_duration(*f.duration_ms) : std::string();
          // The verb depends on the output: a plain path or a file address reads "Record", and a
          // streaming address reads "Forward".
          return label<Forward>(fmt::format("{} {}{} → {}", records_as_file(f.output) ? "Record" : "Forward", f.codec,
                                            duration, target_text(f.destination, f.output)));
        },
    .impact = [](const Forward& f) { return OperationImpact{.forwards = true, .forward_ms = f.duration_ms}; },
    .output = [](const Forward& f) { return &f.output; },
    .examples = kForwardExamples,
};
constexpr Example kStopForwardExamples[] = {{28, [] { return V{{"op", "stop_forward"}}; }}};
template <>
constexpr Rules<StopForward> kRules<StopForward>{
    .label = [](const StopForward&) { return label<StopForward>("Stop forwarding / recording"); },
    .examples = kStopForwardExamples,
};
constexpr json::Field<StopForwardIf> kStopForwardIfFields[] = {
    json::field<&StopForwardIf::forwarding_id>("forwarding_id")};
constexpr auto kStopForwardIf = record<StopForwardIf>("struct variant SessionCommand::StopForwardIf", kStopForwardIfFields);
constexpr Example kStopForwardIfExamples[] = {
    {29, [] { return V{{"op", "stop_forward_if"}, {"forwarding_id", std::string(kExampleToken)}}; }}};
// Acts only on the forwarding the caller knows by ID. It is recorded as StopForward, so the
// activity list shows both ways of stopping as the same operation.
template <>
constexpr Rules<StopForwardIf> kRules<StopForwardIf>{
    .fields = fields_of<StopForwardIf, kStopForwardIf>(),
    .check =
        [](const StopForwardIf& s, const Families&) {
          // The form is tested here; whether it is the ID of the running forwarding is decided
          // where that forwarding is known.
          if (!valid_forwarding_id(s.forwarding_id)) refuse("forwarding ID must be 32 lowercase hexadecimal characters");
        },
    .label = [](const StopForwardIf&) { return label<StopForward>("Stop forwarding / recording"); },
    .examples = kStopForwardIfExamples,
};

// The dataset operations: their fields and checks are the dataset store's.
constexpr json::Field<dataset::Open> kDatasetOpenFields[] = {
    json::field<&dataset::Open::path>("path"), json::field<&dataset::Open::mode, WordCodec<OpenMode>>("mode", dflt),
    json::field<&dataset::Open::max_bytes>("max_bytes", dflt, skip_empty)};
constexpr auto kDatasetOpen = record<dataset::Open>("struct variant SessionCommand::DatasetOpen", kDatasetOpenFields);
constexpr Example kDatasetOpenExamples[] = {{36, [] { return V{{"op", "dataset_open"}, {"path", "/data/plant.duckdb"}}; }}};
// The label shows only the last part of the path: "Open dataset plant.duckdb" for the example.
template <>
constexpr Rules<DatasetOpen> kRules<DatasetOpen>{
    .fields = fields_of<DatasetOpen, kDatasetOpen>(),
    .check = [](const DatasetOpen& d, const Families&) { dataset::validate_command(d); },
    .label = [](const DatasetOpen& d) { return label<DatasetOpen>("Open dataset " + display_name(d.path)); },
    .examples = kDatasetOpenExamples,
};

constexpr Example kDatasetCloseExamples[] = {{37, [] { return V{{"op", "dataset_close"}}; }}};
template <>
constexpr Rules<DatasetClose> kRules<DatasetClose>{
    .label = [](const DatasetClose&) { return label<DatasetClose>("Close dataset"); },
    .examples = kDatasetCloseExamples,
};
constexpr Example kDatasetStatusExamples[] = {{38, [] { return V{{"op", "dataset_status"}}; }}};
template <>
constexpr Rules<DatasetStatus> kRules<DatasetStatus>{.examples = kDatasetStatusExamples};

constexpr json::Field<dataset::Note> kDatasetNoteFields[] = {
    json::field<&dataset::Note::text>("text"),
    json::field<&dataset::Note::context, TagsCodec>("context", dflt, skip_empty),
    json::field<&dataset::Note::camera>("camera", dflt, skip_empty)};
constexpr auto kDatasetNote = record<dataset::Note>("struct variant SessionCommand::DatasetNote", kDatasetNoteFields);
constexpr Example kDatasetNoteExamples[] = {{39, [] {
                                               return V{{"context", {{"line", "L1"}}},
                                                        {"op", "dataset_note"},
                                                        {"text", "shift B start"}};
                                             }}};
// The label leaves out the note's text, so what someone wrote does not appear in the activity
// list.
template <>
constexpr Rules<DatasetNote> kRules<DatasetNote>{
    .fields = fields_of<DatasetNote, kDatasetNote>(),
    .check = [](const DatasetNote& d, const Families&) { dataset::validate_command(d); },
    .label = [](const DatasetNote&) { return label<DatasetNote>("Add dataset note"); },
    .examples = kDatasetNoteExamples,
};

constexpr json::Field<dataset::Query> kDatasetQueryFields[] = {
    json::field<&dataset::Query::sql>("sql"), json::field<&dataset::Query::limit>("limit", dflt),
    json::field<&dataset::Query::timeout_ms>("timeout_ms", dflt)};
constexpr auto kDatasetQuery = record<dataset::Query>("struct variant SessionCommand::DatasetQuery", kDatasetQueryFields);
constexpr Example kDatasetQueryExamples[] = {
    {40, [] { return V{{"op", "dataset_query"}, {"sql", std::string(kCountQuery)}}; }}};
// The deadline follows the query's own timeout through query_deadline, so a slow query can report
// its time-out before the client stops waiting.
template <>
constexpr Rules<DatasetQuery> kRules<DatasetQuery>{
    .fields = fields_of<DatasetQuery, kDatasetQuery>(),
    .check = [](const DatasetQuery& d, const Families&) { dataset::validate_command(d); },
    .deadline = [](const DatasetQuery& d) { return query_deadline(d.timeout_ms); },
    .examples = kDatasetQueryExamples,
};

constexpr json::Field<dataset::Export> kDatasetExportFields[] = {
    json::field<&dataset::Export::output>("output"),
    json::field<&dataset::Export::formats, json::ListOf<WordCodec<ExportFormat>>>("formats", dflt),
    json::field<&dataset::Export::tables>("tables", dflt),
    json::field<&dataset::Export::since_ms>("since_ms", dflt, skip_empty),
    json::field<&dataset::Export::until_ms>("until_ms", dflt, skip_empty),
    json::field<&dataset::Export::storage, StorageCodec>("storage", dflt),
    json::field<&dataset::Export::media, WordCodec<MediaExport>>("media", dflt, skip_empty),
    json::field<&dataset::Export::group_by>("group_by", dflt, skip_empty)};
// Both word lists are read through WordCodec, so the enumerators of ExportFormat and MediaExport
// must stay in the order of their words.
constexpr auto kDatasetExport =
    record<dataset::Export>("struct variant SessionCommand::DatasetExport", kDatasetExportFields);
constexpr Example kDatasetExportExamples[] = {
    {41, [] { return V{{"formats", V::array({"csv"})}, {"op", "dataset_export"}, {"output", "/data/export-1"}}; }},
    {42, [] {
       return V{{"formats", V::array({"csv"})}, {"group_by", "part"},
                {"media", "images"},             {"op", "dataset_export"},
                {"output", "/data/export-images"}};
     }},
};
// The client waits ten minutes whatever the export holds, because this form has no timeout field
// to derive a deadline from; dataset_export_if has one.
template <>
constexpr Rules<DatasetExport> kRules<DatasetExport>{
    .fields = fields_of<DatasetExport, kDatasetExport>(),
    .check = [](const DatasetExport& d, const Families&) { dataset::validate_command(d); },
    .deadline = [](const DatasetExport&) -> std::uint64_t { return 600000; },
    .label = [](const DatasetExport& d) { return label<DatasetExport>("Export dataset → " + display_name(d.output)); },
    .output = [](const DatasetExport& d) { return &d.output; },
    .examples = kDatasetExportExamples,
};

constexpr json::Field<dataset::OpenIf> kDatasetOpenIfFields[] = {
    json::field<&dataset::OpenIf::expected_slot_id>("expected_slot_id", dflt, always),
    json::field<&dataset::OpenIf::path>("path"),
    json::field<&dataset::OpenIf::mode, WordCodec<OpenMode>>("mode", dflt),
    json::field<&dataset::OpenIf::max_bytes>("max_bytes", dflt, skip_empty)};
// expected_slot_id is written even when none, so the null in the document states the expectation
// openly. An absent key reads as none as well.
constexpr auto kDatasetOpenIf =
    record<dataset::OpenIf>("struct variant SessionCommand::DatasetOpenIf", kDatasetOpenIfFields);
constexpr Example kDatasetOpenIfExamples[] = {{43, [] {
                                                 return V{{"expected_slot_id", nullptr},
                                                          {"op", "dataset_open_if"},
                                                          {"path", "/data/plant.duckdb"}};
                                               }}};
// Recorded as DatasetOpen with the same text, so the guarded form cannot be told apart in the
// activity list. The other guarded dataset rows that have a label do likewise.
template <>
constexpr Rules<DatasetOpenIf> kRules<DatasetOpenIf>{
    .fields = fields_of<DatasetOpenIf, kDatasetOpenIf>(),
    .check = [](const DatasetOpenIf& d, const Families&) { dataset::validate_command(d); },
    .label = [](const DatasetOpenIf& d) { return label<DatasetOpen>("Open dataset " + display_name(d.path)); },
    .examples = kDatasetOpenIfExamples,
};

constexpr json::Field<dataset::CloseIf> kDatasetCloseIfFields[] = {json::field<&dataset::CloseIf::slot_id>("slot_id")};
constexpr auto kDatasetCloseIf =
    record<dataset::CloseIf>("struct variant SessionCommand::DatasetCloseIf", kDatasetCloseIfFields);
constexpr Example kDatasetCloseIfExamples[] = {
    {44, [] { return V{{"op", "dataset_close_if"}, {"slot_id", std::string(kExampleToken)}}; }}};
// The slot ID says which dataset the caller means to close. Its form is left to the dataset
// store's validation.
template <>
constexpr Rules<DatasetCloseIf> kRules<DatasetCloseIf>{
    .fields = fields_of<DatasetCloseIf, kDatasetCloseIf>(),
    .check = [](const DatasetCloseIf& d, const Families&) { dataset::validate_command(d); },
    .label = [](const DatasetCloseIf&) { return label<DatasetClose>("Close dataset"); },
    .examples = kDatasetCloseIfExamples,
};

constexpr json::Field<dataset::NoteIf> kDatasetNoteIfFields[] = {
    json::field<&dataset::NoteIf::slot_id>("slot_id"), json::field<&dataset::NoteIf::text>("text"),
    json::field<&dataset::NoteIf::context, TagsCodec>("context", dflt, skip_empty),
    json::field<&dataset::NoteIf::camera>("camera", dflt, skip_empty)};
constexpr auto kDatasetNoteIf =
    record<dataset::NoteIf>("struct variant SessionCommand::DatasetNoteIf", kDatasetNoteIfFields);
constexpr Example kDatasetNoteIfExamples[] = {{45, [] {
                                                 return V{{"op", "dataset_note_if"},
                                                          {"slot_id", std::string(kExampleToken)},
                                                          {"text", "shift B start"}};
                                               }}};
template <>
constexpr Rules<DatasetNoteIf> kRules<DatasetNoteIf>{
    .fields = fields_of<DatasetNoteIf, kDatasetNoteIf>(),
    .check = [](const DatasetNoteIf& d, const Families&) { dataset::validate_command(d); },
    .label = [](const DatasetNoteIf&) { return label<DatasetNote>("Add dataset note"); },
    .examples = kDatasetNoteIfExamples,
};

// dataset_query_if and dataset_model_query_if share their fields.
constexpr json::Field<dataset::QueryIf> kDatasetQueryIfFields[] = {
    json::field<&dataset::QueryIf::slot_id>("slot_id"), json::field<&dataset::QueryIf::sql>("sql"),
    json::field<&dataset::QueryIf::limit>("limit", dflt), json::field<&dataset::QueryIf::timeout_ms>("timeout_ms", dflt),
    json::field<&dataset::QueryIf::max_result_bytes>("max_result_bytes")};
constexpr auto kDatasetQueryIf =
    record<dataset::QueryIf>("struct variant SessionCommand::DatasetQueryIf", kDatasetQueryIfFields);
// Uses the field table of dataset_query_if under its own name, so a refusal names the operation
// that was sent. A field added to that table reaches both operations.
constexpr auto kDatasetModelQueryIf =
    record<dataset::QueryIf>("struct variant SessionCommand::DatasetModelQueryIf", kDatasetQueryIfFields);
// Takes the operation's word because the two query examples differ in nothing else.
V query_if_example(const char* op) {
  return V{{"max_result_bytes", 16384}, {"op", op}, {"slot_id", std::string(kExampleToken)}, {"sql", std::string(kCountQuery)}};
}
constexpr Example kDatasetQueryIfExamples[] = {{46, [] { return query_if_example("dataset_query_if"); }}};
template <>
constexpr Rules<DatasetQueryIf> kRules<DatasetQueryIf>{
    .fields = fields_of<DatasetQueryIf, kDatasetQueryIf>(),
    .check = [](const DatasetQueryIf& d, const Families&) { dataset::validate_command(d); },
    .deadline = [](const DatasetQueryIf& d) { return query_deadline(d.timeout_ms); },
    .examples = kDatasetQueryIfExamples,
};
constexpr Example kDatasetModelQueryIfExamples[] = {{47, [] { return query_if_example("dataset_model_query_if"); }}};
// A separate row for the same fields, because the vocabulary needs a distinct type, and so a
// distinct index, for each operation. The deadline rule has to be kept equal to that of
// dataset_query_if by hand.
template <>
constexpr Rules<DatasetModelQueryIf> kRules<DatasetModelQueryIf>{
    .fields = fields_of<DatasetModelQueryIf, kDatasetModelQueryIf>(),
    .check = [](const DatasetModelQueryIf& d, const Families&) { dataset::validate_command(d); },
    .deadline = [](const DatasetModelQueryIf& d) { return query_deadline(d.timeout_ms); },
    .examples = kDatasetModelQueryIfExamples,
};

constexpr json::Field<dataset::ExportIf> kDatasetExportIfFields[] = {
    json::field<&dataset::ExportIf::slot_id>("slot_id"), json::field<&dataset::ExportIf::output>("output"),
    json::field<&dataset::ExportIf::approved_root>("approved_root", dflt, skip_empty),
    json::field<&dataset::ExportIf::formats, json::ListOf<WordCodec<ExportFormat>>>("formats", dflt),
    json::field<&dataset::ExportIf::tables>("tables", dflt),
    json::field<&dataset::ExportIf::since_ms>("since_ms", dflt, skip_empty),
    json::field<&dataset::ExportIf::until_ms>("until_ms", dflt, skip_empty),
    json::field<&dataset::ExportIf::storage, StorageCodec>("storage", dflt),
    json::field<&dataset::ExportIf::max_bytes>("max_bytes"), json::field<&dataset::ExportIf::timeout_ms>("timeout_ms")};
// max_bytes and timeout_ms are not defaulted, unlike storage, because the row computes its impact
// and its deadline from them.
constexpr auto kDatasetExportIf =
    record<dataset::ExportIf>("struct variant SessionCommand::DatasetExportIf", kDatasetExportIfFields);
constexpr Example kDatasetExportIfExamples[] = {{48, [] {
                                                   return V{{"formats", V::array({"csv"})},
                                                            {"max_bytes", 1048576},
                                                            {"op", "dataset_export_if"},
                                                            {"output", "/data/export-2"},
                                                            {"slot_id", std::string(kExampleToken)},
                                                            {"timeout_ms", 30000}};
                                                 }}};
// The deadline is the export's own timeout plus ten seconds, so the example's 30000 gives 40000.
// The data counted is twice max_bytes: 1048576 in the example counts as 2097152.
template <>
constexpr Rules<DatasetExportIf> kRules<DatasetExportIf>{
    .fields = fields_of<DatasetExportIf, kDatasetExportIf>(),
    .check = [](const DatasetExportIf& d, const Families&) { dataset::validate_command(d); },
    .deadline = [](const DatasetExportIf& d) { return add(d.timeout_ms, 10000); },
    .label =
        [](const DatasetExportIf& d) { return label<DatasetExport>("Export dataset → " + display_name(d.output)); },
    .impact = [](const DatasetExportIf& d) {
          // The export and its staged copy.
          return OperationImpact{.wall_ms = d.timeout_ms, .data_bytes = mul(2, d.max_bytes)};
        },
    .output = [](const DatasetExportIf& d) { return &d.output; },
    .examples = kDatasetExportIfExamples,
};

constexpr json::Field<dataset::SetAuto> kDatasetSetAutoFields[] = {json::field<&dataset::SetAuto::enabled>("enabled")};
constexpr auto kDatasetSetAuto =
    record<dataset::SetAuto>("struct variant SessionCommand::DatasetSetAuto", kDatasetSetAutoFields);
// Has neither a check nor examples: a boolean has no invalid value, and the published list shows
// nothing for this operation.
template <>
constexpr Rules<DatasetSetAuto> kRules<DatasetSetAuto>{
    .fields = fields_of<DatasetSetAuto, kDatasetSetAuto>(),
    .label =
        [](const DatasetSetAuto& d) {
          return label<DatasetSetAuto>(d.enabled ? "Catalog captures automatically"
                                                 : "Stop cataloging captures automatically");
        },
};

// ---- the rows with their records' types erased ----------------------------------------------

template <class T>
constexpr OpRow erase() {
  // A constexpr reference, so the lambdas below can use it without capturing it. That keeps them
  // convertible to plain function pointers and lets if constexpr test which parts the row has.
  constexpr const Rules<T>& r = kRules<T>;
  // These four assertions turn a forgotten part of a row into a compile error. Without this one,
  // an operation with fields but no table would pass for fieldless, and its members would not be
  // read.
  static_assert(std::is_empty_v<T> || r.fields.read_object != nullptr, "an operation with fields needs its field table");
  static_assert(T::traits.output == Output::none || r.output != nullptr, "an operation that writes names its output");
  static_assert(!r.changes_settings || r.impact != nullptr, "an operation that changes settings counts them");
  // The session finds a named camera through this pointer, so a row whose scope promises one must
  // provide the function that returns it.
  static_assert(T::traits.scope != Scope::named_camera || r.camera != nullptr, "an operation that names its camera says where");
  return OpRow{
      .traits = T::traits,
      .fieldless = r.fields.read_object == nullptr,
      .check =
          [](const Fields& f, const Families& families) {
            // std::get throws when the variant holds another operation, so a row must be used with
            // the fields of its own operation. A row without a check accepts everything.
            if constexpr (r.check != nullptr) r.check(std::get<T>(f), families);
          },
      .deadline =
          [](const Fields& f) -> std::uint64_t {
            if constexpr (r.deadline != nullptr) {
              return r.deadline(std::get<T>(f));
            } else {
              // Rows that set no deadline share this one value, so changing it changes how long a
              // client waits for all of them.
              return kDefaultDeadlineMs;
            }
          },
      .label =
          [](const Fields& f) -> std::optional<OperationLabel> {
            if constexpr (r.label != nullptr) {
              return r.label(std::get<T>(f));
            } else {
              // None tells the caller that the row gives no label, which differs from a label with
              // empty text.
              return std::nullopt;
            }
          },
      .output =
          [](const Fields& f) -> const std::string* {
            // The pointer leads into the fields passed in, so it must not outlive them. Null means
            // that the operation writes no output.
            if constexpr (r.output != nullptr) {
              return r.output(std::get<T>(f));
            } else {
              return nullptr;
            }
          },
      .camera =
          [](const Fields& f) -> const std::string* {
            if constexpr (r.camera != nullptr) {
              return r.camera(std::get<T>(f));
            } else {
              return nullptr;
            }
          },
      .schema =
          [] {
            // Starts from the schema of the field table, or for a fieldless row from an object
            // that allows no properties, and then adds "op" to either.
            V schema = V::object();
            if constexpr (r.fields.schema != nullptr) {
              schema = r.fields.schema();
            } else {
              schema["type"] = "object";
              schema["properties"] = V::object();
              schema["additionalProperties"] = false;
            }
            // The word is given as a constant, so a document fits the schema of exactly the
            // operation it names. "op" is not in the field table and has to be added here.
            schema["properties"]["op"] = V{{"const", std::string(T::traits.word)}};
            // A new list is built with "op" in front, and the names from the field table follow in
            // their order. A table without required fields has no such list, hence the test.
            V required = V::array({"op"});
            if (schema.contains("required")) {
              for (const auto& name : schema["required"]) required.push_back(name);
            }
            schema["required"] = std::move(required);
            return schema;
          },
      .examples = r.examples,
  };
}

template <class T>
constexpr RowForms erase_forms() {
  constexpr const Rules<T>& r = kRules<T>;
  // A fieldless row gets four functions that touch no members. The order in the braces is that of
  // RowForms: read from an object, read from an array, write, add to a document value.
  if constexpr (r.fields.read_object == nullptr) {
    return RowForms{
        [](const json::ObjectIn&, Fields& out) {
          // Places an empty record of this operation in the variant. The false result tells the
          // caller that no field table has looked at the members.
          out.emplace<T>();
          return false;
        },
        [](const json::ArrayIn&, Fields& out) {
          out.emplace<T>();
          return false;
        },
        [](json::Writer&, const Fields&) {},
        [](V&, const Fields&) {},
    };
  } else {
    return RowForms{
        [](const json::ObjectIn& obj, Fields& out) {
          // emplace replaces whatever the variant held with a fresh record, and the table fills
          // that record in place. Values of an earlier read cannot show through, but if the read
          // throws, the variant is left with the partly filled record.
          r.fields.read_object(obj, out.emplace<T>());
          return true;
        },
        [](const json::ArrayIn& a, Fields& out) {
          r.fields.read_array(a, out.emplace<T>());
          return true;
        },
        [](json::Writer& w, const Fields& f) { r.fields.write(w, std::get<T>(f)); },
        [](V& out, const Fields& f) { r.fields.value(out, std::get<T>(f)); },
    };
  }
}

// The pointer only lets the compiler deduce the list of alternatives. The rows come out in the
// variant's order, which is what makes an operation's index valid in this array, and each type in
// the variant gets a row without being listed again.
template <class... Ts>
constexpr std::array<OpRow, sizeof...(Ts)> all_rows(const std::variant<Ts...>*) {
  return {erase<Ts>()...};
}
template <class... Ts>
constexpr std::array<RowForms, sizeof...(Ts)> all_forms(const std::variant<Ts...>*) {
  return {erase_forms<Ts>()...};
}

// What limits read of a row, with its record's type erased.
struct RowImpact {
  // Kept beside OpRow in an array of its own; the same operation index is used for both.
  OperationImpact (*impact)(const Fields&);
  bool changes_settings;
};
// A row without an impact function yields a default OperationImpact, so a caller need not test
// whether there is one.
template <class T>
constexpr RowImpact erase_impact() {
  constexpr const Rules<T>& r = kRules<T>;
  return {[](const Fields& f) -> OperationImpact {
            if constexpr (r.impact != nullptr) {
              return r.impact(std::get<T>(f));
            } else {
              return {};
            }
          },
          r.changes_settings};
}
template <class... Ts>
constexpr std::array<RowImpact, sizeof...(Ts)> all_impacts(const std::variant<Ts...>*) {
  return {erase_impact<Ts>()...};
}

// Built at compile time, and this is where the assertions of erase are checked for every
// operation. All three arrays are deduced from the same variant, so their indexes agree.
constexpr auto kRows = all_rows(static_cast<const Fields*>(nullptr));
constexpr auto kImpacts = all_impacts(static_cast<const Fields*>(nullptr));
constexpr auto kForms = all_forms(static_cast<const Fields*>(nullptr));

}  // namespace

std::span<const OpRow> rows() { return kRows; }
// The index is not tested, so op must come from the vocabulary, as op_of and a command's own index
// do.
const OpRow& row_of(Op op) { return kRows[static_cast<std::size_t>(op)]; }
std::span<const RowForms> row_forms() { return kForms; }

// Both the function and the fields come from the same command, which satisfies the demand that a
// row gets its own operation's fields.
OperationImpact impact_of(const SessionCommand& command) {
  return kImpacts[command.op_index()].impact(command.fields());
}
bool changes_settings(const SessionCommand& command) { return kImpacts[command.op_index()].changes_settings; }

json::WordSet words_of(FrameFormat) { return {kFrameFormats, "enum FrameFormat"}; }

// Collects pointers to the examples of all rows, sorts them by place and only then builds the
// documents, so sorting moves pointers and not JSON. Operations without examples add nothing.
json::Value request_examples() {
  std::vector<const Example*> all;
  for (const OpRow& row : kRows) {
    for (const Example& e : row.examples) all.push_back(&e);
  }
  // std::sort does not keep the order of equal elements, so two examples with the same place could
  // change places between builds. The places in use run from 1 to 51, and a new example needs one
  // of its own.
  std::sort(all.begin(), all.end(), [](const Example* a, const Example* b) { return a->place < b->place; });
  V out = V::array();
  for (const Example* e : all) out.push_back(e->document());
  return out;
}

// ---- checks shared with other subsystems ---------------------------------------------------

void validate_feature_name(std::string_view name) {
  // Emptiness needs its own test, because any_code_point finds nothing in empty text. The text is
  // judged by characters, so a no-break space inside a name is refused like an ordinary one.
  if (name.empty() ||
      any_code_point(name, [](char32_t c) { return is_space(c) || is_control(c) || c == U'='; })) {
    refuse("feature name must be nonempty and contain no whitespace, control characters or '='");
  }
}

// Runs in two parts: first it refuses an address that already carries credentials, then it decides
// whether this kind of camera can take a sign-in. The order matters, because a caller who gave
// both must hear about the credentials in the address first.
void validate_sign_in_address(const camera::SourceFamilies& families, std::string_view camera) {
  constexpr std::string_view kCredentials = "leave the user name and password out of the address when signing in";
  constexpr std::string_view kUnsupported = "sign-in is supported for rtsp://, rtsps:// and onvif: cameras";
  bool signed_in = false;
  try {
    // Only the presence of a user part is kept. When the split throws, signed_in stays false and
    // the search for '@' below still applies.
    signed_in = logins::split_userinfo(camera).second.has_value();
  } catch (const Error&) {
    // An address the split cannot read is judged by the rules below.
  }
  if (signed_in) refuse(kCredentials);
  if (auto scheme = camera.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = camera.substr(scheme + 3);
    // The authority ends at the first '/', '?' or '#', so an '@' later in a path or a query does
    // not count as credentials. With none of these, find_first_of gives npos and the whole rest is
    // taken.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) refuse(kCredentials);
  }
  // Families that declare they take no sign-in are refused before the address is tried as a login
  // key.
  if (families.describe(camera, {}).takes_no_sign_in) refuse(kUnsupported);
  // An address from which a login key can be made is accepted at once; the lines after it deal
  // with those that give none.
  if (logins::try_key(camera)) return;
  // Text with neither a scheme nor a slash of either kind may be a camera's name rather than an
  // address, so it passes here. Anything left is an address or a path that no sign-in applies to.
  if (camera.find("://") == std::string_view::npos && camera.find_first_of("/\\") == std::string_view::npos) return;
  refuse(kUnsupported);
}

std::uint64_t frame_bytes() {
  // Falls back to 16777216 bytes, which is 16 MiB. The range runs from 4 KiB to 256 MiB, and the
  // value must be a multiple of 64: 4096 passes, while 4100 leaves a remainder of 4 and is
  // refused. The message names the variable so that the user knows what to correct.
  std::uint64_t v = positive_env("RUDIVEDAVA_FRAME_BYTES", 16777216);
  if (v < 4096 || v > 268435456 || v % 64 != 0) {
    refuse("RUDIVEDAVA_FRAME_BYTES must be 4096..268435456, aligned to 64 bytes");
  }
  return v;
}

// Kept apart from the count's check because a capture needs this refusal before all others and the
// one for the count after them.
void check_standard_output_destination(const std::optional<std::string>& destination) {
  if (destination) refuse("stdout output cannot use a destination");
}

// Complete by itself for callers that have not run the destination check before; repeating it
// costs one test.
void check_standard_output(std::uint32_t count, const std::optional<std::string>& destination) {
  check_standard_output_destination(destination);
  if (count != 1) refuse("stdout supports one frame only");
}

// Meant for captures carried out in another process, where standard output would not be the
// caller's own.
void refuse_standard_output_elsewhere(const SessionCommand& command) {
  if (command.writes_stdout()) refuse("remote captures require an output file");
}

// Returns the parsed selector only if it was made from exactly this text. A camera that was
// changed after the check gives null, so a stale result is not used. The pointer belongs to the
// shared selector and stays valid while something holds that.
const camera::CheckedSelector* CheckedCamera::of(std::string_view camera) const {
  return selector && selector->text() == camera ? selector.get() : nullptr;
}

// Runs the check of the command's own row on its own fields; a refusal leaves as an Error.
void SessionCommand::validate(const camera::SourceFamilies& families) const { row().check(fields_, families); }

// Turns the exceptions of the checks into a returned error, so a caller gets either a checked
// command or the first refusal. Exceptions of other types pass through.
Result<CheckedCommand> CheckedCommand::check(SessionCommand command, const camera::SourceFamilies& families) {
  try {
    // A connect keeps its camera's shape check (the row's first), so that
    // the session validates the camera from its parsed form.
    if (command.is<Connect>() && !camera_checked(command.as<Connect>())) {
      // Works on a copy of the record, stores the parsed selector in it and makes a new command
      // from it. The selector is parsed from the copy's own camera text, so CheckedCamera::of will
      // match it.
      Connect connect = command.as<Connect>();
      connect.checked_camera.selector =
          std::make_shared<const camera::CheckedSelector>(camera::check_selector_shape(families, connect.camera));
      command = SessionCommand(std::move(connect));
    }
    // Runs the remaining checks. For a connect the row now finds the camera already checked and
    // goes on with the timeout, so the order of refusals is the same as without the stored
    // selector.
    command.validate(families);
  } catch (const Error& e) {
    return unexpected(e);
  }
  return CheckedCommand(std::move(command));
}

}  // namespace rudivedava::session
