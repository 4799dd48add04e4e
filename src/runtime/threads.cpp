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

void Threads::prune_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (!it->done) {
      ++it;
      continue;
    }
    // The body has returned; the thread only has its exit left.
    it->thread.join();
    it = tasks_.erase(it);
  }
}

void Threads::start(std::string name, Body body) {
  std::lock_guard g(mutex_);
  if (stopping_) throw Error(stopping_code, fmt::format("cannot start {}: the program is shutting down", name));
  prune_locked();
  Task& task = tasks_.emplace_back();
  task.name = std::move(name);
  try {
    task.thread = std::jthread([this, &task, body = std::move(body)](std::stop_token token) {
      name_thread(task.name);
      try {
        body(token);
      } catch (const std::exception& e) {
        print_line(fmt::format("rudivedava: {} failed: {}", task.name, error_text(e)));
      } catch (...) {
        print_line(fmt::format("rudivedava: {} failed", task.name));
      }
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
  std::vector<std::string> left;
  for (const Task& t : tasks_)
    if (!t.done) left.push_back(t.name);
  prune_locked();
  return left;
}

std::size_t Threads::running() const {
  std::lock_guard g(mutex_);
  std::size_t n = 0;
  for (const Task& t : tasks_) n += t.done ? 0 : 1;
  return n;
}

}  // namespace rudivedava::runtime
