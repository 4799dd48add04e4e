/*
 * Puts approval requests to a person at a terminal and waits for a matching answer, a stop, a
 * timeout or the end of input. The first request starts a reader thread that cuts the input into
 * lines and queues them; later requests reuse it. Both sides share one Lines object through a
 * shared pointer, so it outlives the approver if the reader is still finishing. Each request
 * clears the queue and raises the generation before it shows its prompt, so that lines read under
 * an older generation are discarded.
 */
#include "cli/assistant/approver.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <cerrno>
#include <condition_variable>
#include <deque>

#include "cli/report.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"
#include "sys/stdin.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::assistant {

namespace {

using approval::ApprovalDecision;
using approval::ApprovalRequest;
using Clock = std::chrono::steady_clock;

// With this many lines waiting, the reader blocks in send until a request takes or clears some, or
// the approver goes.
constexpr std::size_t kQueued = 16;
// In bytes, with the line end counted: 1023 bytes of text and a newline still fit.
constexpr std::size_t kLongestLine = 1024;
constexpr std::string_view kInputEnded = "Terminal input ended.";
constexpr std::string_view kHint = "rudivedava: Include the displayed approval number in your answer.\n";

std::string_view prompt_risk(::rudivedava::tools::Risk risk) {
  using ::rudivedava::tools::Risk;
  switch (risk) {
    case Risk::observe:
      return "Observe";
    case Risk::reversible:
      return "Reversible";
    case Risk::bounded:
      return "Bounded";
    case Risk::disruptive:
      return "Disruptive";
    case Risk::human_only:
      return "HumanOnly";
  }
  // Reached only by a value outside the enumeration.
  return "HumanOnly";
}

// The length of the white-space character at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // Positions past the end read as 0, so a sequence cut off at the end of the text matches
  // nothing.
  const auto b = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const unsigned c = b(i);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  // U+0085 and U+00A0.
  if (c == 0xC2 && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && b(i + 1) == 0x9A && b(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(i + 1) == 0x80) {
    const unsigned d = b(i + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(i + 1) == 0x81 && b(i + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(i + 1) == 0x80 && b(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

// The words are views into line and must not outlive it. "  yes   7\n" gives "yes" and "7".
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (std::size_t n = space_at(line, i)) {
      i += n;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size() && space_at(line, i) == 0) ++i;
    words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Accepts one leading plus and leading zeros, so "+7" and "007" are both 7. An empty word, a lone
// plus, other characters or a value beyond 64 bits give nothing.
std::optional<std::uint64_t> number_of(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because unsigned overflow would wrap silently and could
    // land on a valid request number.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

// The reader's queue of lines, its wake pipe, and who has gone.
struct TerminalApprover::Lines {
  // Guards the fields below except wake, which is set in the constructor.
  std::mutex mutex;
  // Serves both directions: the reader waits on it for room, a request for a line or the end of
  // input. Hence notify_all throughout.
  std::condition_variable changed;
  std::deque<std::string> queue;
  std::uint64_t generation = 0;  // raised when a prompt drops what came before it
  bool closed = false;           // the reader has ended
  bool gone = false;             // the approver has ended
  int wake[2] = {-1, -1};

  Lines() {
    // Non-blocking, so the approver's destructor cannot hang on its write to the pipe.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw Error::os(errno, "create the approval reader's wake pipe");
  }
  ~Lines() {
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  // False when the approver has gone or the line came before a prompt
  // that dropped it.
  bool send(std::string line, std::uint64_t read_in) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return gone || queue.size() < kQueued; });
    if (gone) return false;
    // A stale line is dropped but still reported as sent, so the reader carries on.
    if (read_in == generation) queue.push_back(std::move(line));
    changed.notify_all();
    return true;
  }
};

namespace {

void read_lines(const std::shared_ptr<TerminalApprover::Lines>& lines, int input, std::stop_token token) {
  std::unique_lock<std::mutex> held_stdin;
  // Held until this function returns, not just for one read.
  if (input == STDIN_FILENO) held_stdin = sys::lock_stdin();
  std::string pending;
  char chunk[kLongestLine + 1];
  for (;;) {
    if (token.stop_requested()) break;
    pollfd fds[2] = {{input, POLLIN, 0}, {lines->wake[0], POLLIN, 0}};
    // The limit lets the loop notice a stop request within about 250 ms when nothing is typed.
    const int ready = sys::restart_interrupted([&] { return ::poll(fds, 2, 250); });
    if (ready < 0) break;
    if (ready == 0) continue;
    // Tested before the input, so a departing approver wins over text that is waiting.
    if (fds[1].revents != 0) break;
    std::uint64_t read_in = 0;
    {
      std::lock_guard lock(lines->mutex);
      if (lines->gone) break;
      // Taken before the read. If a prompt raises the generation from 3 to 4 while a line is being
      // read, that line still carries 3 and send drops it; a number taken afterwards would make it
      // look fresh.
      read_in = lines->generation;
    }
    const ssize_t n = sys::restart_interrupted([&] { return ::read(input, chunk, sizeof chunk); });
    // Another reader may have emptied a non-blocking input since the poll; wait again.
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) {
      // The last line of an input that ends without a line end.
      if (n == 0 && !pending.empty() && pending.size() <= kLongestLine && utf8::is_valid(pending)) {
        lines->send(std::move(pending), read_in);
      }
      break;
    }
    pending.append(chunk, static_cast<std::size_t>(n));
    bool ended = false;
    // One read can bring several lines, or only part of one, which stays in pending.
    for (;;) {
      const std::size_t newline = pending.find('\n');
      std::string line;
      if (newline != std::string::npos && newline <= kLongestLine) {
        line = pending.substr(0, newline + 1);
        pending.erase(0, newline + 1);
        if (!utf8::is_valid(line)) {
          // Invalid UTF-8 ends the reader for good, not just this line.
          ended = true;
          break;
        }
        // A newline at index 1024 makes 1025 bytes, one too many. The empty line sent instead
        // matches no answer and so brings up the hint.
        if (line.size() > kLongestLine) line.clear();
      } else if (pending.size() > kLongestLine) {
        // Over-long: an empty line in its place, the rest comes as more lines.
        pending.erase(0, kLongestLine + 1);
      } else {
        break;
      }
      if (!lines->send(std::move(line), read_in)) {
        ended = true;
        break;
      }
    }
    if (ended) break;
  }
  // Every way out of the loop leads here. Without closed, a waiting request would sit until its
  // timeout.
  std::lock_guard lock(lines->mutex);
  lines->closed = true;
  lines->changed.notify_all();
}

}  // namespace

// For request 7, "YES 7" approves once, "no 7" denies, and "yes 8", "yes" or "yes 7 please" decide
// nothing.
std::optional<ApprovalDecision> parse_answer(std::string_view line, const ApprovalRequest& request, const session::SessionActor& by) {
  const std::vector<std::string_view> words = words_of(line);
  if (words.size() != 2) return std::nullopt;
  const auto number = number_of(words[1]);
  if (!number || *number != request.request_id) return std::nullopt;
  const std::string word = sys::ascii_lower(words[0]);
  if (word == "yes") return ApprovalDecision::approved(by, false);
  // Where remembering is not allowed, "run" is no answer at all; it does not fall back to a single
  // approval.
  if (word == "run" && request.remember_allowed) return ApprovalDecision::approved(by, true);
  if (word == "no") return ApprovalDecision::denied(by);
  return std::nullopt;
}

std::string approval_prompt(const ApprovalRequest& request) {
  const std::string id = std::to_string(request.request_id);
  std::string out = "\nrudivedava: approval " + id + " · " + std::string(prompt_risk(request.risk)) + "\n" + request.title + "\n" +
                    request.summary + "\n";
  for (const auto& [label, value] : request.facts) out += "  " + label + ": " + value + "\n";
  for (const auto& reason : request.reasons) out += "  " + reason + "\n";
  // Offered under the same flag that parse_answer tests, so the prompt names no answer that would
  // be ignored.
  const std::string run_part =
      request.remember_allowed ? ", run " + id + " for this tool and these reviewed resources during this task" : std::string();
  out += "Type yes " + id + " to approve once" + run_part + ", or no " + id + " to deny.\n";
  return out;
}

TerminalApprover::TerminalApprover(session::SessionActor actor, runtime::Threads& threads, int input, Write write)
    : actor_(std::move(actor)), threads_(threads), input_(input), write_(std::move(write)) {}

TerminalApprover::~TerminalApprover() {
  // No request was ever made, so there is no reader to release.
  if (!lines_) return;
  std::lock_guard lock(lines_->mutex);
  lines_->gone = true;
  const char byte = 1;
  // Wakes a reader sitting in poll; the notification below frees one blocked in send. The
  // destructor does not wait for the thread to finish.
  [[maybe_unused]] const ssize_t n = ::write(lines_->wake[1], &byte, 1);
  lines_->changed.notify_all();
}

std::size_t TerminalApprover::queued() const {
  if (!lines_) return 0;
  std::lock_guard lock(lines_->mutex);
  return lines_->queue.size();
}

void TerminalApprover::write(std::string_view text) const {
  try {
    if (write_) {
      write_(text);
    } else {
      write_stderr(text);
    }
  } catch (const std::exception&) {
    // The prompt is lost; the request still waits for its answer.
  }
}

ApprovalDecision TerminalApprover::request(ApprovalRequest request, const std::shared_ptr<std::atomic<bool>>& stop,
                                           std::chrono::milliseconds timeout) {
  // Concurrent callers queue here, and each one's timeout starts only after its own prompt is
  // written.
  std::lock_guard one_at_a_time(mutex_);
  if (!lines_) {
    auto lines = std::make_shared<Lines>();
    threads_.start("rudivedava-assistant-terminal",
                   [lines, input = input_](std::stop_token token) { read_lines(lines, input, std::move(token)); });
    // Stored only once the thread has started, so if starting throws, the next request tries
    // again.
    lines_ = std::move(lines);
  }
  // Only a line typed after the prompt answers it: numbers are
  // predictable, so an answer typed ahead could approve a call unseen. The
  // terminal's queue goes first; a line the reader took from it before
  // then carries the older generation and is dropped.
  if (::isatty(input_) == 1) ::tcflush(input_, TCIFLUSH);
  {
    std::lock_guard lock(lines_->mutex);
    lines_->queue.clear();
    ++lines_->generation;
    // A reader blocked on a full queue now has room.
    lines_->changed.notify_all();
  }
  write(approval_prompt(request));

  const auto start = Clock::now();
  // A null stop flag means the request cannot be cancelled.
  const auto stopped = [&] { return stop && stop->load(); };
  if (stopped()) return ApprovalDecision::cancelled();
  std::unique_lock lock(lines_->mutex);
  for (;;) {
    const auto elapsed = std::max(Clock::duration::zero(), Clock::now() - start);
    if (elapsed >= timeout) return ApprovalDecision::timeout();
    // Setting the stop flag does not signal the condition, so it is looked at every 250 ms at
    // most; with 100 ms left, the wait is 100 ms.
    const auto slice = std::min<Clock::duration>(std::chrono::milliseconds(250), timeout - elapsed);
    lines_->changed.wait_for(lock, slice, [&] { return !lines_->queue.empty() || lines_->closed; });
    // Looked at before closed, so a last line sent just before the input ended still counts.
    if (!lines_->queue.empty()) {
      std::string line = std::move(lines_->queue.front());
      lines_->queue.pop_front();
      lines_->changed.notify_all();
      // Stop and timeout are tested before the answer is read, so a late yes approves nothing.
      if (stopped()) return ApprovalDecision::cancelled();
      if (Clock::now() - start >= timeout) return ApprovalDecision::timeout();
      if (auto decision = parse_answer(line, request, actor_)) return *decision;
      // Released while writing, so slow output does not hold up the reader.
      lock.unlock();
      write(kHint);
      lock.lock();
      if (stopped()) return ApprovalDecision::cancelled();
      continue;
    }
    if (lines_->closed) return ApprovalDecision::denied(actor_, std::string(kInputEnded));
    if (stopped()) return ApprovalDecision::cancelled();
  }
}

}  // namespace rudivedava::cli::assistant
