#pragma once
// The local request server of a running session: it claims the session
// name with a lock file, listens on an ephemeral loopback port, publishes
// the descriptor with a fresh token, and answers each connection with one
// reply on a request thread of its own, at most 16 at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/descriptor.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "session/protocol/actor.hpp"
#include "session/protocol/command.hpp"
#include "sys/fd.hpp"

namespace rudivedava::ipc {

inline constexpr std::uint32_t kMaxInFlight = 16;
inline constexpr std::uint32_t kMaxObservers = 8;

// What the request threads need of the session. The session handle
// implements it for the requests of this server, recording them with the
// activity origin "client". Each call blocks until the operation's result
// or error; calls come from several request threads at once.
class SessionPort {
 public:
  virtual ~SessionPort() = default;
  // An operation for the session to route (the active camera, or the
  // session itself).
  virtual json::Value request_as(const session::SessionCommand& command, const session::SessionActor& actor) = 0;
  // An operation for one named camera.
  virtual json::Value request_to_as(const std::string& camera, const session::SessionCommand& command,
                                    const session::SessionActor& actor) = 0;
  // The revision counter of the session's activity record.
  virtual std::uint64_t activity_revision() = 0;
  // The client of a capture hung up its sending side: the camera (the
  // active one when none is named) stops taking frames, and the capture
  // answers with those it took. A capture still waiting for its turn is
  // stopped when it begins, while `still_waiting` holds.
  virtual void stop_capture(const std::optional<std::string>& camera, const std::function<bool()>& still_waiting) {
    (void)camera;
    (void)still_waiting;
  }
};

class Server {
 public:
  // Starts serving `session` under `name` in the session directory, the
  // accept thread "rudivedava-rpc" and the request threads
  // "rudivedava-rpc-client" on `threads`, which must outlive the server.
  static Server start_with_kind(std::shared_ptr<SessionPort> session, std::string_view name, SessionKind kind,
                                runtime::Threads& threads);

  Server(Server&&) noexcept = default;
  Server& operator=(Server&&) noexcept = delete;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops accepting, removes the descriptor while it still carries this
  // server's token, and releases the lock; the lock file stays. Request
  // threads still running finish their exchanges.
  ~Server();

  const std::string& name() const { return name_; }
  const SocketAddress& address() const { return address_; }
  const std::filesystem::path& descriptor_path() const { return descriptor_path_; }

  struct Shared;

 private:
  Server() = default;
  void stop() noexcept;

  std::string name_;
  std::filesystem::path descriptor_path_;
  std::string token_;
  SocketAddress address_;
  sys::Fd lock_;
  std::shared_ptr<Shared> shared_;
};

// Equal texts, compared over the whole length whatever the first
// difference, so the time taken tells nothing about where they differ.
bool same_token(std::string_view given, std::string_view expected);

}  // namespace rudivedava::ipc
