#include "media/handover.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include <fmt/format.h>

#include "error/error.hpp"
#include "media/loopback.hpp"
#include "media/program.hpp"
#include "media/url.hpp"
#include "runtime/threads.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/peer.hpp"
#include "sys/secret.hpp"

namespace rudivedava::media {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHead = 65536;

}  // namespace

struct HttpHandover::State {
  sys::SecretBuffer target;  // the real address, scheme in lower case
  std::string shown;         // for messages
  std::chrono::nanoseconds timeout{};
  std::shared_ptr<Log> log;
  sys::Fd listener;
  sys::Fd wake;         // an eventfd the destructor signals
  std::string path;     // "/" and the one-time token
  std::string address;  // what FFmpeg is given
  std::atomic<bool> stopping{false};

  void note(std::string_view line) const {
    const std::string text = std::string(line) + "\n";
    log->append(text.data(), text.size());
  }
  void run();
  // The request head of a connection, or nothing when it ends, the wait
  // ends or the head grows past its bound.
  std::optional<std::string> request_head(int fd, Clock::time_point deadline) const;
};

bool needs_handover(std::string_view output) {
  const auto scheme = url_scheme(output);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
  return redact_url(output) != output;
}

std::unique_ptr<HttpHandover> HttpHandover::start(std::string_view output, std::chrono::nanoseconds timeout,
                                                  std::shared_ptr<Log> log) {
  auto state = std::make_shared<State>();
  std::string lower = with_lower_scheme(output);
  state->target.append(lower);
  sys::zero(lower.data(), lower.capacity());
  state->shown = redact_url(output);
  state->timeout = timeout;
  state->log = std::move(log);
  const std::string purpose =
      fmt::format("the loopback hand-over that keeps the secret of {} off FFmpeg's command line", state->shown);
  LoopbackDoor door = open_loopback_door(purpose);
  state->listener = std::move(door.listener);
  state->wake = std::move(door.wake);
  state->path = "/" + door.token;
  // The placeholder sign-in makes FFmpeg wait for an answer before it sends.
  state->address = fmt::format("http://rudivedava:handover@127.0.0.1:{}{}", door.port, state->path);
  auto handover = std::unique_ptr<HttpHandover>(new HttpHandover(state));
  handover->thread_ = start_door_thread("rudivedava-http-handover", purpose, state);
  return handover;
}

HttpHandover::HttpHandover(std::shared_ptr<State> state) : state_(std::move(state)) {}

HttpHandover::~HttpHandover() { stop_door_thread(state_->stopping, state_->wake, thread_); }

const std::string& HttpHandover::address() const { return state_->address; }

std::optional<std::string> HttpHandover::State::request_head(int fd, Clock::time_point deadline) const {
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return std::nullopt;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
    if (sys::poll_until(p, 2, deadline) <= 0 || p[1].revents) return std::nullopt;
    char buf[4096];
    const ssize_t n = sys::restart_interrupted([&] { return ::recv(fd, buf, sizeof buf, 0); });
    if (n <= 0) return std::nullopt;
    head.append(buf, static_cast<std::size_t>(n));
  }
  return head;
}

// The first connection that this user opened and whose request names the
// one-time path gets the redirect; others are closed unanswered.
void HttpHandover::State::run() {
  const auto deadline = Clock::now() + timeout;
  while (!stopping.load()) {
    pollfd p[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int r = sys::poll_until(p, 2, deadline);
    if (r <= 0 || p[1].revents) {
      if (r == 0) note(fmt::format("no connection from FFmpeg reached the hand-over for {}", shown));
      return;
    }
    sys::Fd c(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) continue;
    if (sys::loopback_peer_uid(c.get()) != ::geteuid()) continue;
    const auto head = request_head(c.get(), deadline);
    if (!head) continue;
    const std::size_t sp1 = head->find(' ');
    if (sp1 == std::string::npos || head->compare(sp1 + 1, path.size() + 1, path + " ") != 0) continue;
    listener.reset();  // one connection only
    sys::SecretBuffer answer;
    answer.append("HTTP/1.1 307 Temporary Redirect\r\nLocation: ");
    answer.append(target.view());
    answer.append("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    for (std::string_view left = answer.view(); !left.empty();) {
      const ssize_t n =
          sys::restart_interrupted([&] { return ::send(c.get(), left.data(), left.size(), MSG_NOSIGNAL); });
      if (n <= 0) {
        note(fmt::format("FFmpeg left the hand-over for {} before it was answered", shown));
        break;
      }
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    return;
  }
}

}  // namespace rudivedava::media
