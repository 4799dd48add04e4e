/*
 * Turns JSON into session commands and back, driven by constant tables indexed by operation
 * number. Reading starts in decode, which finds the operation word in kWords, takes the matching
 * entry of kEntries and lets its reader fill one struct through that struct's record table.
 * Writing goes through the same entry, so the two directions share one list of fields. The codecs
 * near the top convert the members that need their own rules, for example a null that means none.
 * The Op enum, kWords and kEntries must keep the same order, because the position is the only link
 * between them.
 */
#include "session/protocol/command.hpp"

#include <cmath>

#include <fmt/format.h>

#include "context/record.hpp"
#include "json/fields.hpp"
#include "sys/fd.hpp"

namespace rudivedava::session {

namespace {

// Indexed by the numeric value of Op, so a word's position is its meaning: "connect" stands at 3
// because Op::connect is 3. Swapping two words compiles and makes each name the other's operation,
// and a word left out at the end leaves an empty view in the last slot.
constexpr std::string_view kWords[kOpCount] = {
    "discover", "network_scan", "optimize_network", "connect", "select", "disconnect",
    "get", "set", "set_many", "execute", "start", "stop", "undo", "redo", "replay_camera_change",
    "read_setup", "setup_diff", "apply_setup", "auto", "manual", "capture", "schedule", "jobs",
    "cancel_job", "status", "frame", "grab", "activity", "features", "xml", "read_memory",
    "write_memory", "forward", "stop_forward", "stop_forward_if", "dataset_open",
    "dataset_close", "dataset_status", "dataset_note", "dataset_query", "dataset_export",
    "dataset_open_if", "dataset_close_if", "dataset_note_if", "dataset_query_if",
    "dataset_model_query_if", "dataset_export_if",
};

// In the order of the FrameFormat enumerators, since WordCodec casts between position and
// enumerator: "png" is at 2 and FrameFormat::png is 2.
constexpr std::string_view kFrameFormats[] = {"auto", "jpeg", "png"};

// ---- codecs the vocabulary needs beyond the deduced ones -------------------------------

// The JSON kind of a value without the value itself: what a refusal inside
// a sign-in may say.
std::string kind_only(const json::Value& v) {
  // Signed and unsigned numbers give the same answer, so 5 and -5 are both "integer". A null lands
  // in the default case and is called "unit value".
  switch (v.type()) {
    case json::Value::value_t::boolean: return "boolean";
    case json::Value::value_t::number_unsigned:
    case json::Value::value_t::number_integer: return "integer";
    case json::Value::value_t::number_float: return "floating point";
    case json::Value::value_t::string: return "string";
    case json::Value::value_t::array: return "sequence";
    case json::Value::value_t::object: return "map";
    default: return "unit value";
  }
}

// Codec for the two sign-in strings. A refusal names the kind found and leaves out the content: a
// password given as the number 1234 fails with "invalid type: integer, expected a string". The
// write and value functions do carry the real text, because a written command has to be readable
// again.
struct SecretText {
  static std::string read(const json::In& in) {
    if (!in.value().is_string()) in.fail("invalid type: " + kind_only(in.value()) + ", expected a string");
    return in.value().get<std::string>();
  }
  static void write(json::Writer& w, const std::string& v) { w.string(v); }
  static json::Value value(const std::string& v) { return json::Value(v); }
};

constexpr json::Field<logins::Login> kLoginFields[] = {
    json::field<&logins::Login::user, SecretText>("user"),
    json::field<&logins::Login::password, SecretText>("password"),
};
// Unknown keys inside a sign-in are refused. The record name "struct Wire" is repeated by hand in
// the message of LoginCodec::read, so the two have to change together.
constexpr json::Record<logins::Login> kLogin{"struct Wire", kLoginFields, json::Unknown::refuse,
                                             json::Positional::counted};

// Codec for an optional sign-in, where null and none stand for each other in both directions. A
// login that is present has passed logins::validate_credentials by the time read returns it.
struct LoginCodec {
  static std::optional<logins::Login> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    // The kind is checked before read_record so that a wrong value, such as a bare string holding
    // a password, is refused through kind_only and its content stays out of the message.
    if (!in.is_object() && !in.is_array()) {
      in.fail("invalid type: " + kind_only(in.value()) + ", expected struct Wire");
    }
    logins::Login raw = json::read_record(in, kLogin);  // wiped on any refusal
    return logins::validate_credentials(raw.user, raw.password);
  }
  static void write(json::Writer& w, const std::optional<logins::Login>& v) {
    // The comma with void() makes the whole expression void, so this one line can write null and
    // leave a void function whatever null() returns. The other optional codecs use the same form.
    if (!v) return w.null(), void();
    json::write_record(w, *v, kLogin);
  }
  static json::Value value(const std::optional<logins::Login>& v) {
    return v ? json::record_value(*v, kLogin) : json::Value(nullptr);
  }
};

// One word of a fixed set, refused in the words of operation keys.
std::size_t read_word(const json::In& in, std::span<const std::string_view> words) {
  const json::Value& v = in.value();
  if (v.is_object()) {
    // The size test has to come first, because v.begin() may only be dereferenced when the map has
    // an element. An empty map is therefore refused here.
    if (v.size() != 1) in.invalid_value("map with a single key");
    const json::Value& inner = v.begin().value();
    // Only the value under the key is judged here; whether the key is a known word is left to
    // in.word below. So {"png": 1} is refused for its value.
    if (!(inner.is_null() || (inner.is_object() && inner.empty()))) json::In(inner).invalid_type("unit");
  } else if (!v.is_string()) {
    in.invalid_type("string or map");
  }
  return in.word(words, "string or map");
}

template <class E>
struct WordCodec {
  static E read(const json::In& in) { return static_cast<E>(read_word(in, words_of(E{}).words)); }
  static std::string_view word(E v) { return words_of(E{}).words[static_cast<std::size_t>(v)]; }
  static void write(json::Writer& w, E v) { w.string(word(v)); }
  static json::Value value(E v) { return json::Value(std::string(word(v))); }
};

// The order matters to OnExistsCodec::read, which takes position 1 as number and the other
// position as fail. The spellings also have to agree with what OnExists::word() returns, or a
// written command could not be read back.
constexpr std::string_view kOnExistsWords[] = {"fail", "number"};

// Reads and writes a bare JSON boolean; the wrapper never appears in the text. It exists so that a
// freshly made struct starts with true, where a plain bool member set to {} would start with
// false.
struct DefaultTrueCodec {
  static DefaultTrue read(const json::In& in) { return DefaultTrue{in.boolean()}; }
  static void write(json::Writer& w, const DefaultTrue& v) { w.boolean(v.value); }
  static json::Value value(const DefaultTrue& v) { return json::Value(v.value); }
};

// The limit is the full range of 64 bits, so a length is not capped at this stage.
struct UsizeCodec {
  static std::uint64_t read(const json::In& in) { return in.unsigned_max(UINT64_MAX, "usize"); }
  static void write(json::Writer& w, std::uint64_t v) { w.u64(v); }
  static json::Value value(std::uint64_t v) { return json::Value(v); }
};

struct StorageCodec {
  static storage::StoragePolicy read(const json::In& in) { return storage::StoragePolicy::deserialize(in); }
  static void write(json::Writer& w, const storage::StoragePolicy& v) { storage::write_policy(w, v); }
  static json::Value value(const storage::StoragePolicy& v) { return storage::policy_json(v); }
};

struct OnExistsCodec {
  static naming::OnExists read(const json::In& in) {
    return read_word(in, kOnExistsWords) == 1 ? naming::OnExists::number : naming::OnExists::fail;
  }
  static void write(json::Writer& w, const naming::OnExists& v) { w.string(v.word()); }
  static json::Value value(const naming::OnExists& v) { return json::Value(std::string(v.word())); }
};

// A rate that is not finite is written as 0, so that one bad rate cannot
// make the written operation unreadable.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
// Reading keeps the number as it came, while both write forms go through finite_or_zero. An fps of
// NaN set in memory is thus written as 0, and the text and the document value agree.
struct FpsCodec {
  static double read(const json::In& in) { return in.f64(); }
  static void write(json::Writer& w, double v) { w.f64(finite_or_zero(v)); }
  static json::Value value(double v) { return json::Value(finite_or_zero(v)); }
};

// Joins the messages of an error and its causes in chain order: links "a" and "b" give "a: b". The
// separator is added only once there is text before it.
std::string chain_text(const Error& e) {
  std::string out;
  for (const auto& link : e.chain()) {
    if (!out.empty()) out += ": ";
    out += link.message;
  }
  return out;
}

// Codec for an optional inline setup; null means none.
struct SetupCodec {
  static std::optional<setup::Setup> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    try {
      return setup::document(in);
    } catch (const Error& e) {
      // The nested error is flattened into a single message, so the causes still show to a caller
      // that prints only the message and does not walk the chain. Exceptions of other types pass
      // through unchanged.
      throw Error(chain_text(e));
    }
  }
  static void write(json::Writer& w, const std::optional<setup::Setup>& v) {
    if (!v) return w.null(), void();
    v->serialize(w);
  }
  static json::Value value(const std::optional<setup::Setup>& v) {
    return v ? v->to_value() : json::Value(nullptr);
  }
};

