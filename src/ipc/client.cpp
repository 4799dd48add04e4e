/*
 * Sends one request line to a session over TCP and reads one reply line back, all under a single
 * deadline. The call_to functions check the command, actor and camera before read_descriptor
 * supplies the address and token; request then connects, sends and waits, and parse_reply returns
 * the result or throws the failure that the session reported. An EarlyStop, shared with another
 * thread, can shut the sending side while the reply is awaited. The reply writers build the forms
 * that parse_reply reads, so both must change together.
 */
#include "ipc/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fmt/format.h>

#include "camera/selector.hpp"
#include "json/codecs.hpp"
#include "json/record.hpp"
#include "session_protocol/standard_output.hpp"
#include "sys/bounded_io.hpp"
#include "types/types.hpp"

namespace rudivedava::ipc {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr std::string_view kDeadline = "RPC deadline exceeded";

// "camera" is written as null when none; "actor", "command" and "probe"
// only when given, and null reads as not given.
constexpr json::Field<Request> kRequestFields[] = {
    json::field<&Request::version>("version"),
    json::field<&Request::token>("token"),
    json::field<&Request::camera>("camera", json::Presence::optional),
    json::field<&Request::actor, json::OptionalOf<json::MethodCodec<session::SessionActor>>>(
        "actor", json::Presence::optional, json::Omit::when_empty),
    json::field<&Request::command, json::OptionalOf<session::CommandCodec>>("command", json::Presence::optional,
                                                                           json::Omit::when_empty),
    json::field<&Request::probe>("probe", json::Presence::optional, json::Omit::when_empty),
};
// One table drives both Request::to_text and Request::parse, so a change to a field alters both
// directions.
constexpr json::Record<Request> kRequest{"struct Request", kRequestFields};

// An expired SO_SNDTIMEO or SO_RCVTIMEO ends a call with EAGAIN and not ETIMEDOUT, so both have to
// count as time running out.
bool is_timeout(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINPROGRESS; }

Clock::time_point deadline_after(milliseconds timeout) {
  if (timeout.count() <= 0) throw Error("RPC timeout must be positive");
  const auto now = Clock::now();
  // Compared before the addition, because now + timeout could pass the clock's largest value and
  // overflow.
  if (timeout > duration_cast<milliseconds>(Clock::time_point::max() - now)) throw Error("RPC timeout is too large");
  return now + timeout;
}

// A TCP connection to the address, made within the time left.
sys::Fd connect_by(const SocketAddress& address, std::string_view session, Clock::time_point deadline) {
  if (Clock::now() >= deadline) throw Error(std::string(kDeadline));
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(address.port);
  // Numeric IPv4 only: inet_pton looks up no names, so a host name ends as EAFNOSUPPORT just as an
  // IPv6 address does.
  if (address.ipv6 || ::inet_pton(AF_INET, address.host.c_str(), &sa.sin_addr) != 1) {
    throw connection_error(session, "connecting", EAFNOSUPPORT);
  }
  // Non-blocking for the connect alone, so that the wait happens in poll and ends at the deadline.
  sys::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw connection_error(session, "connecting", errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) throw connection_error(session, "connecting", errno);
    // An interrupted connect goes on by itself: its end is awaited the same way.
    pollfd p{fd.get(), POLLOUT, 0};
    const int n = sys::poll_until(&p, 1, deadline);
    if (n < 0) throw connection_error(session, "connecting", errno);
    if (n == 0) throw connection_error(session, "connecting", ETIMEDOUT);
    // The socket turns writable when connecting ends, well or badly; SO_ERROR tells which.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0) throw connection_error(session, "connecting", err);
  }
  // Back to blocking, because the later sends and receives rely on socket timeouts. A non-blocking
  // recv without data would return EAGAIN at once, which is_timeout takes for the deadline.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw connection_error(session, "connecting", errno);
  }
  return fd;
}

// The version is checked first, so a reply of another protocol is not misread as a result or a
// failure. Unless "ok" is the boolean true, the failure path is taken; there, missing or malformed
// parts fall back to a general message, no code and an empty list, and the path ends in a throw.
json::Value parse_reply(std::string_view line) {
  json::Value reply;
  try {
    reply = json::parse(line);
  } catch (const Error& e) {
    throw e.context("invalid RPC response");
  }
  auto version = reply.is_object() ? reply.find("version") : reply.end();
  if (!reply.is_object() || version == reply.end() || !version->is_number_integer() || *version != 1) {
    throw Error("session protocol version mismatch");
  }
  auto ok = reply.find("ok");
  if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
    auto result = reply.find("result");
    if (result == reply.end()) throw Error("invalid RPC response: missing result");
    return std::move(*result);
  }
  std::string message = "session request failed";
  std::optional<std::string> code;
  std::vector<std::string> codes;
  auto error = reply.find("error");
  if (error != reply.end() && error->is_object()) {
    auto m = error->find("message");
    if (m != error->end() && m->is_string()) message = m->get<std::string>();
    auto c = error->find("code");
    if (c != error->end() && c->is_string()) code = c->get<std::string>();
    // The names of the failure's codes; like "code", read only when well formed.
    auto names = error->find("codes");
    if (names != error->end() && names->is_array()) {
      for (const auto& name : *names) {
        if (name.is_string()) codes.push_back(name.get<std::string>());
      }
    }
  }
  throw types::error_from_transport(code, std::move(message), std::move(codes));
}

}  // namespace

