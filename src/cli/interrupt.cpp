#include "cli/interrupt.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "error/error.hpp"

namespace rudivedava::cli {

namespace {

std::atomic<bool> installed{false};
// Written by the signal handler, read by the "ctrl-c" thread.
int wake_write = -1;

extern "C" void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up; dropping this one loses nothing.
  [[maybe_unused]] ssize_t n = ::write(wake_write, &byte, 1);
  errno = saved;
}

void run_actions(int wake_read, InterruptAction action) {
  ::pthread_setname_np(::pthread_self(), "ctrl-c");
  char buf[64];
  for (;;) {
    ssize_t n = ::read(wake_read, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // One wake-up byte per signal.
    for (ssize_t i = 0; i < n; ++i) action();
  }
}

}  // namespace

void install_interrupt_handler(InterruptAction action) {
  if (installed.exchange(true)) {
    throw Error("a handler is already registered").context("install signal handler");
  }
  struct sigaction hangup{};
  ::sigaction(SIGHUP, nullptr, &hangup);
  const bool hangup_ignored = hangup.sa_handler == SIG_IGN;

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    installed = false;
    throw Error::os(errno, "install signal handler");
  }
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  wake_write = fds[1];
  // The thread lives as long as the process; it is never joined.
  std::thread(run_actions, fds[0], std::move(action)).detach();

  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    if (::sigaction(sig, &sa, nullptr) != 0) throw Error::os(errno, "install signal handler");
  }
  if (!hangup_ignored && ::sigaction(SIGHUP, &sa, nullptr) != 0) throw Error::os(errno, "install signal handler");
}

}  // namespace rudivedava::cli
