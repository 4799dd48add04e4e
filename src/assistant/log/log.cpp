/*
 * Creates a run's log file and appends records to it. create() checks the directories, picks an
 * unused id, opens and locks the file, then prunes old logs; record() filters the given fields
 * through the catalogue, sanitizes them, adds the common keys and appends one line. The size and
 * sequence limits rest on bytes_ and seq_, which count what this object has written, so nothing
 * else may append to the file. Secrets must be registered before the records that could contain
 * them, and an "end" record refuses whatever follows.
 */
#include "assistant/log/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "assistant/log/reader.hpp"
#include "statefile/statefile.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace rudivedava::assistant::log {

namespace {

// Ceilings rise in steps of 64 KiB, the longest line with its end: ordinary records stop 192 KiB
// short of the maximum, approvals 128, stops 64, and "end" may use it all. However full ordinary
// records leave the file, one approval, one stop and one end still fit.
constexpr std::uint64_t kOrdinaryCeiling = kMaxLogBytes - (192u << 10);

struct Kind {
  std::vector<std::string_view> fields;
  std::uint64_t ceiling = kOrdinaryCeiling;
  bool synced = false;
};

const std::map<std::string_view, Kind, std::less<>>& catalogue() {
  static const std::map<std::string_view, Kind, std::less<>> kinds = {
      {"start", {{"goal", "mode", "scope", "limits", "provider", "model", "effort", "app_version", "actor"}}},
      {"request", {{"segment", "round", "ms", "stop", "usage", "cost_usd"}}},
      {"text", {{"segment", "round", "text"}}},
      {"tool", {{"call_id", "name", "risk", "args", "outcome", "issues", "summary", "commands"}}},
      {"approval",
       {{"request_id", "tool", "risk", "summary", "decision", "scope", "by", "note", "waited_ms"},
        kMaxLogBytes - (128u << 10),
        true}},
      {"observation", {{"camera", "frame_id", "frame_ts_ns", "sent", "metrics"}}},
      {"human_change", {{"activity_id", "actor", "camera", "resource", "operation", "feature", "label"}}},
      {"rollover", {{"from", "to", "reason", "checkpoint_sha256"}}},
      {"limit", {{"name", "used", "max"}}},
      {"stop", {{"by", "reason"}, kMaxLogBytes - (64u << 10), true}},
      {"end", {{"outcome", "summary", "totals", "leftovers"}, kMaxLogBytes, true}},
  };
  return kinds;
}

// The pointer leads into a static map that is not changed after it is built, so it may be kept.
const Kind* find_kind(std::string_view kind) {
  auto it = catalogue().find(kind);
  return it == catalogue().end() ? nullptr : &it->second;
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool hex(char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "%Y%m%d-%H%M%S" of a UTC time in milliseconds.
std::string run_time(std::uint64_t ms) {
  // The value must fit a signed 64-bit integer before it becomes a time_t. Years past 9999 still
  // get through here and come out with a longer date.
  if (ms > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    throw Error("out of range integral type conversion attempted");
  const time_t seconds = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  char text[64];
  if (::gmtime_r(&seconds, &tm) == nullptr || ::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm) == 0)
    throw Error("Use a supported action-log timestamp.");
  return text;
}

bool default_random(std::uint8_t (&bytes)[2]) { return sys::fill_random(bytes, sizeof bytes); }

}  // namespace

std::filesystem::path directory() { return statefile::state_dir() / "assistant" / "runs"; }

// The length is 2 + 8 + 1 + 6 + 1 + 4 = 22, with dashes at offsets 1, 10 and 17. No slash or dot
// can pass, so an accepted id is a single file name when joined to a directory.
bool valid_run_id(std::string_view t) {
  if (t.size() != 22 || !t.starts_with("r-") || t[10] != '-' || t[17] != '-') return false;
  for (std::size_t i = 2; i < 10; ++i) {
    if (!digit(t[i])) return false;
  }
  for (std::size_t i = 11; i < 17; ++i) {
    if (!digit(t[i])) return false;
  }
  for (std::size_t i = 18; i < 22; ++i) {
    if (!hex(t[i])) return false;
  }
  return true;
}

const std::vector<std::string_view>* kind_fields(std::string_view kind) {
  const Kind* k = find_kind(kind);
  return k ? &k->fields : nullptr;
}

void check_assistant_dir(const std::filesystem::path& dir) {
  std::filesystem::path path = dir.lexically_normal();
  // A trailing slash leaves an empty file name. Without this step the parent of
  // "x/assistant/runs/" would be "x/assistant/runs", whose name is not "assistant", and the check
  // would be skipped.
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty() || parent == path || parent.filename() != "assistant") return;
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0) {
    // A parent that does not exist yet passes; create() makes the levels later.
    if (errno == ENOENT) return;
    throw Error::os(errno);
  }
  // Goes upward first, so with nested "assistant" directories the outermost problem is the one
  // reported. lstat does not follow links, so a linked parent fails the directory test below.
  check_assistant_dir(parent);
  if (!S_ISDIR(st.st_mode)) throw Error(std::string(kNotDirectory));
  if ((st.st_mode & 077) != 0) throw Error(std::string(kOpenDirectory));
}