// ---- the request and reply forms ------------------------------------------------------

std::string Request::to_text() const { return json::record_text(*this, kRequest); }

Request Request::parse(std::string_view line) {
  return json::read_text(line, [](const json::In& in) { return json::read_record(in, kRequest); });
}

std::string success_reply(const json::Value& result) {
  json::Value reply = json::Value::object();
  reply["ok"] = true;
  reply["result"] = result;
  reply["version"] = kProtocolVersion;
  return json::dump(reply);
}

// "code" and "codes" are written only when the error has them, and parse_reply accepts their
// absence; "message" is written in each case.
std::string failure_reply(const Error& error) {
  json::Value body = json::Value::object();
  if (auto code = types::error_transport_code(error)) body["code"] = std::string(*code);
  if (auto names = error.code_names(); !names.empty()) {
    json::Value codes = json::Value::array();
    for (auto name : names) codes.push_back(std::string(name));
    body["codes"] = std::move(codes);
  }
  body["message"] = error.text();
  json::Value reply = json::Value::object();
  reply["error"] = std::move(body);
  reply["ok"] = false;
  reply["version"] = kProtocolVersion;
  return json::dump(reply);
}

// ---- the client ---------------------------------------------------------------------

void EarlyStop::request() {
  std::lock_guard lock(mutex_);
  requested_ = true;
  // Only the sending side is shut, so the peer sees the end of input while its reply can still be
  // read. Without an attached socket just the flag is kept, for attach to find.
  if (socket_ >= 0) ::shutdown(socket_, SHUT_WR);
}

bool EarlyStop::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void EarlyStop::attach(int socket) {
  std::lock_guard lock(mutex_);
  socket_ = socket;
  // A stop requested before the socket was attached takes effect here. Flag and socket change
  // under one mutex, so the stop is not lost whichever call comes first.
  if (requested_) ::shutdown(socket_, SHUT_WR);
}

void EarlyStop::detach() {
  std::lock_guard lock(mutex_);
  // From here on request() touches no socket, so the caller may close its descriptor and the
  // number may be reused.
  socket_ = -1;
}

json::Value call_to_as(const camera::SourceFamilies& families, std::string_view session,
                       const std::optional<std::string>& camera, const session::SessionCommand& command,
                       milliseconds timeout, const std::optional<session::SessionActor>& actor, EarlyStop* stop) {
  return call_to_as(families, session, camera, session::CheckedCommand::check(command, families).value(), timeout,
                    actor, stop);
}

json::Value call_to_as(const camera::SourceFamilies& families, std::string_view session,
                       const std::optional<std::string>& camera, const session::CheckedCommand& checked,
                       milliseconds timeout, const std::optional<session::SessionActor>& actor, EarlyStop* stop) {
  const session::SessionCommand& command = checked.command();
  // The checks come before the descriptor is read, so a bad argument costs no connection.
  if (actor) actor->validate();
  session::refuse_standard_output_elsewhere(command);
  if (camera) camera::validate_selector_shape(families, *camera);
  if (timeout.count() <= 0) throw Error("RPC timeout must be positive");
  const Descriptor descriptor = read_descriptor(session);
  return request(descriptor, camera, command, actor, RequestKind::operation, timeout, stop);
}

json::Value call_to(const camera::SourceFamilies& families, std::string_view session,
                    const std::optional<std::string>& camera, const session::SessionCommand& command,
                    milliseconds timeout) {
  return call_to_as(families, session, camera, command, timeout,
                    session::SessionActor::process(session::ProcessRole::command_line));
}

