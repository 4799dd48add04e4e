#pragma once
// The local request protocol: one loopback TCP connection carries one
// compact JSON request line and one JSON reply line. The client side, and
// the framed line reader that the server shares.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "error/error.hpp"
#include "ipc/descriptor.hpp"
#include "json/json.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/command.hpp"
#include "sys/fd.hpp"

namespace rudivedava::ipc {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kRequestLimit = 1048576;   // bytes with the line feed
inline constexpr std::size_t kReplyLimit = 16777216;    // bytes with the line feed
inline constexpr std::chrono::milliseconds kProbeTimeout{200};

// The one request envelope: the session's socket reads and writes it as
// below, the request interface reads its command bodies into it in a form
// of its own (remote/command.cpp).
struct Request {
  std::uint32_t version = kProtocolVersion;
  std::string token;
  std::optional<std::string> camera;
  std::optional<session::SessionActor> actor;
  std::optional<session::SessionCommand> command;
  bool probe = false;

  // Compact text without the line feed: "version", "token", "camera" (null
  // when none) always; "actor", "command" and "probe" only when given.
  std::string to_text() const;
  // A request line: version and token required, unknown and repeated keys
  // refused, the operation decoded by the vocabulary. Refusals are thrown
  // as the reader's error.
  static Request parse(std::string_view line);
};

// The reply forms, keys in byte order: {"ok":true,"result":R,"version":1}
// and {"error":{"code"?,"codes"?,"message"},"ok":false,"version":1}, "code"
// being the error's category word when it has one and "codes" the names of
// its chain's codes when it has any.
std::string success_reply(const json::Value& result);
std::string failure_reply(const Error& error);

// Lets another thread (Ctrl-C) ask the request in flight to stop early: the
// sending side of its connection is shut, which the session reads as "stop
// taking frames" for a capture; the reply still comes back on it. Asked
// before the request was sent, it is shut right after sending.
class EarlyStop {
 public:
  void request();
  bool requested() const;
  // The connection of the request in flight, from its send to its reply.
  void attach(int socket);
  void detach();

 private:
  mutable std::mutex mutex_;
  int socket_ = -1;
  bool requested_ = false;
};

// Sends one operation to the named session and returns its result. Checks
// the operation, the actor, a capture to standard output, the camera
// selector's shape (against the calling process's families) and the
// timeout before it looks for the descriptor.
json::Value call_to_as(const camera::SourceFamilies& families, std::string_view session,
                       const std::optional<std::string>& camera, const session::SessionCommand& command,
                       std::chrono::milliseconds timeout, const std::optional<session::SessionActor>& actor,
                       EarlyStop* stop = nullptr);
// The same for an operation this process checked already: the rest is
// checked, the operation is not checked again.
json::Value call_to_as(const camera::SourceFamilies& families, std::string_view session,
                       const std::optional<std::string>& camera, const session::CheckedCommand& command,
                       std::chrono::milliseconds timeout, const std::optional<session::SessionActor>& actor,
                       EarlyStop* stop = nullptr);
// The same as this command-line process.
json::Value call_to(const camera::SourceFamilies& families, std::string_view session,
                    const std::optional<std::string>& camera, const session::SessionCommand& command,
                    std::chrono::milliseconds timeout);

// Whether a request carries an operation or only asks the session to answer.
enum class RequestKind : std::uint8_t { operation, probe };

// One exchange with a session within `timeout`, connect to reply.
json::Value request(const Descriptor& descriptor, const std::optional<std::string>& camera,
                    const std::optional<session::SessionCommand>& command,
                    const std::optional<session::SessionActor>& actor, RequestKind kind,
                    std::chrono::milliseconds timeout, EarlyStop* stop = nullptr);

// True when the session answers a probe within 200 ms; every failure means no.
bool probe(const Descriptor& descriptor);

// Reads one message up to and including its line feed from `socket` (which
// it closes), at most `limit` bytes, by `deadline`.
std::string read_line(sys::Fd socket, std::size_t limit, Clock::time_point deadline);

// The error of a failed connect or send; timeouts read as deadline errors.
Error connection_error(std::string_view session, std::string_view action, int error);

// Sets SO_SNDTIMEO or SO_RCVTIMEO (`option`) to the time left before
// `deadline`, at least 1 microsecond; false when none is left.
bool set_socket_timeout(int fd, int option, Clock::time_point deadline);

}  // namespace rudivedava::ipc
