#pragma once
// The session command vocabulary: the closed set of 47 operations every
// client sends to a session, read strictly from JSON with fixed messages
// and written in three forms (a document value, the command text of a
// request line, a camera worker's input line).
//
// One row per operation: its field record is its type, and the record
// carries its traits (word, scope, where it runs, what it writes) and names
// its reply (`Reply`: the record a typed call reads the reply into, or the
// document itself); the rest of its row (field table, checks, reply
// deadline, activity label, examples) sits beside its field table in
// rows.cpp. The variant of the
// records is the vocabulary itself: an operation's index is its place in
// `Fields`, and nothing else lists operations.
//
// An operation is an object whose "op" names it, its keys beside "op";
// or an array whose first element is the word and whose other elements
// are the keys in declaration order.
//
// An operation that passed its row's check is a CheckedCommand, which only
// that check makes: the session's queue and a camera worker's engine take
// it and do not check it again. A checked connect keeps its camera's
// checked selector, for the session to validate from.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "camera/facts.hpp"
#include "context/context.hpp"
#include "dataset/command.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "login_address/address.hpp"
#include "naming/namer.hpp"
#include "session_protocol/op.hpp"
#include "setup/setup.hpp"
#include "storage/policy.hpp"

namespace rudivedava::camera {
class SourceFamilies;
class CheckedSelector;
}

// The reply records the rows name, defined in session_protocol/replies.hpp
// (which a caller reading one includes), snapshot.hpp and src/replies.
namespace rudivedava::replies {
struct CaptureReply;
struct ScheduleReply;
struct JobsReply;
struct CancelReply;
struct ForwardReply;
struct StopForwardReply;
struct SetupReply;
}  // namespace rudivedava::replies
namespace rudivedava::dataset {
struct DatasetStatus;
}

