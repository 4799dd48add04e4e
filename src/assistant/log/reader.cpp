/*
 * Opens, lists, prunes, reads and summarizes run logs. list_logs() is the base for both
 * prune_logs() and runs_in(), and each log's content is reached through open_private_log(), which
 * compares the file's identity around the open. Single files that fail a check are skipped when
 * listing, pruning or summarizing, but make read_records() throw. The advisory lock that a live
 * run holds on its log is what keeps pruning from deleting it and what marks a summary as active.
 */
#include "assistant/log/reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "assistant/log/log.hpp"
#include "error/error.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::assistant::log {

namespace {

constexpr std::size_t kBuffer = 8192;

// The silent twin of check_log_stat(), for callers that skip a bad file instead of throwing; both
// must apply the same rules. The mask covers the group and other bits: 0600 passes, 0640 does not.
bool private_log(const struct stat& st) {
  return S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxLogBytes && (st.st_mode & 077) == 0;
}

void check_log_stat(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxLogBytes) throw Error(std::string(kNotLogFile));
  if ((st.st_mode & 077) != 0) throw Error(std::string(kOpenLogFile));
}

struct stat lstat_or_throw(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw Error::os(errno);
  return st;
}

// Device and inode together identify a file; an inode number alone can recur on another device.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A missing directory throws here, so list_logs() tests for that case before calling.
void check_runs_dir(const std::filesystem::path& dir) {
  check_assistant_dir(dir);
  const struct stat st = lstat_or_throw(dir);
  if (!S_ISDIR(st.st_mode)) throw Error(std::string(kNotDirectory));
  if ((st.st_mode & 077) != 0) throw Error(std::string(kOpenDirectory));
}

// Any failure counts as locked. flock belongs to the open file description, so a log opened a
// second time conflicts even with a run in this same process.
bool try_lock(int fd) {
  return sys::restart_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

// A floating-point number such as 1.0 is refused, even when its value is whole.
bool non_negative_integer(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// Callers dereference pointers right after the test that leads here, so this must never return.
[[noreturn]] void invalid() { throw Error("The assistant action log has an invalid record."); }

// Lines through a small buffer, each read up to one byte past the longest
// allowed line.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // False at the end; `line` holds the bytes read, `ended` whether a line
  // end closed them.
  bool next(std::string& line, bool& ended) {
    // Stops at 65,537 bytes, one more than a line may have, so the caller can tell an overlong
    // line from one that just fits without reading all of it. Bytes after the line end stay in
    // buffer_ for the next call.
    line.clear();
    ended = false;
    while (line.size() <= kMaxLine) {
      if (pos_ == len_) {
        len_ = sys::read_some(fd_, buffer_, sizeof buffer_);
        pos_ = 0;
        // At the end of the file a last line without its end is still delivered, with `ended`
        // false.
        if (len_ == 0) return !line.empty();
      }
      const char* start = buffer_ + pos_;
      // Limits the search to the bytes the line may still take. After 65,536 bytes without a line
      // end, that is exactly one.
      const std::size_t room = std::min(len_ - pos_, kMaxLine + 1 - line.size());
      const void* nl = std::memchr(start, '\n', room);
      const std::size_t take = nl ? static_cast<const char*>(nl) - start + 1 : room;
      line.append(start, take);
      pos_ += take;
      if (nl) {
        ended = true;
        return true;
      }
    }
    return true;
  }

 private:
  int fd_;
  char buffer_[kBuffer];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

}  // namespace

// The path is examined before and after the open, and both results must match the descriptor. A
// file swapped in between has another inode and is refused; the mode and size tests then hold for
// the file that was really opened.
sys::Fd open_private_log(const std::filesystem::path& path) {
  const struct stat first = lstat_or_throw(path);
  check_log_stat(first);
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw Error::os(errno);
  const struct stat second = lstat_or_throw(path);
  check_log_stat(second);
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) throw Error::os(errno);
  if (!same_file(first, second) || !same_file(first, opened))
    throw Error("The assistant log changed while opening it.");
  return fd;
}

