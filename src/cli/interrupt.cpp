/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of one action on an ordinary thread, where locking
 * and allocating are allowed. The signal handler writes one byte to a pipe; run_actions sleeps on
 * the other end and calls the action once per byte. An Interrupts object has to exist before
 * install_interrupt_handler, because its State holds the pipe and the thread. Constructor,
 * destructor and install take owner_mutex before they touch the owner pointer.
 */
#include "cli/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <stop_token>
#include <vector>

#include "error/error.hpp"
#include "runtime/threads.hpp"
#include "sys/fd.hpp"

namespace rudivedava::cli {

struct Interrupts::State {
  std::mutex mutex;
  bool installed = false;
  std::vector<int> handled;  // the signals whose handler is ours
  sys::Fd wake_read, wake_write;
  runtime::Threads threads;  // last: the thread ends before the pipe closes
};

namespace {

// The one owner, and the pipe end the signal handler writes to; both are
// process-wide because a signal handler can only reach a global.
std::mutex owner_mutex;
Interrupts::State* owner = nullptr;
std::atomic<int> wake_write{-1};

extern "C" void on_signal(int) {
  // The handler can land between a failed call and the interrupted code's look at errno, so the
  // value is put back on the way out.
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up; dropping this one loses nothing.
  if (const int fd = wake_write.load(std::memory_order_relaxed); fd >= 0) {
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

void run_actions(int wake_read, const InterruptAction& action, const std::stop_token& stop) {
  char buf[64];
  for (;;) {
    const ssize_t n = sys::restart_interrupted([&] { return ::read(wake_read, buf, sizeof buf); });
    // A stop request is visible before its callback writes, so the byte that ends this read is not
    // taken for a signal.
    if (n <= 0 || stop.stop_requested()) return;
    // One wake-up byte per signal.
    for (ssize_t i = 0; i < n; ++i) action();
  }
}

Error install_error(std::string text) { return Error(std::move(text)).context("install signal handler"); }

}  // namespace

Interrupts::Interrupts() : state_(std::make_unique<State>()) {
  std::lock_guard g(owner_mutex);
  if (owner != nullptr) throw install_error("signal handling already has an owner");
  owner = state_.get();
}

Interrupts::~Interrupts() {
  {
    std::lock_guard g(owner_mutex);
    owner = nullptr;
  }
  State& s = *state_;
  std::lock_guard g(s.mutex);
  if (!s.installed) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Handlers go first, then the descriptor in the global, so a later signal has nothing to write
  // to once the pipe closes.
  for (int sig : s.handled) ::sigaction(sig, &ignore, nullptr);
  wake_write.store(-1);
  // Its stop callback wakes the thread with a byte of its own.
  s.threads.stop();
  s.wake_write.reset();
  s.wake_read.reset();
}

void install_interrupt_handler(InterruptAction action) {
  std::lock_guard g(owner_mutex);
  if (owner == nullptr) throw install_error("no owner of signal handling in this process");
  Interrupts::State& s = *owner;
  std::lock_guard state(s.mutex);
  if (s.installed) throw install_error("a handler is already registered");
  struct sigaction hangup {};
  ::sigaction(SIGHUP, nullptr, &hangup);
  const bool hangup_ignored = hangup.sa_handler == SIG_IGN;

  int fds[2];
  // Only the write end is made non-blocking below: a handler must not wait on a full pipe, while
  // the thread has to sleep in read().
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Error::os(errno, "install signal handler");
  s.wake_read.reset(fds[0]);
  s.wake_write.reset(fds[1]);
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  const int read_end = fds[0];
  const int write_end = fds[1];
  s.threads.start("ctrl-c", [read_end, write_end, action = std::move(action)](std::stop_token stop) {
    std::stop_callback wake(stop, [write_end] {
      const char byte = 0;
      [[maybe_unused]] ssize_t n = ::write(write_end, &byte, 1);
    });
    run_actions(read_end, action, stop);
  });
  // Set before the sigaction() calls, so that if one fails the destructor still ends the thread
  // and ignores the signals already taken.
  s.installed = true;
  // Published before the handlers go in, since a signal that found -1 here would be dropped.
  wake_write.store(write_end);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  std::vector<int> sigs{SIGINT, SIGTERM};
  if (!hangup_ignored) sigs.push_back(SIGHUP);
  for (int sig : sigs) {
    if (::sigaction(sig, &sa, nullptr) != 0) throw Error::os(errno, "install signal handler");
    s.handled.push_back(sig);
  }
}

std::shared_ptr<std::atomic<bool>> install_stop_flag(std::string context) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  try {
    // The action holds its own reference, so the flag outlives a caller that lets go of it.
    install_interrupt_handler([stop] { stop->store(true); });
  } catch (const Error& e) {
    throw e.context(std::move(context));
  }
  return stop;
}

}  // namespace rudivedava::cli