namespace rudivedava::session {

struct DiscoverReply;
struct NetworkScanReply;
struct OptimizeNetworkReply;
struct ConnectReply;
struct SelectReply;
struct FeatureReading;
struct SetReply;
struct SetManyReply;
struct ExecuteReply;
struct StreamReply;
struct AutoReply;
struct FeaturesReply;
struct ReplayReply;
struct XmlReply;
struct MemoryReadReply;
struct MemoryWriteReply;
struct DisconnectReply;
struct SessionSnapshot;
struct StatusReply;
struct ActivityReply;

// ---- the traits every operation's record carries ---------------------------------------

// What an operation is about, which decides the camera it goes to and
// whose turn it waits for.
enum class Scope : std::uint8_t {
  session,            // the session as a whole; one order for the session
  named_camera,       // the camera its own fields name (connect, select)
  camera,             // the camera asked for, else the active one
  session_or_camera,  // the camera asked for, else the whole session (status)
  dataset,            // the session's dataset, in no camera's order
};

// The process that carries it out: the session itself, or the camera
// worker of its camera (the session forwards it).
enum class Runs : std::uint8_t { session, worker };

// What it writes at the path or address its `output` field names.
enum class Output : std::uint8_t { none, images, video, dataset_export };

struct OpTraits {
  std::string_view word;
  Scope scope = Scope::camera;
  Runs runs = Runs::worker;
  Output output = Output::none;
  // An output of "-" writes the one image to the caller's standard output.
  bool may_write_stdout = false;
};

// A boolean whose default is true: written only when false.
struct DefaultTrue {
  bool value = true;
  bool operator==(const DefaultTrue&) const = default;
};

// ---- discovery and connection ---------------------------------------------------

struct Discover {
  static constexpr OpTraits traits{"discover", Scope::session};
  using Reply = DiscoverReply;
  std::uint64_t timeout_ms = 0;
  bool simulated = false;
  bool operator==(const Discover&) const = default;
};
struct NetworkScan {
  static constexpr OpTraits traits{"network_scan", Scope::session, Runs::session};
  using Reply = NetworkScanReply;
  std::uint64_t timeout_ms = 0;
  bool operator==(const NetworkScan&) const = default;
};
struct OptimizeNetwork {
  static constexpr OpTraits traits{"optimize_network"};
  using Reply = OptimizeNetworkReply;
  std::uint64_t bytes_per_second = 0;
  bool operator==(const OptimizeNetwork&) const = default;
};
// A connect's camera as this process's checks left it: set by the
// command's own check (CheckedCommand) or a caller's full check, so that
// the session validates it from its parsed form. Never read from a caller
// or a line, and no part of the command's value: commands of the same
// fields are equal, checked or not.
struct CheckedCamera {
  std::shared_ptr<const camera::CheckedSelector> selector;
  // The checked selector when it is of the text `camera`; else null.
  const camera::CheckedSelector* of(std::string_view camera) const;
  bool operator==(const CheckedCamera&) const { return true; }
};

struct Connect {
  static constexpr OpTraits traits{"connect", Scope::named_camera};
  using Reply = ConnectReply;
  std::string camera;
  std::uint64_t timeout_ms = 0;
  std::optional<logins::Login> login;  // the password is wiped on release
  DefaultTrue saved_login;
  // What the session knows of the camera, handed to its worker beside the
  // command's fields (never read from a caller).
  std::optional<camera::SelectorFacts> facts;
  // What the session's check of the selector read (camera::check_selector),
  // so that the worker opens it without reading it again; handed over the
  // same way.
  std::optional<json::Value> checked;
  CheckedCamera checked_camera;
  bool operator==(const Connect&) const = default;
};
struct Select {
  static constexpr OpTraits traits{"select", Scope::named_camera, Runs::session};
  using Reply = SelectReply;
  std::string camera;
  bool operator==(const Select&) const = default;
};
struct Disconnect {
  static constexpr OpTraits traits{"disconnect"};
  using Reply = std::optional<DisconnectReply>;
  bool operator==(const Disconnect&) const = default;
};

// ---- features and device memory ---------------------------------------------------

struct FeatureValue {
  std::string feature;
  std::string value;
  bool operator==(const FeatureValue&) const = default;
};
struct Get {
  static constexpr OpTraits traits{"get"};
  using Reply = FeatureReading;
  std::string feature;
  bool operator==(const Get&) const = default;
};
struct Set {
  static constexpr OpTraits traits{"set"};
  using Reply = SetReply;
  std::string feature;
  std::string value;
  bool operator==(const Set&) const = default;
};
struct SetMany {
  static constexpr OpTraits traits{"set_many"};
  using Reply = SetManyReply;
  std::vector<FeatureValue> values;
  bool operator==(const SetMany&) const = default;
};
struct Execute {
  static constexpr OpTraits traits{"execute"};
  using Reply = ExecuteReply;
  std::string feature;
  bool operator==(const Execute&) const = default;
};
struct Start {
  static constexpr OpTraits traits{"start"};
  using Reply = StreamReply;
  bool operator==(const Start&) const = default;
};
struct Stop {
  static constexpr OpTraits traits{"stop"};
  using Reply = StreamReply;
  bool operator==(const Stop&) const = default;
};

// ---- history, setups, automatic control ---------------------------------------------

struct Undo {
  static constexpr OpTraits traits{"undo"};
  using Reply = ReplayReply;
  bool operator==(const Undo&) const = default;
};
struct Redo {
  static constexpr OpTraits traits{"redo"};
  using Reply = ReplayReply;
  bool operator==(const Redo&) const = default;
};
struct ReplayCameraChange {
  static constexpr OpTraits traits{"replay_camera_change"};
  using Reply = ReplayReply;
  std::string token;
  bool undo = false;
  bool operator==(const ReplayCameraChange&) const = default;
};
struct ReadSetup {
  static constexpr OpTraits traits{"read_setup"};
  using Reply = json::Value;
  bool operator==(const ReadSetup&) const = default;
};
struct SetupDiff {
  static constexpr OpTraits traits{"setup_diff"};
  using Reply = replies::SetupReply;
  std::optional<std::string> name;
  std::optional<setup::Setup> setup;
  bool allow_other_model = false;
  bool operator==(const SetupDiff&) const = default;
};
struct ApplySetup {
  static constexpr OpTraits traits{"apply_setup"};
  using Reply = replies::SetupReply;
  std::optional<std::string> name;
  std::optional<setup::Setup> setup;
  std::optional<std::string> digest;
  bool allow_other_model = false;
  bool strict = false;
  std::optional<std::vector<setup::Confirmed>> confirmed_disruptive;
  bool operator==(const ApplySetup&) const = default;
};
struct Auto {
  static constexpr OpTraits traits{"auto"};
  using Reply = AutoReply;
  std::optional<double> balance;
  bool operator==(const Auto&) const = default;
};
struct Manual {
  static constexpr OpTraits traits{"manual"};
  using Reply = AutoReply;
  bool revert = false;
  bool operator==(const Manual&) const = default;
};

// ---- capture, inspection, activity ----------------------------------------------------

struct Capture {
  static constexpr OpTraits traits{"capture", Scope::camera, Runs::worker, Output::images, true};
  using Reply = replies::CaptureReply;
  std::string output;
  std::uint32_t count = 0;
  std::uint64_t timeout_ms = 0;
  std::string format;
  storage::StoragePolicy storage;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  context::Context context;
  bool operator==(const Capture&) const = default;
};
struct Schedule {
  static constexpr OpTraits traits{"schedule", Scope::camera, Runs::worker, Output::images};
  using Reply = replies::ScheduleReply;
  std::string output;
  std::uint32_t count = 0;
  std::uint64_t timeout_ms = 0;
  std::string format;
  std::uint64_t first_at_ms = 0;
  std::uint64_t interval_ms = 0;
  storage::StoragePolicy storage;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  context::Context context;
  bool operator==(const Schedule&) const = default;
};
struct Jobs {
  static constexpr OpTraits traits{"jobs"};
  using Reply = replies::JobsReply;
  bool operator==(const Jobs&) const = default;
};
struct CancelJob {
  static constexpr OpTraits traits{"cancel_job"};
  using Reply = replies::CancelReply;
  std::uint64_t id = 0;
  bool operator==(const CancelJob&) const = default;
};
struct Status {
  static constexpr OpTraits traits{"status", Scope::session_or_camera};
  using Reply = StatusReply;
  bool operator==(const Status&) const = default;
};
enum class FrameFormat : std::uint8_t { auto_, jpeg, png };
json::WordSet words_of(FrameFormat);
using Region = std::array<double, 4>;  // x, y, width, height as fractions
struct Frame {
  static constexpr OpTraits traits{"frame", Scope::camera, Runs::session};
  using Reply = json::Value;
  std::uint32_t fresh = 1;
  std::uint64_t timeout_ms = 3000;
  std::uint32_t max_dimension = 1024;
  FrameFormat format = FrameFormat::auto_;
  std::optional<Region> region;
  bool operator==(const Frame&) const = default;
};
struct Grab {
  static constexpr OpTraits traits{"grab"};
  using Reply = json::Value;
  std::uint64_t timeout_ms = 0;
  bool operator==(const Grab&) const = default;
};
struct Activity {
  static constexpr OpTraits traits{"activity", Scope::session, Runs::session};
  using Reply = ActivityReply;
  std::optional<std::uint64_t> after;
  std::uint64_t timeout_ms = 0;
  bool operator==(const Activity&) const = default;
};
struct Features {
  static constexpr OpTraits traits{"features"};
  using Reply = FeaturesReply;
  bool operator==(const Features&) const = default;
};
struct Xml {
  static constexpr OpTraits traits{"xml"};
  using Reply = XmlReply;
  bool operator==(const Xml&) const = default;
};
struct ReadMemory {
  static constexpr OpTraits traits{"read_memory"};
  using Reply = MemoryReadReply;
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  bool operator==(const ReadMemory&) const = default;
};
struct WriteMemory {
  static constexpr OpTraits traits{"write_memory"};
  using Reply = MemoryWriteReply;
  std::uint64_t address = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const WriteMemory&) const = default;
};

