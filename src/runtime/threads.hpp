#pragma once
// The threads of the process. Work that outlives the call starting it (a
// helper's I/O, an idle watcher, a reaper, a reader of a child's output)
// runs on a thread of a Threads set instead of a detached one: the caller
// does not wait for it, but the set asks it to stop and joins it before the
// set goes away, so nothing of ours runs after `main` returns.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "process/process.hpp"

namespace rudivedava::runtime {

// A start refused because the set is stopping.
inline constexpr ErrorCode stopping_code{"runtime.stopping"};

// Names the calling thread: the full name in logs and errors, "rdv-" for
// the "rudivedava-" prefix and at most 15 bytes for the operating system.
void name_thread(std::string_view full_name);

class Threads {
 public:
  using Body = std::function<void(std::stop_token)>;

  // `stop_bound`: how long stopping may wait for all threads together.
  explicit Threads(std::chrono::milliseconds stop_bound = std::chrono::seconds(5));
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;
  // Stops the set. A thread still running after the bound ends the process
  // with a line naming it: waiting longer would make exit unbounded, and
  // leaving it would let it run on after `main`.
  ~Threads();

  // Runs body(stop token) on a new thread named `name`; returns at once. A
  // body ends when its token asks it to; a body that blocks registers a
  // std::stop_callback that wakes it. An escaping exception is written to
  // standard error with the name. Throws when the system refuses a thread,
  // or with stopping_code once stop() has begun.
  void start(std::string name, Body body);

  // Kills the child unless it has ended and reaps it on a thread of the set
  // named `name`, so no helper process is left unreaped or outlives us.
  void reap(process::Child child, std::string name);

  // Refuses later starts, then newest first asks each thread to stop and
  // waits for it, all within the bound. Returns the names of the threads
  // still running at the bound (they have been asked to stop).
  std::vector<std::string> stop();

  // Work of the set that runs on a thread it does not own (a callback from
  // another part of the process): while a hold is kept, stop() waits for
  // it as for a thread of the set. None once stop() has begun, so what the
  // set's owner tears down after stopping it is never reached through one.
  class Hold {
   public:
    Hold(Hold&& other) noexcept : set_(std::exchange(other.set_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    friend class Threads;
    explicit Hold(Threads* set) : set_(set) {}
    Threads* set_;
  };
  std::optional<Hold> hold();

  // Threads started and not yet ended.
  std::size_t running() const;
  std::chrono::milliseconds stop_bound() const { return stop_bound_; }

 private:
  struct Task {
    std::string name;
    bool done = false;
    std::jthread thread;
  };
  // Moves the tasks whose bodies have returned to `ended`, to be joined
  // without the lock.
  void take_ended_locked(std::list<Task>& ended);

  std::chrono::milliseconds stop_bound_;
  std::mutex stop_mutex_;  // one stop at a time
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::list<Task> tasks_;  // in start order; stable addresses for the bodies
  bool stopping_ = false;
  std::size_t holds_ = 0;
};

// Short-lived threads of one owner, such as a server's connection threads,
// at most `bound` at once. A thread keeps its place until it has ended and
// been joined, so the bound holds for the threads that exist and not only
// for the work they do. Only the owner's thread starts them; ending needs no
// lock, so threads that finish never queue behind a start.
class ThreadGroup {
 public:
  explicit ThreadGroup(std::size_t bound) : bound_(bound) {}
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Asks every thread to stop and joins it.
  ~ThreadGroup();

  // Joins the threads that have ended, then runs body(stop token) on a new
  // thread named `name` unless `bound` threads are still there, when it
  // returns false. Throws when the system refuses a thread.
  bool try_start(std::string name, Threads::Body body);
  // Joins the threads that have ended; returns how many are still there.
  std::size_t reap();
  // Threads started and not yet joined.
  std::size_t size() const { return members_.size(); }

 private:
  struct Member {
    std::string name;
    std::atomic<bool> ended{false};
    std::jthread thread;
  };
  std::size_t bound_;
  std::list<Member> members_;  // stable addresses for the threads
};

}  // namespace rudivedava::runtime