std::vector<LogFile> list_logs(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    throw Error::os(errno);
  }
  check_runs_dir(dir);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) throw Error::os(errno);
  std::vector<LogFile> logs;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call and saved before closedir can change it.
    errno = 0;
    const dirent* entry = ::readdir(d);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) throw Error::os(err);
      break;
    }
    const std::string_view name = entry->d_name;
    if (!name.ends_with(".jsonl") || !utf8::is_valid(name)) continue;
    const std::string_view id = name.substr(0, name.size() - 6);
    if (!valid_run_id(id)) continue;
    const std::filesystem::path path = dir / name;
    struct stat file {};
    // A file that vanished since readdir is passed over too.
    if (::lstat(path.c_str(), &file) != 0 || !private_log(file)) continue;
    logs.push_back({std::string(id), path, static_cast<std::uint64_t>(file.st_size)});
  }
  // The time stamp has a fixed width, so text order is time order. Ids from the same second are
  // ordered by their random suffix.
  std::sort(logs.begin(), logs.end(), [](const LogFile& a, const LogFile& b) { return a.run_id > b.run_id; });
  return logs;
}

// Walks the list from its back, the oldest log, until both limits hold. Spared, locked and
// unopenable logs count towards the limits but stay, so the directory can remain above them. With
// 101 small idle logs, just the oldest goes.
void prune_logs(const std::filesystem::path& dir, std::string_view spare_run_id) {
  const std::vector<LogFile> logs = list_logs(dir);
  std::size_t count = logs.size();
  std::uint64_t total = 0;
  for (const LogFile& log : logs) total += log.size;
  for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
    if (count <= kMaxLogs && total <= kMaxRunsBytes) break;
    if (it->run_id == spare_run_id) continue;
    sys::Fd fd;
    try {
      fd = open_private_log(it->path);
    } catch (const Error&) {
      continue;
    }
    if (!try_lock(fd.get())) continue;  // a live run
    struct stat now {};
    struct stat opened {};
    // The name may have come to mean another file since it was opened. The lock covers the opened
    // file, so the name is removed only if it still leads to that one.
    if (::lstat(it->path.c_str(), &now) == 0 && private_log(now) && ::fstat(fd.get(), &opened) == 0 &&
        same_file(now, opened) && ::unlink(it->path.c_str()) == 0) {
      --count;
      total = total > it->size ? total - it->size : 0;
    }
    ::flock(fd.get(), LOCK_UN);
  }
}

RunRecords read_records(const std::filesystem::path& dir, std::string_view run_id) {
  // Comes before the id is joined to the path, so the name cannot lead out of the directory.
  if (!valid_run_id(run_id)) throw Error::usage("Choose an assistant run ID from the recent tasks list.");
  check_runs_dir(dir);
  const sys::Fd fd = open_private_log(dir / (std::string(run_id) + ".jsonl"));
  LineReader reader(fd.get());
  RunRecords out;
  std::uint64_t expected = 1;
  std::uint64_t total = 0;
  bool ended = false;
  std::string line;
  bool closed = false;
  while (reader.next(line, closed)) {
    // The size was tested when opening; this total bounds the read itself, should the file grow
    // meanwhile.
    total += line.size();
    if (line.size() > kMaxLine || total > kMaxLogBytes)
      throw Error("The assistant action log exceeds its size limit.");
    // A cut last line is no error: the records before it are returned and the flag is set. An
    // overlong line has already thrown above.
    if (!closed) {
      out.incomplete = true;
      break;
    }
    json::Value value;
    try {
      value = json::parse(std::string_view(line).substr(0, line.size() - 1));
    } catch (const std::exception&) {
      throw Error("The assistant action log has an unreadable record.");
    }
    // Nothing may follow an "end" record.
    if (ended || !value.is_object()) invalid();
    auto get = [&](const char* key) -> const json::Value* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    const json::Value* v = get("v");
    const json::Value* run = get("run");
    const json::Value* seq = get("seq");
    const json::Value* t = get("t");
    const json::Value* kind = get("kind");
    if (!v || !v->is_number_integer() || v->get<std::int64_t>() != 1) invalid();
    // A log renamed to another run's id is refused here.
    if (!run || !run->is_string() || run->get_ref<const std::string&>() != run_id) invalid();
    // Accepts 1, 2, 3 and so on, so a missing, repeated or reordered line ends the read.
    if (!seq || !non_negative_integer(*seq) || seq->get<std::uint64_t>() != expected) invalid();
    if (!t || !non_negative_integer(*t)) invalid();
    if (!kind || !kind->is_string()) invalid();
    const std::string& kind_name = kind->get_ref<const std::string&>();
    const std::vector<std::string_view>* fields = kind_fields(kind_name);
    if (!fields) invalid();

    json::Value record = json::Value::object();
    // The run's registered secrets are not known here, so only the general rules apply. Keys
    // outside the catalogue are not copied.
    for (const char* key : {"v", "t", "run", "seq", "kind"}) record[key] = sanitize_log_value(*get(key), key, 0);
    for (std::string_view name : *fields) {
      auto it = value.find(name);
      if (it != value.end()) record[std::string(name)] = sanitize_log_value(*it, name, 0);
    }
    ended = kind_name == "end";
    out.records.push_back(std::move(record));
    ++expected;
  }
  return out;
}

