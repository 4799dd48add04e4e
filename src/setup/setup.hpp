#pragma once
// Setup documents: a named snapshot of one camera's writable values, its
// JSON forms (file, compact and value), the rules every document must pass,
// its digest, and the camera reading a document is built from.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "camera_profile/profile.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/record.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {
class SourceFamilies;
}

namespace rudivedava::setup {

inline constexpr std::size_t kMaxBytes = 262'144;  // file form, final line feed included
inline constexpr std::size_t kMaxValues = 512;
inline constexpr std::size_t kMaxSkipped = 1024;
inline constexpr std::size_t kMaxBanks = 4;
inline constexpr std::size_t kMaxText = 1024;
inline constexpr std::size_t kMaxNoteChars = 512;

// One selector setting under which a value applies: LineSelector = Line2.
struct Bank {
  std::string selector;
  std::string value;
  auto operator<=>(const Bank&) const = default;
};

// A saved value: a boolean, a number as it was read, or text.
struct Scalar {
  std::variant<bool, std::uint64_t, std::int64_t, double, std::string> v;
  // "true"/"false", the number as JSON writes it, or the text itself.
  std::string text() const;
  bool operator==(const Scalar&) const = default;
};

struct SetupValue {
  std::string feature;
  Scalar value;
  std::vector<Bank> at;
  bool operator==(const SetupValue&) const = default;
};

struct Skipped {
  std::string feature;
  std::vector<Bank> at;
  std::string reason;
  bool operator==(const Skipped&) const = default;
};

// The program's own automatic exposure balance (0 quality, 1 frame rate).
struct SavedAuto {
  double balance = 0;
  bool operator==(const SavedAuto&) const = default;
};

struct SavedCamera {
  types::Transport transport;
  std::string vendor;
  std::string model;
  std::optional<std::string> serial;
  std::optional<std::string> id;  // only hub cameras keep their selector
  camera_profile::CameraKind kind = camera_profile::CameraKind::unknown;

  // The identity worth keeping of a connected camera. Its family tells
  // whether it is a hub camera, whose selector is its identity.
  static SavedCamera from_info(const types::CameraInfo& info, const camera::SourceFamilies& families);
  bool operator==(const SavedCamera&) const = default;
};

// Whether the camera's family takes it for a hub camera.
bool is_hub_camera(const types::CameraInfo& info, const camera::SourceFamilies& families);

struct Setup {
  std::uint32_t version = 1;
  std::string name;
  std::string saved_at;
  std::optional<std::string> note;
  SavedCamera camera;
  std::optional<SavedAuto> auto_;  // the document's `auto` member
  std::vector<SetupValue> values;
  std::vector<Skipped> skipped;

  // Compact form: no white space, members in declaration order. The bytes
  // the digest is taken of, and the form inside session operations.
  void serialize(json::Writer& w) const;
  std::string compact() const;
  // Value form: a document tree, keys in byte order.
  json::Value to_value() const;
  bool operator==(const Setup&) const = default;
};

// What a camera worker reports of a camera's current writable values.
struct Reading {
  SavedCamera camera;
  std::optional<SavedAuto> auto_;
  std::vector<SetupValue> values;
  std::vector<Skipped> skipped;

  json::Value to_value() const;
  static Reading read(const json::In& in);
  bool operator==(const Reading&) const = default;
};

// A confirmation of a reviewed disruptive change: a bare feature name
// (values without banks) or a feature at exactly these banks.
struct ConfirmedAt {
  std::string feature;
  std::vector<Bank> at;
  bool operator==(const ConfirmedAt&) const = default;
};

struct Confirmed {
  std::variant<std::string, ConfirmedAt> v;

  void validate() const;
  // The entry confirming one change row of a comparison, or nothing when
  // the row carries no usable feature and banks.
  static std::optional<Confirmed> of_change(const json::Value& row);
  static Confirmed read(const json::In& in);
  void write(json::Writer& w) const;
  json::Value to_value() const;
  bool operator==(const Confirmed&) const = default;
};

// ---- errors -------------------------------------------------------------------

// A document of a version newer than this program reads.
struct NewerVersion {
  static constexpr ErrorCode code{"setup.newer_version"};
  std::uint64_t version = 0;
};
// "setup version {} was written by a newer Rudivedava; this one reads version 1"
Error newer_version_error(std::uint64_t version);

// "A setup named {} exists{}; pass --replace to overwrite it"
inline constexpr ErrorCode name_taken_code{"setup.name_taken"};
Error name_taken_error(std::string_view name, std::optional<std::string> problem);

// "{} holds a setup named {}, not {}"
inline constexpr ErrorCode misnamed_code{"setup.misnamed"};
Error misnamed_error(std::string_view file, std::string_view holds, std::string_view name);

// True when a NewerVersion refusal is anywhere in the error's chain.
bool is_newer_version(const Error& error);

// ---- reading and writing --------------------------------------------------------

// The bare document, or the whole JSON envelope of `setup show NAME --json`.
Setup document(const json::In& in);
Setup document(const json::Value& value);
// JSON text read as a document (positions in its messages), not validated.
Setup document_from_text(std::string_view bytes);
// Bytes of at most 256 KiB: parsed, read as a document and validated.
Setup parse(std::string_view bytes);
// A file read with read_bounded and parse.
Setup read_file(const std::filesystem::path& path);
// The file's bytes, at most 256 KiB; a longer file is refused unread.
std::string read_bounded(const std::filesystem::path& path);

// The file form: two-space indented JSON in declaration order and one line
// feed; what the store writes and the size limit measures.
std::string encode_pretty(const Setup& setup);
// "sha256:" and the 64 lower-case hex digits of the compact form's SHA-256.
std::string digest(const Setup& setup);

// ---- rules --------------------------------------------------------------------

void validate(const Setup& setup);
void validate_digest(std::string_view text);
void validate_name(std::string_view name);
void validate_note(std::string_view note);
void check_text(std::string_view label, std::string_view text);
void check_bank(std::string_view feature, const Bank& bank);

// The setup name of a folder entry "<name>.json", if it is one.
std::optional<std::string> name_of_file(const std::filesystem::path& path);
// The last component as text, or the whole path when it has none.
std::string file_name(const std::filesystem::path& path);
// One-line display text: control characters become spaces, long texts are
// cut to 239 characters and an ellipsis.
std::string printable(std::string_view text);

// The error a store read of an existing file becomes, with its category
// and the command that repairs it.
Error read_failure(std::string_view name, const std::filesystem::path& path, const Error& error);

// ---- order and building -------------------------------------------------------------

// (group, rank, feature): stream-locked geometry first, then switches that
// disarm, modes, plain values, switches that arm, automatic functions and
// selectors; the order in which a setup is restored.
struct OrderKey {
  std::uint8_t group = 0;
  std::uint8_t rank = 0;
  std::string feature;
  auto operator<=>(const OrderKey&) const = default;
};

OrderKey order_key(std::string_view feature, std::optional<std::string_view> value_text);
void sort_values(std::vector<SetupValue>& values);
// A document from a reading that always fits the size limit: values in
// restore order, lists capped, skipped entries dropped (never values) with
// one summary entry when needed.
Setup from_read(std::string_view name, std::optional<std::string_view> note, const Reading& reading);

}  // namespace rudivedava::setup
