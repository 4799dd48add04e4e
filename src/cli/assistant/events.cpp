#include "cli/assistant/events.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "assistant/log/log.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "json/members.hpp"
#include "sys/fd.hpp"

namespace rudivedava::cli::assistant {

namespace {

// What a copied record is checked by; the rest of it is only checked to be JSON.
constexpr std::string_view kSequenceFieldNames[] = {"v", "run", "seq"};
constexpr std::span<const std::string_view> kSequenceFields{kSequenceFieldNames};
using Fields = std::array<json::Value, std::size(kSequenceFieldNames)>;

// The longest unfinished record, and room for one read behind it.
constexpr std::size_t kHeld = kLongestRecord + kEventRead;
constexpr std::size_t kCacheLine = 64;
// The room the reads of short records take turns in.
constexpr std::size_t kNearRoom = 4 * kEventRead;

bool regular(const struct stat& st) { return S_ISREG(st.st_mode); }

bool is_integer(const json::Value& v) { return v.is_number_integer() || v.is_number_unsigned(); }

// A record of this run with the sequence number that comes next; `fields`
// holds its members named in kSequenceFields, in that order.
bool in_sequence(const json::MembersFound& found, const Fields& fields, std::string_view run_id,
                 std::uint64_t seq) {
  if (!found.object || !found.present[0] || !found.present[1] || !found.present[2]) return false;
  const auto& [v, run, s] = fields;
  if (!is_integer(v) || v != 1) return false;
  if (!run.is_string() || run.get_ref<const std::string&>() != run_id) return false;
  return s.is_number_unsigned() && s.get<std::uint64_t>() == seq;
}

// The same test on a record's members as they stand in compact text: `v`
// written 1, `run` the run id with no escape in it and `seq` the digits of
// the next number. Anything else is left to the strict reading.
bool in_sequence(std::span<const std::string_view> raw, std::string_view run_id, std::uint64_t seq) {
  const std::string_view v = raw[0];
  const std::string_view run = raw[1];
  const std::string_view s = raw[2];
  if (v != "1" || run.size() != run_id.size() + 2 || run.front() != '"' || run.back() != '"' ||
      run.substr(1, run_id.size()) != run_id) {
    return false;
  }
  // At most 19 digits, by the one-pass reading: no overflow.
  if (s.empty() || s[0] == '-') return false;
  std::uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n == seq;
}

}  // namespace

void EventStream::open(const std::filesystem::path& log_dir, std::string_view run_id) {
  const std::filesystem::path path = log_dir / (std::string(run_id) + ".jsonl");
  struct stat before {};
  if (::lstat(path.c_str(), &before) != 0) throw Error::os(errno);
  if (!regular(before)) throw Error("Read a regular private assistant action log.");
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw Error::os(errno).context("Read the assistant action log.");
  struct stat after {};
  struct stat opened {};
  if (::lstat(path.c_str(), &after) != 0) throw Error::os(errno);
  if (::fstat(fd.get(), &opened) != 0) throw Error::os(errno);
  if (!regular(after) || !regular(opened)) throw Error("The assistant action log changed while opening it.");
  if (before.st_dev != after.st_dev || before.st_ino != after.st_ino || opened.st_dev != after.st_dev ||
      opened.st_ino != after.st_ino || (opened.st_mode & 077) != 0) {
    throw Error("Read the same private assistant action log.");
  }
  log_ = std::move(fd);
  run_id_ = std::string(run_id);
}

void EventStream::pump(const std::filesystem::path& log_dir, std::string_view run_id) {
  if (run_id.empty()) return;
  if (!::rudivedava::assistant::log::valid_run_id(run_id)) throw Error("The assistant returned an invalid run ID.");
  if (!log_) {
    open(log_dir, run_id);
  } else if (run_id != run_id_) {
    throw Error("The assistant run changed while streaming its log.");
  }
  if (!held_) {
    held_ = std::make_unique_for_overwrite<char[]>(kHeld + 2 * kCacheLine);
    lines_.emplace(kSequenceFields);
  }
  char* const held = this->held();
  for (;;) {
    // What is left of a record moves to the front when the next read would
    // not fit in the room of the first few, so that reads land in the same
    // few cache lines (it is mostly less than one record, and nothing while
    // a long record is still coming), or would not start on a cache line;
    // it moves just so far that the read does: the kernel copies into
    // aligned room at the speed of a plain copy.
    const std::size_t left = end_ - begin_;
    const std::size_t front = (kCacheLine - left % kCacheLine) % kCacheLine;
    const std::size_t room = left + kEventRead <= kNearRoom ? kNearRoom : kHeld;
    if (begin_ != front && (end_ % kCacheLine != 0 || end_ + kEventRead > room)) {
      std::memmove(held + front, held + begin_, left);
      begin_ = front;
      end_ = front + left;
    }
    const std::size_t n = sys::read_some(log_->get(), held + end_, kEventRead);
    if (n == 0) {
      if (flush_) flush_();
      return;
    }
    // What was held before this read holds no line end. Each record is
    // checked in the pass that finds its line end; a record longer than a
    // read that is still coming is looked at again only once its line end
    // has come, so that it is not read over and over.
    const std::size_t search = end_;
    end_ += n;
    const bool long_unfinished = search - begin_ >= kEventRead && !std::memchr(held + search, '\n', n);
    // The whole records of a read go out in one write; those before a bad
    // one still go out before it is reported.
    std::size_t start = begin_;
    try {
      while (!long_unfinished && start < end_) {
        const std::size_t next = next_record(start);
        if (next == kNoRecord) break;
        start = next;
      }
    } catch (const Error&) {
      hand_on(start);
      throw;
    }
    hand_on(start);
    if (end_ - begin_ > kLongestRecord) throw Error("The assistant action log has an oversized record.");
  }
}

char* EventStream::held() const {
  const auto at = reinterpret_cast<std::uintptr_t>(held_.get());
  return held_.get() + (kCacheLine - at % kCacheLine) % kCacheLine;
}

std::size_t EventStream::next_record(std::size_t start) {
  const char* const held = this->held();
  std::array<std::string_view, std::size(kSequenceFieldNames)> raw;
  // A record found unfinished is the first of the next pass, whole bytes and more.
  const std::optional<std::size_t> length =
      lines_->line_end(std::string_view(held + start, end_ - start), raw, std::exchange(unfinished_, false));
  if (length && *length <= kLongestRecord && in_sequence(raw, run_id_, next_seq_)) {
    if (next_seq_ != std::numeric_limits<std::uint64_t>::max()) ++next_seq_;
    return start + *length + 1;
  }
  unfinished_ = !length && lines_->unfinished();
  if (unfinished_) return kNoRecord;
  // Any other line is read strictly, which gives its verdict and its
  // message, once it is whole.
  const auto* line_end = static_cast<const char*>(std::memchr(held + start, '\n', end_ - start));
  if (!line_end) return kNoRecord;
  const std::string_view line(held + start, static_cast<std::size_t>(line_end - held) - start);
  if (line.size() > kLongestRecord) throw Error("The assistant action log has an oversized record.");
  Fields fields;
  json::MembersFound found;
  try {
    found = json::parse_members(line, kSequenceFields, fields);
  } catch (const Error& e) {
    throw e.context("Read an assistant action-log record.");
  }
  if (!in_sequence(found, fields, run_id_, next_seq_)) throw Error("The assistant action-log sequence changed.");
  if (next_seq_ != std::numeric_limits<std::uint64_t>::max()) ++next_seq_;
  return start + line.size() + 1;
}

void EventStream::hand_on(std::size_t end) {
  if (end > begin_) write_(std::string_view(held() + begin_, end - begin_));
  begin_ = end;
}

}  // namespace rudivedava::cli::assistant
