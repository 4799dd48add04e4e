#pragma once
// Reading the action logs back: opening a log without trusting the file
// system (no links, private permissions, the same file before and after
// opening), listing a runs directory, keeping it within 100 logs and
// 256 MiB, checking every line against the record format, and condensing
// each log into a run summary. Nothing here keeps state between calls.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "sys/fd.hpp"

namespace rudivedava::assistant::log {

inline constexpr std::size_t kMaxLogs = 100;
inline constexpr std::uint64_t kMaxRunsBytes = 256ull << 20;
inline constexpr std::size_t kMaxLine = 65'536;  // with its line end

struct LogFile {
  std::string run_id;
  std::filesystem::path path;
  std::uint64_t size = 0;
};

struct RunRecords {
  std::vector<json::Value> records;
  bool incomplete = false;  // the last line had no line end and was not read
};

struct RunSummary {
  std::string run_id;
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> last_ms;
  std::optional<std::string> goal;
  std::optional<std::string> outcome;
  std::optional<std::string> summary;
  bool complete = false;  // ends with an "end" record and no cut line
  bool active = false;    // another holder has the log's lock
  // The model's calls that did not run as asked: "tool" records refused,
  // failed or not run, and approvals not given.
  std::uint64_t calls_not_run = 0;
  std::filesystem::path path;
};

// The log opened for reading; throws the privacy refusals, or "The
// assistant log changed while opening it."
sys::Fd open_private_log(const std::filesystem::path& path);

// Newest first; a missing directory has none. Entries that are not private
// regular logs named by a run id are passed over.
std::vector<LogFile> list_logs(const std::filesystem::path& dir);

// Deletes the oldest logs until at most 100 of at most 256 MiB remain,
// never the spared run's, never a locked one, never through a link.
void prune_logs(const std::filesystem::path& dir, std::string_view spare_run_id);

// Every complete line of one log, checked and sanitized again. The first
// problem ends the read.
RunRecords read_records(const std::filesystem::path& dir, std::string_view run_id);

// A summary of every readable log, newest first; an unreadable log is left
// out.
std::vector<RunSummary> runs_in(const std::filesystem::path& dir);
std::vector<RunSummary> runs();
std::vector<json::Value> read_log(std::string_view run_id);

}  // namespace rudivedava::assistant::log