// Keeps none apart from an empty list: null reads as no list at all, while [] reads as a list with
// no items and is written by this codec as [] again.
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
  static json::Value value(const List& v) {
    if (!v) return json::Value(nullptr);
    json::Value out = json::Value::array();
    for (const auto& c : *v) out.push_back(c.to_value());
    return out;
  }
};

// Codec for an optional region of exactly four numbers. No range is enforced here, so a width of
// 2.5 passes this step although the values are meant as fractions.
struct RegionCodec {
  static std::optional<Region> read(const json::In& in) {
    if (in.is_null()) return std::nullopt;
    if (!in.is_array()) in.invalid_type("an array of length 4");
    json::ArrayIn a(in);
    // Both length checks run before any element is read, so the loop can use positions 0 to 3
    // freely. Three elements fail as too short, five fail in at_most.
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
  static json::Value value(const std::optional<Region>& v) {
    if (!v) return json::Value(nullptr);
    json::Value out = json::Value::array();
    // JSON has no notation for NaN or infinity, so such a number becomes null in the document
    // value.
    for (double d : *v) out.push_back(std::isfinite(d) ? json::Value(d) : json::Value(nullptr));
    return out;
  }
};

using json::Omit;
using json::Presence;
constexpr auto req = Presence::required;
constexpr auto dflt = Presence::defaulted;  // also the optional keys: null and absence are none
// skip_empty leaves a key out of the written command when its member counts as empty, which keeps
// commands short. The always below is the opposite choice, used for expected_slot_id: that key is
// written even when it holds none.
constexpr auto skip_empty = Omit::when_empty;
constexpr auto always = Omit::never;

// ---- field tables -------------------------------------------------------------------------

constexpr json::Field<FeatureValue> kFeatureValueFields[] = {
    json::field<&FeatureValue::feature>("feature"),
    json::field<&FeatureValue::value>("value"),
};
// The record for one element of SetMany::values, which is a list of structs and not an operation
// of its own.
constexpr json::Record<FeatureValue> kFeatureValue{"struct FeatureValue", kFeatureValueFields,
                                                   json::Unknown::refuse, json::Positional::counted};
}  // namespace

