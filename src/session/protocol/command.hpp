#pragma once
// The session command vocabulary: the closed set of 47 operations every
// client sends to a session, read strictly from JSON with fixed messages
// and written in three forms (a document value, the command text of a
// request line, a camera worker's input line).
//
// An operation is an object whose "op" names it, its keys beside "op";
// or an array whose first element is the word and whose other elements
// are the keys in declaration order.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/context.hpp"
#include "dataset/command.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "logins/address/address.hpp"
#include "naming/namer.hpp"
#include "setup/setup.hpp"
#include "storage/policy.hpp"

namespace rudivedava::camera {
class SourceFamilies;
}

namespace rudivedava::session {

// Operation index: declaration order, 0 to 46.
enum class Op : std::uint8_t {
  discover, network_scan, optimize_network, connect, select, disconnect,
  get, set, set_many, execute, start, stop, undo, redo, replay_camera_change,
  read_setup, setup_diff, apply_setup, auto_, manual, capture, schedule, jobs,
  cancel_job, status, frame, grab, activity, features, xml, read_memory,
  write_memory, forward, stop_forward, stop_forward_if, dataset_open,
  dataset_close, dataset_status, dataset_note, dataset_query, dataset_export,
  dataset_open_if, dataset_close_if, dataset_note_if, dataset_query_if,
  dataset_model_query_if, dataset_export_if,
};
inline constexpr std::size_t kOpCount = 47;

// "discover" ... "dataset_export_if".
std::string_view op_word(Op op);
bool is_fieldless(Op op);

// A boolean whose default is true: written only when false.
struct DefaultTrue {
  bool value = true;
  bool operator==(const DefaultTrue&) const = default;
};

// ---- discovery and connection ---------------------------------------------------

struct Discover {
  std::uint64_t timeout_ms = 0;
  bool simulated = false;
  bool operator==(const Discover&) const = default;
};
struct NetworkScan {
  std::uint64_t timeout_ms = 0;
  bool operator==(const NetworkScan&) const = default;
};
struct OptimizeNetwork {
  std::uint64_t bytes_per_second = 0;
  bool operator==(const OptimizeNetwork&) const = default;
};
struct Connect {
  std::string camera;
  std::uint64_t timeout_ms = 0;
  std::optional<logins::Login> login;  // the password is wiped on release
  DefaultTrue saved_login;
  bool operator==(const Connect&) const = default;
};
struct Select {
  std::string camera;
  bool operator==(const Select&) const = default;
};

// ---- features and device memory ---------------------------------------------------

struct FeatureValue {
  std::string feature;
  std::string value;
  bool operator==(const FeatureValue&) const = default;
};
struct Get {
  std::string feature;
  bool operator==(const Get&) const = default;
};
struct Set {
  std::string feature;
  std::string value;
  bool operator==(const Set&) const = default;
};
struct SetMany {
  std::vector<FeatureValue> values;
  bool operator==(const SetMany&) const = default;
};
struct Execute {
  std::string feature;
  bool operator==(const Execute&) const = default;
};
struct ReadMemory {
  std::uint64_t address = 0;
  std::uint64_t length = 0;
  bool operator==(const ReadMemory&) const = default;
};
struct WriteMemory {
  std::uint64_t address = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const WriteMemory&) const = default;
};

// ---- history, setups, automatic control ---------------------------------------------

struct ReplayCameraChange {
  std::string token;
  bool undo = false;
  bool operator==(const ReplayCameraChange&) const = default;
};
struct SetupDiff {
  std::optional<std::string> name;
  std::optional<setup::Setup> setup;
  bool allow_other_model = false;
  bool operator==(const SetupDiff&) const = default;
};
struct ApplySetup {
  std::optional<std::string> name;
  std::optional<setup::Setup> setup;
  std::optional<std::string> digest;
  bool allow_other_model = false;
  bool strict = false;
  std::optional<std::vector<setup::Confirmed>> confirmed_disruptive;
  bool operator==(const ApplySetup&) const = default;
};
struct Auto {
  std::optional<double> balance;
  bool operator==(const Auto&) const = default;
};
struct Manual {
  bool revert = false;
  bool operator==(const Manual&) const = default;
};

// ---- capture, inspection, activity ----------------------------------------------------

