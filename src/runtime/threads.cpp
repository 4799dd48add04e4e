#include "runtime/threads.hpp"

#include <pthread.h>

#include <cstdlib>
#include <iterator>

#include <fmt/format.h>

#include "sys/fd.hpp"

namespace rudivedava::runtime {

namespace {

void print_line(const std::string& text) {
  std::string line = text + "\n";
  sys::try_write_all(2, line.data(), line.size());
}

// The body of a thread named `name`: an escaping exception is reported
// with the name, since nobody else would see it.
void run_named(const std::string& name, const Threads::Body& body, std::stop_token token) {
  name_thread(name);
  try {
    body(std::move(token));
  } catch (const std::exception& e) {
    print_line(fmt::format("rudivedava: {} failed: {}", name, error_text(e)));
  } catch (...) {
    print_line(fmt::format("rudivedava: {} failed", name));
  }
}

}  // namespace

void name_thread(std::string_view full_name) {
  std::string os_name(full_name);
  if (full_name.starts_with("rudivedava-")) os_name = "rdv-" + std::string(full_name.substr(11));
  if (os_name.size() > 15) os_name.resize(15);
  ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

Threads::Threads(std::chrono::milliseconds stop_bound) : stop_bound_(stop_bound) {}

Threads::~Threads() {
  const std::vector<std::string> left = stop();
  if (left.empty()) return;
  std::string names;
  for (const auto& n : left) names += (names.empty() ? "" : ", ") + n;
  print_line(fmt::format("rudivedava: {} did not stop within {} ms; ending the process", names, stop_bound_.count()));
  std::_Exit(EXIT_FAILURE);
}

void Threads::take_ended_locked(std::list<Task>& ended) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    auto next = std::next(it);
    if (it->done) ended.splice(ended.end(), tasks_, it);
    it = next;
  }
}

void Threads::start(std::string name, Body body) {
  // Ended threads are joined once the lock is given back: a thread that is
  // finishing needs the lock to say so, and must not wait for the joins.
  std::list<Task> ended;
  std::lock_guard g(mutex_);
  if (stopping_) throw Error(stopping_code, fmt::format("cannot start {}: the program is shutting down", name));
  take_ended_locked(ended);
  Task& task = tasks_.emplace_back();
  task.name = std::move(name);
  try {
    task.thread = std::jthread([this, &task, body = std::move(body)](std::stop_token token) {
      run_named(task.name, body, std::move(token));
      std::lock_guard done(mutex_);
      task.done = true;
      ended_.notify_all();
    });
  } catch (const std::system_error& e) {
    std::string failed = std::move(task.name);
    tasks_.pop_back();
    throw Error(fmt::format("cannot start {}: {}", failed, e.what()));
  }
}

void Threads::reap(process::Child child, std::string name) {
  if (!child.valid() || child.status()) return;
  child.kill();
  auto held = std::make_shared<process::Child>(std::move(child));
  auto wait = [held] {
    try {
      held->wait();
    } catch (const Error&) {
      // Reaped elsewhere already.
    }
  };
  try {
    start(std::move(name), [wait](std::stop_token) { wait(); });
  } catch (const Error&) {
    // Stopping, or no thread to spare: the child is killed, so reaping it
    // here is short.
    wait();
  }
}

std::vector<std::string> Threads::stop() {
  std::lock_guard one(stop_mutex_);
  std::unique_lock g(mutex_);
  stopping_ = true;
  const auto deadline = std::chrono::steady_clock::now() + stop_bound_;
  // Newest first: a later thread may rely on an earlier one (a watcher on
  // the helper whose I/O thread started before it), never the reverse. No
  // task is added or erased meanwhile, so the iterators hold.
  for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it) {
    if (it->done) continue;
    g.unlock();
    it->thread.request_stop();  // runs the body's stop callbacks here
    g.lock();
    ended_.wait_until(g, deadline, [&] { return it->done; });
  }
  ended_.wait_until(g, deadline, [&] { return holds_ == 0; });
  std::vector<std::string> left;
  for (const Task& t : tasks_)
    if (!t.done) left.push_back(t.name);
  if (holds_ != 0) left.push_back(fmt::format("{} callback(s) holding the threads", holds_));
  // The body has returned; each thread only has its exit left.
  std::list<Task> ended;
  take_ended_locked(ended);
  g.unlock();
  ended.clear();
  return left;
}

std::optional<Threads::Hold> Threads::hold() {
  std::lock_guard g(mutex_);
  if (stopping_) return std::nullopt;
  ++holds_;
  return Hold(this);
}

Threads::Hold::~Hold() {
  if (!set_) return;
  std::lock_guard g(set_->mutex_);
  --set_->holds_;
  set_->ended_.notify_all();
}

std::size_t Threads::running() const {
  std::lock_guard g(mutex_);
  std::size_t n = 0;
  for (const Task& t : tasks_) n += t.done ? 0 : 1;
  return n;
}

ThreadGroup::~ThreadGroup() {
  for (Member& m : members_) m.thread.request_stop();
  members_.clear();  // joins
}

std::size_t ThreadGroup::reap() {
  for (auto it = members_.begin(); it != members_.end();) {
    if (it->ended.load(std::memory_order_acquire)) {
      it->thread.join();
      it = members_.erase(it);
    } else {
      ++it;
    }
  }
  return members_.size();
}

bool ThreadGroup::try_start(std::string name, Threads::Body body) {
  if (reap() >= bound_) return false;
  Member& member = members_.emplace_back();
  member.name = std::move(name);
  try {
    member.thread = std::jthread([&member, body = std::move(body)](std::stop_token token) mutable {
      run_named(member.name, body, std::move(token));
      body = nullptr;  // what the body holds goes before the place is given back
      member.ended.store(true, std::memory_order_release);
    });
  } catch (const std::system_error& e) {
    std::string failed = std::move(member.name);
    members_.pop_back();
    throw Error(fmt::format("cannot start {}: {}", failed, e.what()));
  }
  return true;
}

}  // namespace rudivedava::runtime