// The pointer only selects the overload and is never read. The function sits outside the unnamed
// namespace because argument-dependent lookup on FeatureValue searches the enclosing namespace and
// would not find it inside the unnamed one.
const json::Record<FeatureValue>& record_of(const FeatureValue*) { return kFeatureValue; }

namespace {

// Defines two constants per operation: RDV_OP(Grab, "Grab", ...) yields kGrabFields and the record
// kGrab, named "struct variant SessionCommand::Grab". Type is pasted into those names, so it must
// be a single identifier; that is why dataset::Open is used through its alias DatasetOpen. Name
// must be a string literal, as it is joined to the one before it.
#define RDV_OP(Type, Name, ...)                                                       \
  constexpr json::Field<Type> k##Type##Fields[] = {__VA_ARGS__};                      \
  constexpr json::Record<Type> k##Type{"struct variant SessionCommand::" Name, k##Type##Fields, \
                                       json::Unknown::refuse, json::Positional::counted};

// The order of fields in these tables is part of the protocol, since the array form has no keys:
// ["discover", 500, true] sets timeout_ms to 500 and simulated to true. Inserting a field in the
// middle shifts the meaning of the later positions, so old array commands would be misread.
RDV_OP(Discover, "Discover", json::field<&Discover::timeout_ms>("timeout_ms"),
       json::field<&Discover::simulated>("simulated"))
