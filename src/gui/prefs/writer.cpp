/*
 * Saves preference snapshots to disk on one worker thread. A save takes a generation from an
 * atomic counter and puts a request in the shared queue. The thread pops it, writes the file
 * unless that destination has already handled the same or a newer generation, records the outcome
 * and calls the reply. The queue, flags and outcomes live in a state shared with the thread, under
 * a mutex that is released for disk work and replies. Destruction flushes first, then stops the
 * thread and waits for its loop to end before joining.
 */
#include "gui/prefs/writer.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

#include "error/error.hpp"
#include "media/url.hpp"
#include "runtime/threads.hpp"
#include "statefile/statefile.hpp"
#include "sys/private_dir.hpp"

namespace rudivedava::gui::prefs {

namespace {

using namespace std::chrono_literals;
constexpr auto kStopWait = 5s;
constexpr const char* kExhausted = "The settings save generation is exhausted.";
constexpr const char* kUnavailable = "The settings writer is unavailable.";
constexpr const char* kStopped = "The settings writer stopped before saving.";
constexpr const char* kNoParent = "The settings destination has no parent folder.";

// An error and each cause it wraps, separated by ": ".
std::string chain(const std::exception& e) {
  std::string out = e.what();
  try {
    std::rethrow_if_nested(e);
  } catch (const std::exception& inner) {
    out += ": " + chain(inner);
  } catch (...) {
  }
  return out;
}

struct Request {
  std::filesystem::path destination;
  Prefs snapshot;
  std::uint64_t generation = 0;
  Writer::Reply reply;
};

// What the thread last did for one destination.
struct Handled {
  std::uint64_t generation = 0;
  Writer::Outcome outcome;
};

}  // namespace

// Redaction serves as the test here: a string that redact_url would change is replaced or dropped
// whole, never stored in its redacted form.
Prefs stored_copy(Prefs prefs) {
  if (media::redact_url(prefs.forward_output) != prefs.forward_output)
    prefs.forward_output = default_recording_pattern();
  std::erase_if(prefs.recent, [](const Recent& r) { return media::redact_url(r.target) != r.target; });
  return prefs;
}

void write_file(const std::filesystem::path& file, const Prefs& prefs) {
  const std::string bytes = stored_copy(prefs).serialize();
  try {
    sys::ensure_private_dir(file.parent_path());
    statefile::WriteOptions options;
    // Beside the file under its full name, one per process.
    options.temp_name = file.filename().string() + "." + std::to_string(::getpid()) + ".tmp";
    statefile::replace(file.parent_path(), file.filename().string(), bytes, options);
  } catch (const std::exception& e) {
    throw Error(file.string() + ": " + chain(e));
  }
}

// The lock guards every field. The thread, flush and the destructor all wait on the one condition
// variable, so it is signalled with notify_all: waking a single waiter could pick the wrong one.
struct Writer::State {
  mutable std::mutex lock;
  std::condition_variable changed;
  std::deque<Request> queue;
  bool writing = false;
  bool stopping = false;  // no more requests are taken
  bool dropping = false;  // what is still queued is dropped
  bool ended = false;     // the thread's loop has returned
  // Keyed by the path as given, not resolved: "a/b" and "a/./b" count as two destinations.
  std::map<std::filesystem::path, Handled> handled;
  std::filesystem::path refused_file;
  std::optional<std::string> refusal;
  std::uint64_t writes = 0;
};

namespace {

// One request, on the writer's thread, the lock not held.
Writer::Outcome handle(const Request& r, const std::optional<std::string>& refusal) {
  if (refusal) return refusal;
  if (!r.destination.has_parent_path()) return std::string(kNoParent);
  try {
    write_file(r.destination, r.snapshot);
    return std::nullopt;
  } catch (const std::exception& e) {
    return "Could not save settings: " + chain(e);
  }
}

}  // namespace

Writer::Writer(std::filesystem::path file, const Start& start)
    : file_(std::move(file)), state_(std::make_shared<State>()) {
  // The body captures the shared state and not the writer, because the thread may already be
  // running before the constructor has finished.
  std::function<void()> body = [s = state_] {
    runtime::name_thread("rudivedava-settings");
    std::unique_lock l(s->lock);
    for (;;) {
      s->changed.wait(l, [&] { return !s->queue.empty() || s->stopping; });
      // Past the wait, an empty queue means stopping. Stopping alone still lets queued requests be
      // written; dropping leaves them for the replies below.
      if (s->queue.empty() || s->dropping) break;
      Request r = std::move(s->queue.front());
      s->queue.pop_front();
      auto& entry = s->handled[r.destination];
      Outcome outcome = entry.outcome;
      if (r.generation > entry.generation) {
        // Newer than what was handled here: written, or refused.
        s->writing = true;
        const auto refusal = r.destination == s->refused_file ? s->refusal : std::nullopt;
        // A flush during the write finds the queue empty, and only the writing flag keeps it
        // waiting. The refusal was copied above because refuse may change it from here on.
        l.unlock();
        outcome = handle(r, refusal);
        l.lock();
        s->writing = false;
        auto& now = s->handled[r.destination];
        now.generation = std::max(now.generation, r.generation);
        now.outcome = outcome;
        ++s->writes;
      }
      // A stale request answers with the outcome of the newer write.
      if (r.reply) {
        // The mutex is not recursive, so a reply that calls save or last_error would deadlock if
        // the lock were still held.
        l.unlock();
        r.reply(outcome);
        l.lock();
      }
      s->changed.notify_all();
    }
    // send turns requests away once stopping is set, so nothing can join the queue after this move
    // and miss its reply.
    std::deque<Request> dropped = std::move(s->queue);
    s->changed.notify_all();
    l.unlock();
    for (auto& r : dropped)
      if (r.reply) r.reply(std::string(kStopped));
    std::lock_guard done(s->lock);
    // Set only after the dropped replies have run, so the destructor's wait covers them too.
    s->ended = true;
    s->changed.notify_all();
  };
  try {
    thread_ = start ? start(std::move(body)) : std::thread(std::move(body));
  } catch (const std::exception& e) {
    // The window runs on without saving; each save says why.
    start_failure_ = std::string("Could not start the settings writer: ") + e.what();
    // save returns the start failure before reaching send; this flag makes a direct send return
    // false as well, where it would otherwise queue for a thread that does not exist.
    std::lock_guard l(state_->lock);
    state_->stopping = true;
  }
}

Writer::~Writer() {
  if (!thread_.joinable()) return;
  // Requests are still accepted during this wait, since stopping is set only afterwards. The same
  // bound applies again below, so closing can take about 10 s.
  flush(kStopWait);
  {
    std::lock_guard l(state_->lock);
    state_->stopping = true;
    state_->dropping = true;
  }
  state_->changed.notify_all();
  // A write stuck in the disk past the bound: waiting on would make the
  // exit unbounded, and leaving the thread would let it run after `main`.
  std::unique_lock l(state_->lock);
  if (!state_->changed.wait_for(l, kStopWait, [&] { return state_->ended; })) {
    std::fprintf(stderr, "rudivedava: rudivedava-settings did not stop within %lld ms; ending the process\n",
                 static_cast<long long>(std::chrono::milliseconds(kStopWait).count()));
    std::_Exit(EXIT_FAILURE);
  }
  l.unlock();
  thread_.join();
}

std::variant<std::uint64_t, std::string> Writer::save(std::filesystem::path destination, Prefs snapshot,
                                                      Reply reply) {
  if (start_failure_) return *start_failure_;
  std::uint64_t current = generation_.load();
  // A failed exchange reloads the counter, so the limit is checked again on each try. Wrapping to
  // 0 would make every later save look stale.
  do {
    if (current == std::numeric_limits<std::uint64_t>::max()) return std::string(kExhausted);
  } while (!generation_.compare_exchange_weak(current, current + 1));
  // Taking a generation and queueing are separate steps: of two savers holding 8 and 9, the second
  // may queue first. The thread then writes 9 and answers 8 with the outcome of 9.
  if (!send(std::move(destination), std::move(snapshot), current + 1, std::move(reply)))
    return std::string(kUnavailable);
  return current + 1;
}

bool Writer::send(std::filesystem::path destination, Prefs snapshot, std::uint64_t generation, Reply reply) {
  {
    std::lock_guard l(state_->lock);
    if (state_->stopping) return false;
    state_->queue.push_back({std::move(destination), std::move(snapshot), generation, std::move(reply)});
  }
  state_->changed.notify_all();
  return true;
}

std::optional<std::string> Writer::queue(Prefs prefs) { return queue(std::move(prefs), nullptr); }

std::optional<std::string> Writer::queue(Prefs prefs, std::function<void(std::optional<std::string>)> written) {
  Reply reply;
  if (written) reply = [written](const Outcome& o) { written(o); };
  auto taken = save(file_, std::move(prefs), std::move(reply));
  auto* failure = std::get_if<std::string>(&taken);
  if (!failure) return std::nullopt;
  {
    // Only the outcome changes; the generation stays, as no snapshot was handled.
    std::lock_guard l(state_->lock);
    state_->handled[file_].outcome = *failure;
  }
  if (written) written(*failure);
  return std::move(*failure);
}

// Replies are not covered: the last write's reply may still be running when this returns true.
bool Writer::flush(std::chrono::milliseconds most) {
  std::unique_lock l(state_->lock);
  return state_->changed.wait_for(l, most, [&] { return state_->queue.empty() && !state_->writing; });
}

std::optional<std::string> Writer::last_error() const {
  std::lock_guard l(state_->lock);
  const auto it = state_->handled.find(file_);
  return it == state_->handled.end() ? std::nullopt : it->second.outcome;
}

// Checked when the thread takes a request up, so saves already queued are refused too, while a
// write under way goes on.
void Writer::refuse(std::string why) {
  std::lock_guard l(state_->lock);
  state_->refused_file = file_;
  state_->refusal = std::move(why);
}

std::uint64_t Writer::writes() const {
  std::lock_guard l(state_->lock);
  return state_->writes;
}

}  // namespace rudivedava::gui::prefs