std::vector<RunSummary> runs_in(const std::filesystem::path& dir) {
  std::vector<RunSummary> out;
  for (const LogFile& log : list_logs(dir)) {
    RunRecords read;
    try {
      read = read_records(dir, log.run_id);
    } catch (const Error&) {
      continue;
    }
    RunSummary s;
    s.run_id = log.run_id;
    s.path = log.path;
    // Counts records, not distinct calls; each comparison adds 0 or 1. A tool "error", a tool
    // "refused" and an approval with a decision other than "approved" make 3, while an approval
    // without a decision adds nothing.
    for (const json::Value& r : read.records) {
      const auto text = [&r](const char* key) {
        auto it = r.find(key);
        return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
      };
      // Indexing a const value needs the key to exist; read_records() has ensured "kind" and "t"
      // in every record.
      if (r["kind"] == "tool") {
        const std::string outcome = text("outcome");
        s.calls_not_run += outcome == "refused" || outcome == "error" || outcome == "not_run";
      } else if (r["kind"] == "approval") {
        const std::string decision = text("decision");
        s.calls_not_run += !decision.empty() && decision != "approved";
      }
    }
    for (const json::Value& r : read.records) {
      if (r["kind"] != "start") continue;
      s.started_ms = r["t"].get<std::uint64_t>();
      if (auto g = r.find("goal"); g != r.end() && g->is_string()) s.goal = g->get<std::string>();
      break;
    }
    if (!read.records.empty()) {
      const json::Value& last = read.records.back();
      s.last_ms = last["t"].get<std::uint64_t>();
      if (last["kind"] == "end") {
        if (auto o = last.find("outcome"); o != last.end() && o->is_string()) s.outcome = o->get<std::string>();
        if (auto m = last.find("summary"); m != last.end() && m->is_string()) s.summary = m->get<std::string>();
        // An "end" followed by a cut line is still the last record, so the flag must be consulted
        // as well.
        s.complete = !read.incomplete;
      }
    }
    try {
      const sys::Fd fd = open_private_log(log.path);
      // The probe takes the lock itself when it is free, hence the unlock right after.
      s.active = !try_lock(fd.get());
      if (!s.active) ::flock(fd.get(), LOCK_UN);
    } catch (const Error&) {
      s.active = false;
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<RunSummary> runs() {
  std::vector<RunSummary> out = runs_in(directory());
  std::sort(out.begin(), out.end(), [](const RunSummary& a, const RunSummary& b) { return a.run_id > b.run_id; });
  return out;
}

// The incomplete flag is lost here; a caller that must notice a cut last line needs
// read_records().
std::vector<json::Value> read_log(std::string_view run_id) { return read_records(directory(), run_id).records; }

}  // namespace rudivedava::assistant::log