RDV_OP(NetworkScan, "NetworkScan", json::field<&NetworkScan::timeout_ms>("timeout_ms"))
RDV_OP(OptimizeNetwork, "OptimizeNetwork", json::field<&OptimizeNetwork::bytes_per_second>("bytes_per_second"))
RDV_OP(Connect, "Connect", json::field<&Connect::camera>("camera"),
       json::field<&Connect::timeout_ms>("timeout_ms"),
       json::field<&Connect::login, LoginCodec>("login", dflt, skip_empty),
       json::field<&Connect::saved_login, DefaultTrueCodec>("saved_login", dflt, skip_empty))
RDV_OP(Select, "Select", json::field<&Select::camera>("camera"))
RDV_OP(Get, "Get", json::field<&Get::feature>("feature"))
RDV_OP(Set, "Set", json::field<&Set::feature>("feature"), json::field<&Set::value>("value"))
RDV_OP(SetMany, "SetMany", json::field<&SetMany::values>("values"))
RDV_OP(Execute, "Execute", json::field<&Execute::feature>("feature"))
RDV_OP(ReadMemory, "ReadMemory", json::field<&ReadMemory::address>("address"),
       json::field<&ReadMemory::length, UsizeCodec>("length"))
RDV_OP(WriteMemory, "WriteMemory", json::field<&WriteMemory::address>("address"),
       json::field<&WriteMemory::data>("data"))
RDV_OP(ReplayCameraChange, "ReplayCameraChange", json::field<&ReplayCameraChange::token>("token"),
       json::field<&ReplayCameraChange::undo>("undo"))
RDV_OP(SetupDiff, "SetupDiff", json::field<&SetupDiff::name>("name", dflt, skip_empty),
       json::field<&SetupDiff::setup, SetupCodec>("setup", dflt, skip_empty),
       json::field<&SetupDiff::allow_other_model>("allow_other_model", dflt, skip_empty))
RDV_OP(ApplySetup, "ApplySetup", json::field<&ApplySetup::name>("name", dflt, skip_empty),
       json::field<&ApplySetup::setup, SetupCodec>("setup", dflt, skip_empty),
       json::field<&ApplySetup::digest>("digest", dflt, skip_empty),
       json::field<&ApplySetup::allow_other_model>("allow_other_model", dflt, skip_empty),
       json::field<&ApplySetup::strict>("strict", dflt, skip_empty),
       json::field<&ApplySetup::confirmed_disruptive, ConfirmedCodec>("confirmed_disruptive", dflt, skip_empty))
RDV_OP(Auto, "Auto", json::field<&Auto::balance>("balance", dflt, skip_empty))
RDV_OP(Manual, "Manual", json::field<&Manual::revert>("revert", dflt, skip_empty))
RDV_OP(Capture, "Capture", json::field<&Capture::output>("output"), json::field<&Capture::count>("count"),
       json::field<&Capture::timeout_ms>("timeout_ms"), json::field<&Capture::format>("format"),
       json::field<&Capture::storage, StorageCodec>("storage", dflt),
       json::field<&Capture::destination>("destination", dflt, skip_empty),
       json::field<&Capture::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
       json::field<&Capture::context, context::TagsCodec>("context", dflt, skip_empty))
RDV_OP(Schedule, "Schedule", json::field<&Schedule::output>("output"), json::field<&Schedule::count>("count"),
       json::field<&Schedule::timeout_ms>("timeout_ms"), json::field<&Schedule::format>("format"),
       json::field<&Schedule::first_at_ms>("first_at_ms"), json::field<&Schedule::interval_ms>("interval_ms"),
       json::field<&Schedule::storage, StorageCodec>("storage", dflt),
       json::field<&Schedule::destination>("destination", dflt, skip_empty),
       json::field<&Schedule::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
       json::field<&Schedule::context, context::TagsCodec>("context", dflt, skip_empty))