// ---- forwarding -------------------------------------------------------------------

struct Forward {
  static constexpr OpTraits traits{"forward", Scope::camera, Runs::worker, Output::video};
  using Reply = replies::ForwardReply;
  std::string output;
  std::string codec;
  std::string encoder;
  double fps = 0;  // written as 0 when not finite
  std::string bitrate;
  storage::StoragePolicy storage;
  std::uint64_t max_file_bytes = 536870912;
  std::optional<std::string> destination;
  naming::OnExists on_exists;
  context::Context context;
  std::optional<std::uint64_t> duration_ms;
  // The person accepts the output's secret on FFmpeg's command line.
  bool allow_visible_secret = false;
  bool operator==(const Forward&) const = default;
};
struct StopForward {
  static constexpr OpTraits traits{"stop_forward"};
  using Reply = replies::StopForwardReply;
  bool operator==(const StopForward&) const = default;
};
struct StopForwardIf {
  static constexpr OpTraits traits{"stop_forward_if"};
  using Reply = replies::StopForwardReply;
  std::string forwarding_id;
  bool operator==(const StopForwardIf&) const = default;
};

// ---- datasets (their fields and checks belong to the dataset store) ----------------

using dataset::ExportFormat;
using dataset::MediaExport;
using dataset::OpenMode;
constexpr OpTraits dataset_traits(std::string_view word, Output output = Output::none) {
  return {word, Scope::dataset, Runs::session, output};
}

