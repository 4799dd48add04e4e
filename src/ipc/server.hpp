#pragma once
// The local request server of a running session: it claims the session
// name with a lock file, listens on an ephemeral loopback port, publishes
// the descriptor with a fresh token, and answers each connection with one
// reply on a request thread of its own: at most 16 at once from the user
// running the session, and 4 more from everyone else.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "ipc/descriptor.hpp"
#include "json/json.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/actor.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/command.hpp"
#include "sys/fd.hpp"

namespace rudivedava::ipc {

inline constexpr std::uint32_t kMaxInFlight = 16;
// Connections of other users served at once, beside the owner's 16: they
// can only get past the token check if the owner shared it, and however
// many they hold open, the owner's own commands still find their slots.
inline constexpr std::uint32_t kMaxOtherUsersInFlight = 4;
inline constexpr std::uint32_t kMaxObservers = 8;

class Server {
 public:
  // Starts serving `session` under `name` in the session directory, the
  // accept thread "rudivedava-rpc" and the request threads
  // "rudivedava-rpc-client" on `threads`, which must outlive the server.
  // Calls on `session` come from several request threads at once; each
  // blocks until the operation's result or error. Operations are checked
  // once against `families`, the serving process's, and reach `session`
  // as checked commands.
  static Server start_with_kind(camera::SourceFamilies families, std::shared_ptr<session::Client> session,
                                std::string_view name, SessionKind kind, runtime::Threads& threads);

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