RDV_OP(CancelJob, "CancelJob", json::field<&CancelJob::id>("id"))
RDV_OP(Frame, "Frame", json::field<&Frame::fresh>("fresh", dflt), json::field<&Frame::timeout_ms>("timeout_ms", dflt),
       json::field<&Frame::max_dimension>("max_dimension", dflt), json::field<&Frame::format, WordCodec<FrameFormat>>("format", dflt),
       json::field<&Frame::region, RegionCodec>("region", dflt, skip_empty))
RDV_OP(Grab, "Grab", json::field<&Grab::timeout_ms>("timeout_ms"))
RDV_OP(Activity, "Activity", json::field<&Activity::after>("after", dflt, skip_empty),
       json::field<&Activity::timeout_ms>("timeout_ms", dflt))
RDV_OP(Forward, "Forward", json::field<&Forward::output>("output"), json::field<&Forward::codec>("codec"),
       json::field<&Forward::encoder>("encoder"), json::field<&Forward::fps, FpsCodec>("fps"),
       json::field<&Forward::bitrate>("bitrate"), json::field<&Forward::storage, StorageCodec>("storage", dflt),
       json::field<&Forward::max_file_bytes>("max_file_bytes", dflt),
       json::field<&Forward::destination>("destination", dflt, skip_empty),
       json::field<&Forward::on_exists, OnExistsCodec>("on_exists", dflt, skip_empty),
       json::field<&Forward::context, context::TagsCodec>("context", dflt, skip_empty),
       json::field<&Forward::duration_ms>("duration_ms", dflt, skip_empty))
RDV_OP(StopForwardIf, "StopForwardIf", json::field<&StopForwardIf::forwarding_id>("forwarding_id"))
RDV_OP(DatasetOpen, "DatasetOpen", json::field<&DatasetOpen::path>("path"),
       json::field<&DatasetOpen::mode, WordCodec<OpenMode>>("mode", dflt),
       json::field<&DatasetOpen::max_bytes>("max_bytes", dflt, skip_empty))
RDV_OP(DatasetNote, "DatasetNote", json::field<&DatasetNote::text>("text"),
       json::field<&DatasetNote::context, context::TagsCodec>("context", dflt, skip_empty),
       json::field<&DatasetNote::camera>("camera", dflt, skip_empty))
RDV_OP(DatasetQuery, "DatasetQuery", json::field<&DatasetQuery::sql>("sql"),
       json::field<&DatasetQuery::limit>("limit", dflt), json::field<&DatasetQuery::timeout_ms>("timeout_ms", dflt))
RDV_OP(DatasetExport, "DatasetExport", json::field<&DatasetExport::output>("output"),
       json::field<&DatasetExport::formats, json::ListOf<WordCodec<ExportFormat>>>("formats", dflt), json::field<&DatasetExport::tables>("tables", dflt),
       json::field<&DatasetExport::since_ms>("since_ms", dflt, skip_empty),
       json::field<&DatasetExport::until_ms>("until_ms", dflt, skip_empty),
       json::field<&DatasetExport::storage, StorageCodec>("storage", dflt),
       json::field<&DatasetExport::media, WordCodec<MediaExport>>("media", dflt, skip_empty),
       json::field<&DatasetExport::group_by>("group_by", dflt, skip_empty))
RDV_OP(DatasetOpenIf, "DatasetOpenIf", json::field<&DatasetOpenIf::expected_slot_id>("expected_slot_id", dflt, always),
       json::field<&DatasetOpenIf::path>("path"), json::field<&DatasetOpenIf::mode, WordCodec<OpenMode>>("mode", dflt),
       json::field<&DatasetOpenIf::max_bytes>("max_bytes", dflt, skip_empty))
RDV_OP(DatasetCloseIf, "DatasetCloseIf", json::field<&DatasetCloseIf::slot_id>("slot_id"))
RDV_OP(DatasetNoteIf, "DatasetNoteIf", json::field<&DatasetNoteIf::slot_id>("slot_id"),
       json::field<&DatasetNoteIf::text>("text"),
       json::field<&DatasetNoteIf::context, context::TagsCodec>("context", dflt, skip_empty),
       json::field<&DatasetNoteIf::camera>("camera", dflt, skip_empty))