struct DatasetOpen : dataset::Open {
  static constexpr OpTraits traits = dataset_traits("dataset_open");
  using Reply = json::Value;
};
struct DatasetClose {
  static constexpr OpTraits traits = dataset_traits("dataset_close");
  using Reply = json::Value;
  bool operator==(const DatasetClose&) const = default;
};
struct DatasetStatus {
  static constexpr OpTraits traits = dataset_traits("dataset_status");
  using Reply = std::optional<dataset::DatasetStatus>;
  bool operator==(const DatasetStatus&) const = default;
};
struct DatasetNote : dataset::Note {
  static constexpr OpTraits traits = dataset_traits("dataset_note");
  using Reply = json::Value;
};
struct DatasetQuery : dataset::Query {
  static constexpr OpTraits traits = dataset_traits("dataset_query");
  using Reply = json::Value;
};
struct DatasetExport : dataset::Export {
  static constexpr OpTraits traits = dataset_traits("dataset_export", Output::dataset_export);
  using Reply = json::Value;
};
struct DatasetOpenIf : dataset::OpenIf {
  static constexpr OpTraits traits = dataset_traits("dataset_open_if");
  using Reply = json::Value;
};
struct DatasetCloseIf : dataset::CloseIf {
  static constexpr OpTraits traits = dataset_traits("dataset_close_if");
  using Reply = json::Value;
};
struct DatasetNoteIf : dataset::NoteIf {
  static constexpr OpTraits traits = dataset_traits("dataset_note_if");
  using Reply = json::Value;
};
struct DatasetQueryIf : dataset::QueryIf {
  static constexpr OpTraits traits = dataset_traits("dataset_query_if");
  using Reply = json::Value;
};
struct DatasetModelQueryIf : dataset::QueryIf {
  static constexpr OpTraits traits = dataset_traits("dataset_model_query_if");
  using Reply = json::Value;
};
struct DatasetExportIf : dataset::ExportIf {
  static constexpr OpTraits traits = dataset_traits("dataset_export_if", Output::dataset_export);
  using Reply = json::Value;
};
struct DatasetSetAuto : dataset::SetAuto {
  static constexpr OpTraits traits = dataset_traits("dataset_set_auto");
  using Reply = json::Value;
};

// ---- the operation --------------------------------------------------------------------

// The vocabulary, in declaration order.
using Fields = std::variant<Discover, NetworkScan, OptimizeNetwork, Connect, Select, Disconnect, Get, Set, SetMany,
                            Execute, Start, Stop, Undo, Redo, ReplayCameraChange, ReadSetup, SetupDiff, ApplySetup,
                            Auto, Manual, Capture, Schedule, Jobs, CancelJob, Status, Frame, Grab, Activity, Features,
                            Xml, ReadMemory, WriteMemory, Forward, StopForward, StopForwardIf, DatasetOpen,
                            DatasetClose, DatasetStatus, DatasetNote, DatasetQuery, DatasetExport, DatasetOpenIf,
                            DatasetCloseIf, DatasetNoteIf, DatasetQueryIf, DatasetModelQueryIf, DatasetExportIf,
                            DatasetSetAuto>;
inline constexpr std::size_t kOpCount = std::variant_size_v<Fields>;

namespace detail {
template <class T, class V>
struct IndexIn;
template <class T, class... Ts>
struct IndexIn<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    std::size_t found = sizeof...(Ts);
    for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
      if (same[i]) found = found == sizeof...(Ts) ? i : sizeof...(Ts) + 1;
    }
    return found;
  }();
};
}  // namespace detail

// The record types of the vocabulary, each once.
template <class T>
concept Operation = detail::IndexIn<T, Fields>::value < kOpCount;

template <Operation T>
inline constexpr Op op_of = static_cast<Op>(detail::IndexIn<T, Fields>::value);

// What a typed call reads an operation's reply into, as its record names it
// (session_protocol/replies.hpp reads it).
template <Operation T>
using reply_of = typename T::Reply;

namespace detail {
template <class... Ts>
constexpr bool all_name_replies(const std::variant<Ts...>*) {
  return (requires { typename Ts::Reply; } && ...);
}
}  // namespace detail
static_assert(detail::all_name_replies(static_cast<const Fields*>(nullptr)),
              "every operation's record names its reply (using Reply = ...; json::Value for the document itself)");

// What a started operation records in the session's activity: its label
// ("Set Gain = 5"), the operation it is recorded as (its own, or the one it
// guards), and the feature it names.
struct OperationLabel {
  std::string label;
  Op operation{};
  std::optional<std::string> feature;
};

// An example request of the published contract: its place among all of
// them, and the document.
struct Example {
  std::uint16_t place;
  json::Value (*document)();
};

class SessionCommand;