ActionLog ActionLog::create(const std::filesystem::path& dir, std::uint64_t now_ms, RandomSource random) {
  check_assistant_dir(dir);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    std::filesystem::path failed;
    if (const int err = sys::make_private_levels(dir, &failed)) throw Error::os(err, failed.string());
  }
  switch (sys::privacy_of(dir)) {
    case sys::DirPrivacy::not_directory: throw Error(std::string(kNotDirectory));
    case sys::DirPrivacy::open: throw Error(std::string(kOpenDirectory));
    default: sys::check_private_dir(dir);
  }
  std::error_code ec;
  // The canonical path is absolute, so the pruning after each record, which starts from path_,
  // does not depend on the current directory.
  const std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
  if (ec) throw Error::os(ec.value(), dir.string());

  const std::string stamp = run_time(now_ms);
  if (!random) random = default_random;
  ActionLog log;
  // Only a name collision leads to another try. The two bytes give 65,536 suffixes per second of
  // the clock; a source that keeps repeating itself runs out after 100 tries.
  for (int attempt = 0; attempt < 100 && !log.file_; ++attempt) {
    std::uint8_t bytes[2] = {};
    if (!random(bytes)) throw Error("Could not allocate an assistant run ID.");
    const std::string id = fmt::format("r-{}-{:02x}{:02x}", stamp, bytes[0], bytes[1]);
    // Catches a five-digit year, which makes the id 23 characters long instead of 22.
    if (!valid_run_id(id)) throw Error("Use an action-log timestamp before the year 10000.");
    const std::filesystem::path path = canonical / (id + ".jsonl");
    // O_EXCL makes an existing name fail with EEXIST rather than open another run's log, and
    // O_APPEND puts each write at the end of the file.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw Error::os(errno).context("Could not create the assistant action log.");
    }
    log.file_.reset(fd);
    log.path_ = path;
    log.run_id_ = id;
  }
  if (!log.file_) throw Error("Could not allocate a unique assistant run ID.");
  if (sys::restart_interrupted([&] { return ::flock(log.file_.get(), LOCK_EX | LOCK_NB); }) != 0)
    throw Error::os(errno).context("The assistant action log is busy.");
  // The new log already counts towards the limits here, but its id is spared. Unlike in record(),
  // a failure of this pass fails the whole call.
  prune_logs(canonical, log.run_id_);
  return log;
}

void ActionLog::add_secret(std::string_view secret) {
  if (secret.empty()) return;
  // A refresh may hand back the credential the run already has.
  for (const auto& known : secrets_) {
    if (known.view() == secret) return;
  }
  secrets_.emplace_back(secret);
}

json::Value ActionLog::record(std::string_view kind, const json::Value& fields, std::uint64_t t_ms) {
  if (ended_) throw Error("The assistant action log already has an end record.");
  const Kind* k = find_kind(kind);
  if (!k) throw Error("Use a documented assistant action-log event.");

  // The views point into secrets_ and are rebuilt for each record, because add_secret() may
  // reallocate the vector.
  std::vector<std::string_view> secrets;
  secrets.reserve(secrets_.size());
  for (const auto& s : secrets_) secrets.push_back(s.view());

  json::Value record = json::Value::object();
  // Names outside the kind's catalogue entry are dropped silently, and a value that is no object
  // gives a record with the common keys alone.
  if (fields.is_object()) {
    for (std::string_view name : k->fields) {
      auto it = fields.find(name);
      if (it == fields.end()) continue;
      json::Value clean = sanitize_log_value(*it, name, 0, secrets);
      // The size is that of the JSON text, quotes and escapes included. The goal is exempt because
      // the sanitizer allows it 16,384 bytes.
      if (name != "goal" && json::dump(clean).size() > kMaxFieldText)
        clean = json::Value{{"summary", "Log field exceeded 8 KiB."}, {"truncated", true}};
      record[std::string(name)] = std::move(clean);
    }
  }
  // read_records() demands these keys: version 1, the run id of the file name and a sequence that
  // starts at 1 without gaps. A record refused below has not advanced seq_, so it leaves no gap.
  record["v"] = 1;
  record["t"] = t_ms;
  record["run"] = run_id_;
  record["seq"] = seq_ + 1;
  record["kind"] = kind;

  std::string line = json::dump(record);
  // The field limit does not ensure this one: nine fields of 8192 bytes already make 73,728.
  if (line.size() > kMaxRecordText) throw Error("Keep each assistant action-log record within 64 KiB.");
  line.push_back('\n');
  // The sum saturates instead of wrapping, so an overflow would still exceed the ceiling.
  const std::uint64_t after = bytes_ > std::numeric_limits<std::uint64_t>::max() - line.size()
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : bytes_ + line.size();
  if (after > k->ceiling) throw Error(LogFull::code, std::string(kLogFullText));

  try {
    sys::write_all(file_.get(), line);
  } catch (const Error& e) {
    throw Error(e).context("Could not append the assistant action log.");
  }
  if (k->synced) {
    try {
      sys::full_sync(file_.get());
    } catch (const Error& e) {
      throw Error(e).context("Could not sync the assistant action log.");
    }
  }
  bytes_ = after;
  ++seq_;
  if (kind == "end") ended_ = true;

  // The record stands whatever retention does; its failure is reported
  // beside it.
  retention_warning_.reset();
  // Runs after every record because the live log grows too.
  try {
    prune_logs(path_.parent_path(), run_id_);
  } catch (const Error& e) {
    retention_warning_ = e;
  }
  return record;
}

}  // namespace rudivedava::assistant::log