RDV_OP(DatasetExportIf, "DatasetExportIf", json::field<&DatasetExportIf::slot_id>("slot_id"),
       json::field<&DatasetExportIf::output>("output"),
       json::field<&DatasetExportIf::approved_root>("approved_root", dflt, skip_empty),
       json::field<&DatasetExportIf::formats, json::ListOf<WordCodec<ExportFormat>>>("formats", dflt), json::field<&DatasetExportIf::tables>("tables", dflt),
       json::field<&DatasetExportIf::since_ms>("since_ms", dflt, skip_empty),
       json::field<&DatasetExportIf::until_ms>("until_ms", dflt, skip_empty),
       json::field<&DatasetExportIf::storage, StorageCodec>("storage", dflt),
       json::field<&DatasetExportIf::max_bytes>("max_bytes"), json::field<&DatasetExportIf::timeout_ms>("timeout_ms"))
#undef RDV_OP

constexpr json::Field<DatasetQueryIf> kDatasetQueryIfFields[] = {
    json::field<&DatasetQueryIf::slot_id>("slot_id"), json::field<&DatasetQueryIf::sql>("sql"),
    json::field<&DatasetQueryIf::limit>("limit", dflt), json::field<&DatasetQueryIf::timeout_ms>("timeout_ms", dflt),
    json::field<&DatasetQueryIf::max_result_bytes>("max_result_bytes"),
};
// Written out by hand because two operations share this struct, and the macro builds its names
// from the struct and so could produce only one record for it.
constexpr json::Record<DatasetQueryIf> kDatasetQueryIf{"struct variant SessionCommand::DatasetQueryIf",
                                                       kDatasetQueryIfFields, json::Unknown::refuse,
                                                       json::Positional::counted};
// Same struct and same field table as the record above; only the operation name differs. A field
// added to kDatasetQueryIfFields therefore appears in both operations.
constexpr json::Record<DatasetQueryIf> kDatasetModelQueryIf{"struct variant SessionCommand::DatasetModelQueryIf",
                                                            kDatasetQueryIfFields, json::Unknown::refuse,
                                                            json::Positional::counted};

// ---- the operation table ------------------------------------------------------------------

template <class T, class V>
struct AlternativeOf;
template <class T, class... Ts>
struct AlternativeOf<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (same[i]) return i;
    }
    // One past the last index means T is not in the variant. No live variant reports that index,
    // so it can never match by accident in the SessionCommand constructor.
    return sizeof...(Ts);
  }();
};

// One row of the operation table: the index in Fields of the struct the operation carries, and
// four functions that hide the type of that struct. The four pointers are either all set or all
// null, and null is what marks an operation as fieldless.
struct OpEntry {
  std::size_t alternative;
  Fields (*read_object)(const json::ObjectIn&);
  Fields (*read_array)(const json::ArrayIn&);
  void (*write)(json::Writer&, const Fields&);
  void (*value)(json::Value&, const Fields&);
};

template <class T, const json::Record<T>& R>
constexpr OpEntry entry() {
  return OpEntry{
      AlternativeOf<T, Fields>::value,
      [](const json::ObjectIn& obj) -> Fields {
        // Starting from T{} puts the member initializers in place before any key is read, for
        // example 3000 for the timeout_ms of Frame.
        T out{};
        // These records refuse unknown keys, so the reader is told about "op", which belongs to
        // the command and not to the struct.
        json::read_object(obj, R, out, "op");
        return out;
      },
      [](const json::ArrayIn& a) -> Fields {
        T out{};
        // Reading starts at element 1 because element 0 holds the operation word.
        json::read_positional(a, 1, R, out);
        return out;
      },
      [](json::Writer& w, const Fields& f) { json::write_fields(w, std::get<T>(f), R); },
      [](json::Value& out, const Fields& f) {
        // std::get throws if the variant holds another type. The SessionCommand constructors
        // compare the indexes beforehand, so for a constructed command the type fits.
        const T& r = std::get<T>(f);
        for (const auto& field : R.fields) {
          if (field.omit == Omit::when_empty && field.empty(r)) continue;
          out[std::string(field.name)] = field.value(r);
        }
      },
  };
}

// The row for operations without fields. Its index 0 is that of Fieldless, which has to stay first
// in Fields: the constructor taking only an Op relies on a default-made variant holding its first
// alternative.
constexpr OpEntry kNone{0, nullptr, nullptr, nullptr, nullptr};