// An operation's row with its record's type erased: the traits and what the
// row's field table, checks, deadline, label and examples make of it.
struct OpRow {
  OpTraits traits;
  bool fieldless = false;
  void (*check)(const Fields&, const camera::SourceFamilies&);
  std::uint64_t (*deadline)(const Fields&);
  std::optional<OperationLabel> (*label)(const Fields&);
  // The output field's text, for rows that write one.
  const std::string* (*output)(const Fields&);
  // The camera the fields name, for named_camera rows.
  const std::string* (*camera)(const Fields&);
  // The JSON Schema of the object form, "op" included.
  json::Value (*schema)();
  std::span<const Example> examples;
};

// Every row in declaration order, and one row.
std::span<const OpRow> rows();
const OpRow& row_of(Op op);
template <Operation T>
const OpRow& row_of() {
  return row_of(op_of<T>);
}

bool is_fieldless(Op op);

// The request examples of every row, in their published order.
json::Value request_examples();

class SessionCommand {
 public:
  // An operation with its fields.
  template <Operation T>
  SessionCommand(T fields) : fields_(std::move(fields)) {}
  explicit SessionCommand(Fields fields) : fields_(std::move(fields)) {}

  Op op() const { return static_cast<Op>(fields_.index()); }
  std::size_t op_index() const { return fields_.index(); }
  std::string_view word() const { return op_word(op()); }
  const OpRow& row() const { return row_of(op()); }
  const Fields& fields() const { return fields_; }
  template <Operation T>
  bool is() const {
    return std::holds_alternative<T>(fields_);
  }
  template <Operation T>
  const T& as() const {
    return std::get<T>(fields_);
  }

  // One whole text holding exactly one operation, whitespace around it.
  static SessionCommand from_json_slice(std::string_view bytes);
  // The operation at a value of a larger document (an envelope's
  // "command"); messages carry the enclosing reader's position if any.
  static SessionCommand deserialize(const json::In& in);
  // The index of the operation word a value holds.
  static Op op_index(const json::In& in);

  // Throws the first failing check (Error with its message only).
  // Camera selectors are checked against the given families.
  void validate(const camera::SourceFamilies& families) const;

  // How long a client waits for the reply, in milliseconds.
  std::uint64_t reply_deadline() const { return row().deadline(fields_); }
  // What the session's activity records for it; none for operations that
  // leave no record.
  std::optional<OperationLabel> label() const { return row().label(fields_); }
  // The path or address it writes to, for operations that write one.
  std::optional<std::string_view> output() const;
  // It writes an image to the caller's standard output ("-").
  bool writes_stdout() const;
  // The camera its fields name (connect, select).
  std::optional<std::string_view> named_camera() const;

  // The document value: an object, keys in byte order. Cannot fail.
  json::Value to_value() const;
  // Appends the compact text; "op" first, keys in declaration order.
  void write_value(std::string& out) const;
  // The same object as a value of a record being written.
  void write(json::Writer& w) const;
  // The same text written to a descriptor, without a newline. Throws the
  // I/O error that stopped it; bytes already written stay written.
  void write_to(int fd) const;

  bool operator==(const SessionCommand&) const = default;

 private:
  Fields fields_;
};

// An operation that passed its row's check against a process's camera
// families. Only `check` makes one, so a side that takes this type runs
// the operation without checking it again; a copy keeps the proof.
class CheckedCommand {
 public:
  // The operation, or the first check that refused it (the Error its row's
  // check threw, message unchanged).
  static Result<CheckedCommand> check(SessionCommand command, const camera::SourceFamilies& families);

  const SessionCommand& command() const { return command_; }
  const SessionCommand* operator->() const { return &command_; }

 private:
  explicit CheckedCommand(SessionCommand command) : command_(std::move(command)) {}
  SessionCommand command_;
};

// An operation as a value of a field table (json/fields.hpp): the "command"
// of a request envelope or a workflow step.
struct CommandCodec {
  static SessionCommand read(const json::In& in) { return SessionCommand::deserialize(in); }
  static void write(json::Writer& w, const SessionCommand& c) { c.write(w); }
  static json::Value value(const SessionCommand& c) { return c.to_value(); }
};

// ---- checks shared with other subsystems ---------------------------------------------------

// "feature name must be nonempty and contain no whitespace, control characters or '='"
void validate_feature_name(std::string_view name);
// The address rules of a connect that signs in.
void validate_sign_in_address(const camera::SourceFamilies& families, std::string_view camera);
// RUDIVEDAVA_FRAME_BYTES, 16 MiB when unset.
std::uint64_t frame_bytes();

}  // namespace rudivedava::session