struct Capture {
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
struct CancelJob {
  std::uint64_t id = 0;
  bool operator==(const CancelJob&) const = default;
};
enum class FrameFormat : std::uint8_t { auto_, jpeg, png };
json::WordSet words_of(FrameFormat);
using Region = std::array<double, 4>;  // x, y, width, height as fractions
struct Frame {
  std::uint32_t fresh = 1;
  std::uint64_t timeout_ms = 3000;
  std::uint32_t max_dimension = 1024;
  FrameFormat format = FrameFormat::auto_;
  std::optional<Region> region;
  bool operator==(const Frame&) const = default;
};
struct Grab {
  std::uint64_t timeout_ms = 0;
  bool operator==(const Grab&) const = default;
};
struct Activity {
  std::optional<std::uint64_t> after;
  std::uint64_t timeout_ms = 0;
  bool operator==(const Activity&) const = default;
};

// ---- forwarding -------------------------------------------------------------------

struct Forward {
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
  bool operator==(const Forward&) const = default;
};
struct StopForwardIf {
  std::string forwarding_id;
  bool operator==(const StopForwardIf&) const = default;
};

// ---- datasets (their records and checks belong to the dataset store) ----------------

using dataset::ExportFormat;
using dataset::MediaExport;
using dataset::OpenMode;
using DatasetOpen = dataset::Open;
using DatasetNote = dataset::Note;
using DatasetQuery = dataset::Query;
using DatasetExport = dataset::Export;
using DatasetOpenIf = dataset::OpenIf;
using DatasetCloseIf = dataset::CloseIf;
using DatasetNoteIf = dataset::NoteIf;
using DatasetQueryIf = dataset::QueryIf;  // also the fields of dataset_model_query_if
using DatasetExportIf = dataset::ExportIf;

// Fieldless operations hold nothing.
struct Fieldless {
  bool operator==(const Fieldless&) const = default;
};

// ---- the operation --------------------------------------------------------------------

using Fields = std::variant<Fieldless, Discover, NetworkScan, OptimizeNetwork, Connect, Select, Get, Set, SetMany,
                            Execute, ReplayCameraChange, SetupDiff, ApplySetup, Auto, Manual, Capture, Schedule,
                            CancelJob, Frame, Grab, Activity, ReadMemory, WriteMemory, Forward, StopForwardIf,
                            DatasetOpen, DatasetNote, DatasetQuery, DatasetExport, DatasetOpenIf, DatasetCloseIf,
                            DatasetNoteIf, DatasetQueryIf, DatasetExportIf>;

class SessionCommand {
 public:
  // A fieldless operation.
  explicit SessionCommand(Op op);
  // An operation with fields; `op` tells dataset_query_if from
  // dataset_model_query_if, which share theirs.
  SessionCommand(Op op, Fields fields);

  Op op() const { return op_; }
  std::size_t op_index() const { return static_cast<std::size_t>(op_); }
  const Fields& fields() const { return fields_; }
  template <class T>
  const T& as() const { return std::get<T>(fields_); }

  // One whole text holding exactly one operation, whitespace around it.
  static SessionCommand from_json_slice(std::string_view bytes);
  // The operation at a value of a larger document (an envelope's
  // "command"); messages carry the enclosing reader's position if any.
  static SessionCommand deserialize(const json::In& in);
  // The index of the operation word a value holds.
  static Op op_index(const json::In& in);

  // Throws the first failing check (Error with its message only).
  // Camera selectors are checked against the families of this build.
  void validate() const;
  void validate(const camera::SourceFamilies& families) const;

  // The document value: an object, keys in byte order. Cannot fail.
  json::Value to_value() const;
  // Appends the compact text; "op" first, keys in declaration order.
  void write_value(std::string& out) const;
  // The same text written to a descriptor, without a newline. Throws the
  // I/O error that stopped it; bytes already written stay written.
  void write_to(int fd) const;

  bool operator==(const SessionCommand&) const = default;

 private:
  Op op_;
  Fields fields_;
};

// ---- checks shared with other subsystems ---------------------------------------------------

// "feature name must be nonempty and contain no whitespace, control characters or '='"
void validate_feature_name(std::string_view name);
// The address rules of a connect that signs in.
void validate_sign_in_address(std::string_view camera);
// RUDIVEDAVA_FRAME_BYTES, 16 MiB when unset.
std::uint64_t frame_bytes();

}  // namespace rudivedava::session