// Indexed by Op like kWords, with a kNone in each fieldless place. A missing row at the end would
// be filled with zeros and look exactly like kNone, so the compiler does not report it. A new
// operation needs its enumerator, a higher kOpCount, its word and its row, all at the same
// position, and for a new struct also a place in Fields.
constexpr OpEntry kEntries[kOpCount] = {
    entry<Discover, kDiscover>(),
    entry<NetworkScan, kNetworkScan>(),
    entry<OptimizeNetwork, kOptimizeNetwork>(),
    entry<Connect, kConnect>(),
    entry<Select, kSelect>(),
    kNone,  // disconnect
    entry<Get, kGet>(),
    entry<Set, kSet>(),
    entry<SetMany, kSetMany>(),
    entry<Execute, kExecute>(),
    kNone, kNone, kNone, kNone,  // start, stop, undo, redo
    entry<ReplayCameraChange, kReplayCameraChange>(),
    kNone,  // read_setup
    entry<SetupDiff, kSetupDiff>(),
    entry<ApplySetup, kApplySetup>(),
    entry<Auto, kAuto>(),
    entry<Manual, kManual>(),
    entry<Capture, kCapture>(),
    entry<Schedule, kSchedule>(),
    kNone,  // jobs
    entry<CancelJob, kCancelJob>(),
    kNone,  // status
    entry<Frame, kFrame>(),
    entry<Grab, kGrab>(),
    entry<Activity, kActivity>(),
    kNone, kNone,  // features, xml
    entry<ReadMemory, kReadMemory>(),
    entry<WriteMemory, kWriteMemory>(),
    entry<Forward, kForward>(),
    kNone,  // stop_forward
    entry<StopForwardIf, kStopForwardIf>(),
    entry<DatasetOpen, kDatasetOpen>(),
    kNone, kNone,  // dataset_close, dataset_status
    entry<DatasetNote, kDatasetNote>(),
    entry<DatasetQuery, kDatasetQuery>(),
    entry<DatasetExport, kDatasetExport>(),
    entry<DatasetOpenIf, kDatasetOpenIf>(),
    entry<DatasetCloseIf, kDatasetCloseIf>(),
    entry<DatasetNoteIf, kDatasetNoteIf>(),
    entry<DatasetQueryIf, kDatasetQueryIf>(),
    entry<DatasetQueryIf, kDatasetModelQueryIf>(),
    entry<DatasetExportIf, kDatasetExportIf>(),
};

// Does no range check, so op must be one of the declared enumerators. Those that come from
// op_index are, as it returns positions below kOpCount.
const OpEntry& entry_of(Op op) { return kEntries[static_cast<std::size_t>(op)]; }

// Accepts the object form and the array form and refuses other kinds. In both forms the word is
// resolved first, and it decides which reader sees the rest.
SessionCommand decode(const json::In& in) {
  const json::Value& v = in.value();
  // Fieldless operations accept only "op"; the first other key in byte order is named.
  if (v.is_object() && !v.empty()) {
    auto op_it = v.find("op");
    // A missing, non-string or unknown "op" is not refused at this point. It falls through to the
    // general path below, which has the fitting message for it.
    if (op_it != v.end() && op_it->is_string()) {
      const std::string& word = op_it->get_ref<const std::string&>();
      for (std::size_t i = 0; i < kOpCount; ++i) {
        // Goes on only for the matching word, and only if that operation has no reader. Operations
        // with fields have their keys checked by their own record.
        if (kWords[i] != word || kEntries[i].read_object) continue;
        for (auto it = v.begin(); it != v.end(); ++it) {
          if (it.key() != "op") {
            in.fail(fmt::format("unknown field `{}`; this operation only accepts `op`", it.key()));
          }
        }
      }
    }
  }
  if (v.is_object()) {
    json::ObjectIn obj(in);
    std::optional<Op> op;
    // A value that is not a known word makes op_index throw during this visit, so a bad operation
    // is reported before any fault in the other keys.
    obj.visit([&](const json::ObjectIn::Member& m) {
      if (m.key == "op") op = SessionCommand::op_index(m.value);
    });
    if (!op) in.fail("missing field `op`");
    const OpEntry& e = entry_of(*op);
    // Extra keys are not looked at again here; the loop at the top of the function has already
    // refused them for a fieldless operation.
    if (!e.read_object) return SessionCommand(*op);
    return SessionCommand(*op, e.read_object(obj));
  }
  if (v.is_array()) {
    json::ArrayIn a(in);
    if (a.size() == 0) in.fail("missing field `op`");
    Op op = SessionCommand::op_index(a.at(0));
    const OpEntry& e = entry_of(op);
    if (!e.read_array) {
      // The count leaves out the word itself: ["stop", 1] reports an invalid length of 1.
      if (a.size() > 1) in.fail(fmt::format("invalid length {}, expected 0 elements in sequence", a.size() - 1));
      return SessionCommand(op);
    }
    return SessionCommand(op, e.read_array(a));
  }
  // Reached for strings, numbers, booleans and null. The function has no return after this, so it
  // depends on fail always throwing.
  in.fail(fmt::format("invalid type: {}, expected internally tagged enum SessionCommand", json::describe(v)));
}

}  // namespace

