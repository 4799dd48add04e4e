#pragma once
// The action log of one assistant run: a private JSON Lines file, one
// compact record per line (keys in byte order), append-only, holding the
// run's start, model requests and texts, tool calls, approvals,
// observations, human changes, rollovers, limits, stops and its end.
//
// Logs live in "assistant/runs" of the persistent state directory
// (RUDIVEDAVA_SESSION_DIR overriding it), one file per run named by its run
// id. Directories must be real and 0700, files regular, 0600 and within
// 16 MiB. The open log holds an exclusive advisory lock on its file, which
// tells readers and retention in other processes that the run is live.
//
// Every value is sanitized before it is written: the run's own credential
// secrets, registered secrets and anything the secret detector knows become
// "<redacted>", images and long binary words are omitted, and long texts,
// deep values and long lists are cut.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "sys/fd.hpp"
#include "sys/secret.hpp"

namespace rudivedava::assistant::log {

inline constexpr std::uint64_t kMaxLogBytes = 16ull << 20;
inline constexpr std::size_t kMaxRecordText = 65'535;  // without the line end
inline constexpr std::size_t kMaxFieldText = 8192;

// The runs directory refused for being no real directory, open to others,
// or a log file for not being a private regular file within 16 MiB.
inline constexpr std::string_view kNotDirectory = "Use a regular private assistant log directory.";
inline constexpr std::string_view kOpenDirectory = "Keep assistant logs private (chmod 700).";
inline constexpr std::string_view kNotLogFile = "Use a regular private assistant action log within 16 MiB.";
inline constexpr std::string_view kOpenLogFile = "Keep assistant logs private (chmod 600).";

// A record that would take the file past its kind's ceiling. Recognised by
// its code; nothing was written and smaller records may still fit.
struct LogFull {
  static constexpr ErrorCode code{"assistant.log_full"};
};
inline constexpr std::string_view kLogFullText = "The assistant action log reached its size limit.";

// "assistant/runs" in the persistent state directory.
std::filesystem::path directory();

// "r-YYYYMMDD-HHMMSS-hhhh" (hexadecimal digits of either case); the date and
// time are not checked to exist.
bool valid_run_id(std::string_view text);

// The kind's fields in catalogue order; null for a kind outside it.
const std::vector<std::string_view>* kind_fields(std::string_view kind);

// A copy of a value fit for the log, found under `key` at `depth` (0 for a
// field's own value). Every non-empty text of `secrets` is replaced first,
// whatever its length. Never fails.
json::Value sanitize_log_value(const json::Value& value, std::string_view key, std::size_t depth,
                               std::span<const std::string_view> secrets = {});

// The checks on an "assistant" parent of a runs directory (itself checked
// the same way first): when it exists it must be a private real directory.
void check_assistant_dir(const std::filesystem::path& dir);

// Two random bytes for a run id; false when the entropy source failed.
using RandomSource = std::function<bool(std::uint8_t (&bytes)[2])>;

class ActionLog {
 public:
  // A new, empty, locked log with a fresh run id in `dir` (created 0700 with
  // its parents when missing), after the retention pass has made room.
  static ActionLog create(const std::filesystem::path& dir, std::uint64_t now_ms, RandomSource random = {});

  // Appends one record of a kind and gives it as written (without the line
  // end). Throws LogFull, or the failure of the write or sync; "approval",
  // "stop" and "end" are on stable storage when it returns.
  json::Value record(std::string_view kind, const json::Value& fields, std::uint64_t t_ms);

  // A credential this run uses (an API key, a token): replaced in every
  // later record however short it is.
  void add_secret(std::string_view secret);

  // The failure of the retention pass after the latest record, which does
  // not undo the record; none when it passed.
  const std::optional<Error>& retention_warning() const { return retention_warning_; }

  const std::filesystem::path& path() const { return path_; }
  const std::string& run_id() const { return run_id_; }
  std::uint64_t seq() const { return seq_; }
  std::uint64_t bytes() const { return bytes_; }
  bool ended() const { return ended_; }

  ActionLog(ActionLog&&) noexcept = default;
  ActionLog& operator=(ActionLog&&) noexcept = default;

 private:
  ActionLog() = default;

  std::filesystem::path path_;
  std::string run_id_;
  std::uint64_t seq_ = 0;
  std::uint64_t bytes_ = 0;
  sys::Fd file_;
  bool ended_ = false;
  std::vector<sys::SecretBuffer> secrets_;
  std::optional<Error> retention_warning_;
};

}  // namespace rudivedava::assistant::log