// The deadline is fixed once, and connecting, sending and reading share it: with a timeout of 5 s,
// a connect that takes 2 s leaves 3 s for the rest.
json::Value request(const Descriptor& descriptor, const std::optional<std::string>& camera,
                    const std::optional<session::SessionCommand>& command,
                    const std::optional<session::SessionActor>& actor, RequestKind kind, milliseconds timeout,
                    EarlyStop* stop) {
  const Clock::time_point deadline = deadline_after(timeout);
  Request r;
  r.token = descriptor.token;
  r.camera = camera;
  r.actor = actor;
  r.command = command;
  r.probe = kind == RequestKind::probe;
  std::string line = r.to_text();
  // A line of exactly the limit is refused too, so that the newline added below still fits.
  if (line.size() >= kRequestLimit) throw Error("RPC request exceeds 1 MiB");
  const std::string& name = descriptor.name;

  sys::Fd fd = connect_by(descriptor.address, name, deadline);
  line += '\n';
  std::size_t sent = 0;
  while (sent < line.size()) {
    const std::size_t chunk = std::min<std::size_t>(line.size() - sent, INT_MAX);
    // The time left is set again before each try, a retry after a signal included.
    const ssize_t n = sys::restart_interrupted([&] {
      if (!set_socket_timeout(fd.get(), SO_SNDTIMEO, deadline)) throw Error(std::string(kDeadline));
      // MSG_NOSIGNAL turns a closed peer into an error return, where SIGPIPE could end the
      // process. send may take only part of the line, hence the loop.
      return ::send(fd.get(), line.data() + sent, chunk, MSG_NOSIGNAL);
    });
    if (n < 0) throw connection_error(name, "sending a request", errno);
    if (n == 0) throw Error(Category::unavailable, fmt::format("session '{}' closed while sending a request", name));
    sent += static_cast<std::size_t>(n);
  }

  std::string reply;
  // The reader gets a copy of the socket, so the one the early stop may
  // shut stays open, and its number unused by anything else, until it is
  // detached.
  sys::Fd reader = stop != nullptr ? sys::Fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3)) : std::move(fd);
  // The copy takes a number of 3 or more, clear of the standard streams. Both descriptors name one
  // socket, so a shutdown through fd acts on the connection that the reader waits on.
  if (!reader) throw Error::os(errno);
  if (stop != nullptr) stop->attach(fd.get());
  try {
    reply = read_line(std::move(reader), kReplyLimit, deadline);
  } catch (const Error& e) {
    if (stop != nullptr) stop->detach();
    // The whole line has been sent by now, so a failed read does not tell whether the command ran;
    // callers must not take it for a refusal.
    throw e.context(fmt::format("waiting for session '{}' response; an accepted command may still complete", name));
  }
  if (stop != nullptr) stop->detach();
  return parse_reply(reply);
}

// A failure, be it a refused connection or a timeout, reads as false, and so does a result other
// than exactly {"probe": true}.
bool probe(const Descriptor& descriptor) {
  try {
    json::Value result =
        request(descriptor, std::nullopt, std::nullopt, std::nullopt, RequestKind::probe, kProbeTimeout);
    return result == json::Value({{"probe", true}});
  } catch (const std::exception&) {
    return false;
  }
}

// ---- shared pieces ---------------------------------------------------------------------

bool set_socket_timeout(int fd, int option, Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return false;
  // A zero timeval would mean no timeout at all, so less than a microsecond is raised to 1. With
  // 2.5 s left, tv_sec is 2 and tv_usec 500000.
  auto us = std::max<long long>(duration_cast<microseconds>(left).count(), 1);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(us / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) throw Error::os(errno);
  return true;
}

// Returns the text up to and including the first newline; bytes received after it are dropped,
// which suits one reply per connection. The limit counts the newline: with a limit of 10, nine
// characters and the newline pass. The timeout is set anew before each receive, so a peer that
// sends slowly cannot stretch the deadline.
std::string read_line(sys::Fd socket, std::size_t limit, Clock::time_point deadline) {
  char buffer[8192];
  std::string out;
  for (;;) {
    const ssize_t n = sys::restart_interrupted([&] {
      if (!set_socket_timeout(socket.get(), SO_RCVTIMEO, deadline)) throw Error(std::string(kDeadline));
      return ::recv(socket.get(), buffer, sizeof buffer, 0);
    });
    if (n < 0) {
      if (is_timeout(errno)) throw Error(std::string(kDeadline));
      throw Error::os(errno);
    }
    // A peer that hangs up without answering has gone away (a killed
    // session, say): unavailable, as a refused connection is.
    if (n == 0) throw Error(Category::unavailable, "RPC connection closed before a complete response");
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', static_cast<std::size_t>(n)));
    const std::size_t chunk = end ? static_cast<std::size_t>(end - buffer) + 1 : static_cast<std::size_t>(n);
    if (out.size() + chunk > limit) throw Error("RPC message exceeds limit");
    out.append(buffer, chunk);
    if (end) return out;
  }
}

Error connection_error(std::string_view session, std::string_view action, int error) {
  // Running out of time is reported without Category::unavailable, which is kept for a session
  // that cannot be reached.
  if (is_timeout(error)) return Error(fmt::format("RPC deadline exceeded while {} to session '{}'", action, session));
  // Refused, reset or unreachable: the session is gone (or never answered).
  return Error::os(error).context(Category::unavailable, fmt::format("session '{}' is not responding while {}", session, action));
}

}  // namespace rudivedava::ipc