// The overload WordCodec<FrameFormat> picks for its word list; the second member is the type name
// that goes with the words.
json::WordSet words_of(FrameFormat) { return {kFrameFormats, "enum FrameFormat"}; }

// The view points at a string literal, so it stays valid for the whole run of the program.
std::string_view op_word(Op op) { return kWords[static_cast<std::size_t>(op)]; }
bool is_fieldless(Op op) { return entry_of(op).read_object == nullptr; }

// Leaves fields_ at its default, which is Fieldless. An operation that needs fields is refused, so
// Op::grab without a Grab throws instead of becoming a command with no timeout.
SessionCommand::SessionCommand(Op op) : op_(op) {
  if (!is_fieldless(op)) throw Error(fmt::format("the operation {} carries fields", op_word(op)));
}

SessionCommand::SessionCommand(Op op, Fields fields) : op_(op), fields_(std::move(fields)) {
  // The fields must be the operation's own: a mismatch would write a wrong operation.
  if (entry_of(op).alternative != fields_.index()) {
    throw Error(fmt::format("the operation {} was given the fields of another", op_word(op)));
  }
}

// Searches kWords from the start and casts the position to Op, so "connect" at position 3 becomes
// Op::connect. The match is exact, including case, and an unknown word is answered with the list
// of accepted ones.
Op SessionCommand::op_index(const json::In& in) {
  const json::Value& v = in.value();
  if (!v.is_string()) in.fail(fmt::format("invalid type: {}, expected variant identifier", json::describe(v)));
  const std::string& word = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (kWords[i] == word) return static_cast<Op>(i);
  }
  in.fail(fmt::format("unknown variant `{}`, expected {}", word, json::one_of(kWords)));
}

SessionCommand SessionCommand::deserialize(const json::In& in) { return decode(in); }

SessionCommand SessionCommand::from_json_slice(std::string_view bytes) {
  // Faults of the text carry their position; faults of the operation do not.
  json::Value doc = json::parse(bytes);
  return decode(json::In(doc));
}

json::Value SessionCommand::to_value() const {
  json::Value out = json::Value::object();
  out["op"] = std::string(op_word(op_));
  // A fieldless operation has a null pointer here and ends up as an object with "op" alone.
  if (const OpEntry& e = entry_of(op_); e.value) e.value(out, fields_);
  return out;
}

// Appends to out without clearing it, so a caller can place the command inside a larger text. A
// Grab with a timeout of 500 adds {"op":"grab","timeout_ms":500}.
void SessionCommand::write_value(std::string& out) const {
  json::Writer w(out);
  w.begin_object();
  w.key("op").string(op_word(op_));
  // The entry writes only the keys and values, so it has to run between begin_object and
  // end_object, after "op".
  if (const OpEntry& e = entry_of(op_); e.write) e.write(w, fields_);
  w.end_object();
}

void SessionCommand::write_to(int fd) const {
  // Built in memory, then handed over in as few writes as the descriptor takes.
  std::string text;
  // The text is complete before the descriptor is touched, so an exception while building it
  // leaves nothing half written.
  write_value(text);
  sys::write_all(fd, text);
}

}  // namespace rudivedava::session
