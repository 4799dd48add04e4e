/*
 * Claims a session name, publishes how to reach it, and turns each loopback connection into one
 * request and one reply line. Startup takes the lock, listens, deals with a leftover descriptor,
 * and only then publishes its own and starts the accept thread. That thread hands each connection,
 * with its counted slot, to a request thread, which reads, checks and runs the command. Shared is
 * held by shared_ptr, so request threads can outlast the Server object. Stopping removes the
 * descriptor before the lock is released.
 */
#include "ipc/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "ipc/client.hpp"
#include "sys/peer.hpp"
#include "runtime/threads.hpp"
#include "session_protocol/standard_output.hpp"
#include "statefile/statefile.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/random.hpp"

namespace rudivedava::ipc {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Shared by the server object, its accept thread and its request threads.
struct Server::Shared {
  // Stays open until the last holder of Shared lets go, so the accept thread never waits on a
  // descriptor number that has been closed and reused.
  sys::Fd listener;
  std::string token;
  std::shared_ptr<session::Client> session;
  camera::SourceFamilies families;
  runtime::Threads* threads = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<std::uint32_t> in_flight{0};
  std::atomic<std::uint32_t> others_in_flight{0};
  std::atomic<std::uint32_t> observers{0};
  uid_t owner = ::geteuid();

  // Guards accept_ended, which the accept thread sets once its loop has returned and stop() waits
  // for.
  std::mutex mutex;
  std::condition_variable ended;
  bool accept_ended = false;
};

namespace {

// One unit of a counter, given back when the holder goes.
class Slot {
 public:
  explicit Slot(std::atomic<std::uint32_t>& counter) : counter_(&counter) {}
  // Leaves the source empty, so one unit is never given back twice.
  Slot(Slot&& o) noexcept : counter_(std::exchange(o.counter_, nullptr)) {}
  Slot(const Slot&) = delete;
  Slot& operator=(Slot&& o) noexcept {
    std::swap(counter_, o.counter_);
    return *this;
  }
  ~Slot() {
    if (counter_) counter_->fetch_sub(1, std::memory_order_acq_rel);
  }
  // A unit of the counter, or nothing when `limit` are taken.
  static std::optional<Slot> take(std::atomic<std::uint32_t>& counter, std::uint32_t limit) {
    // Adds first and looks at the count before the addition, so two threads cannot both take the
    // last unit. With a limit of 4, an earlier count of 3 succeeds and 4 is undone by the
    // subtraction.
    if (counter.fetch_add(1, std::memory_order_acq_rel) >= limit) {
      counter.fetch_sub(1, std::memory_order_acq_rel);
      return std::nullopt;
    }
    return Slot(counter);
  }

 private:
  std::atomic<std::uint32_t>* counter_;
};

struct Connection {
  sys::Fd socket;
  Slot in_flight;
};

bool set_timeout(int fd, int option, std::chrono::seconds limit) {
  timeval tv{static_cast<time_t>(limit.count()), 0};
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

std::uint16_t peer_port(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&sa)->sin_port);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&sa)->sin6_port);
  return 0;
}

// Watches a request's connection while its capture waits and runs: a
// client that shuts its sending side (Ctrl-C) or goes away asks for that
// capture to stop. The reply still goes back on the connection.
class HangupWatch {
 public:
  HangupWatch(int socket, std::function<void()> on_hangup) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;  // without a wake-up, no watch
    wake_read_ = sys::Fd(fds[0]);
    wake_write_ = sys::Fd(fds[1]);
    // The thread borrows the socket number, so the caller must keep that socket open until this
    // object is destroyed.
    thread_ = std::thread([this, socket, on_hangup = std::move(on_hangup)] {
      runtime::name_thread("rudivedava-rpc-hangup");
      pollfd fds[2] = {{socket, POLLRDHUP, 0}, {wake_read_.get(), POLLIN, 0}};
      for (;;) {
        if (sys::restart_interrupted([&] { return ::poll(fds, 2, -1); }) < 0) return;
        // The wake-up is looked at first: when both are ready the request is already over, and
        // nothing is asked to stop.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          on_hangup();
          return;
        }
      }
    });
  }
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;
  // Wakes the poll through the pipe and joins, so on_hangup cannot run once the destructor has
  // returned. There is no thread to join when the pipe could not be made.
  ~HangupWatch() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_write_.get(), &byte, 1);
    thread_.join();
  }

 private:
  sys::Fd wake_read_, wake_write_;
  std::thread thread_;
};

// The checks and the session call of one request: its result, or throws
// the error the reply carries.
json::Value answer(Server::Shared& shared, int socket) {
  // read_line takes over the Fd it is given, so it gets a duplicate and the original stays open
  // for the reply. The 3 keeps the duplicate clear of the standard streams' numbers 0 to 2.
  sys::Fd reader(::fcntl(socket, F_DUPFD_CLOEXEC, 3));
  if (!reader) throw Error::os(errno);
  const std::string line = read_line(std::move(reader), kRequestLimit, Clock::now() + 5s);
  Request request;
  try {
    request = Request::parse(line);
  } catch (const Error& e) {
    throw e.context("invalid RPC request");
  }
  if (request.version != kProtocolVersion) throw Error("session protocol version mismatch");
  // Checked before the probe branch, so a successful probe also shows that the caller holds this
  // server's token.
  if (!same_token(request.token, shared.token)) throw Error("unauthorized RPC request");
  if (request.probe) {
    if (request.command || request.camera || request.actor) {
      throw Error("session probes cannot include a command, camera or actor");
    }
    return json::Value({{"probe", true}});
  }
  if (!request.command) throw Error("RPC request requires a command");
  // A command read from the socket is checked here, once; the session
  // takes the checked one as it is.
  const session::CheckedCommand checked =
      session::CheckedCommand::check(std::move(*request.command), shared.families).value();
  const session::SessionCommand& command = checked.command();
  std::optional<Slot> observer;
  // An activity request takes an observer slot when it asks to wait for news past the current
  // revision. With revision 7 current, after = 7 and a positive timeout_ms needs one, while after
  // = 6 or a zero timeout does not. The slot is held until this function returns.
  if (command.is<session::Activity>()) {
    const auto& activity = command.as<session::Activity>();
    if (activity.after && activity.timeout_ms > 0 && *activity.after == shared.session->activity_revision()) {
      observer = Slot::take(shared.observers, kMaxObservers);
      if (!observer) {
        throw Error(
            "session activity observer queue is full (8 waiting clients); retry after an observer returns");
      }
    }
  }
  session::refuse_standard_output_elsewhere(command);
  // The session validates a named actor itself.
  session::SessionActor actor = request.actor.value_or(
      session::SessionActor{fmt::format("ipc:{}", peer_port(socket)), "CLI / API", session::ActorKind::human});
  session::Call call;
  call.camera = request.camera;
  call.actor = std::move(actor);
  // The stop belongs to this request: it ends this capture, whether it
  // still waits behind another client's or already runs.
  session::EarlyStop stop;
  std::optional<HangupWatch> watch;  // after the stop, which it may still ask
  if (command.is<session::Capture>()) {
    watch.emplace(socket, [&stop] { stop.request(); });
    call.stop = &stop;
  }
  return shared.session->request(checked, call);
}

void serve(Server::Shared& shared, Connection& connection) {
  const int fd = connection.socket.get();
  // The socket timeouts below apply to blocking calls, so O_NONBLOCK is cleared first. A socket
  // that cannot be set up is closed without a reply.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return;
  if (!set_timeout(fd, SO_RCVTIMEO, 5s) || !set_timeout(fd, SO_SNDTIMEO, 10s)) return;
  std::string reply;
  // Failures become a reply, so the client gets an answer line either way. Error has its own
  // handler so that it reaches failure_reply whole, while other exceptions keep only their text.
  try {
    reply = success_reply(answer(shared, fd));
  } catch (const Error& e) {
    reply = failure_reply(e);
  } catch (const std::exception& e) {
    reply = failure_reply(Error(e.what()));
  }
  reply += '\n';
  // The client may have gone; nothing is left to tell it then.
  for (std::size_t sent = 0; sent < reply.size();) {
    // send may take only part of the reply, so the loop goes on from the bytes already sent.
    // MSG_NOSIGNAL turns a vanished client into an error return where SIGPIPE could end the
    // process.
    const ssize_t n =
        sys::restart_interrupted([&] { return ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL); });
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  connection.socket.reset();
}

void accept_loop(const std::shared_ptr<Server::Shared>& shared, const std::stop_token& token) {
  std::stop_callback wake(token, [&] { ::shutdown(shared->listener.get(), SHUT_RDWR); });
  for (;;) {
    sys::Fd socket(
        sys::restart_interrupted([&] { return ::accept4(shared->listener.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    const int err = errno;
    // Looked at even after a successful accept: a connection that arrives during shutdown is
    // closed unanswered.
    if (shared->stop.load(std::memory_order_acquire) || token.stop_requested()) return;
    if (!socket) {
      if (err == ECONNRESET || err == ECONNABORTED) continue;
      return;
    }
    // Counted by the user at the other end, so that idle connections of
    // someone without the token cannot use up the owner's slots.
    std::optional<Slot> slot = sys::loopback_peer_uid(socket.get()) == shared->owner
                                   ? Slot::take(shared->in_flight, kMaxInFlight)
                                   : Slot::take(shared->others_in_flight, kMaxOtherUsersInFlight);
    if (!slot) continue;  // closed without a word
    auto connection = std::make_shared<Connection>(Connection{std::move(socket), std::move(*slot)});
    try {
      // The lambda holds both shared pointers, keeping the socket, slot and shared state alive
      // until serve returns. If no thread starts, the connection is dropped here and the loop goes
      // on.
      shared->threads->start("rudivedava-rpc-client",
                             [shared, connection](std::stop_token) { serve(*shared, *connection); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rudivedava: rejected RPC client: %s\n", e.what());
    }
  }
}

[[noreturn]] void already_running(std::string_view name, std::string_view detail) {
  throw Error(fmt::format("session '{0}' is already running{1}; use --session {0} to talk to it or choose another "
                          "--name",
                          name, detail));
}

}  // namespace

bool same_token(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return diff == 0;
}

Server Server::start_with_kind(camera::SourceFamilies families, std::shared_ptr<session::Client> session,
                               std::string_view name, SessionKind kind, runtime::Threads& threads) {
  const fs::path dir = session_dir();
  validate_name(name);
  sys::ensure_private_dir(dir);

  Server server;
  server.name_ = std::string(name);
  server.descriptor_path_ = ipc::descriptor_path(dir, name);
  const fs::path lock_path = dir / fmt::format("{}.session.lock", name);

  server.lock_ = sys::Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!server.lock_) throw Error::os(errno);
  // The kernel drops a flock when its last descriptor closes, even after a crash, so a lock file
  // left on disk does not block the next start.
  if (sys::restart_interrupted([&] { return ::flock(server.lock_.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) {
      std::string detail;
      try {
        Descriptor held = load_descriptor(dir, name);
        detail = fmt::format(" ({}, pid {})", kind_word(held.kind), held.pid);
      } catch (const Error&) {
      }
      already_running(name, detail);
    }
    throw Error::os(errno).context(
        fmt::format("session '{0}' already exists; choose another --name or use --session {0}", name));
  }

  auto shared = std::make_shared<Shared>();
  shared->session = std::move(session);
  shared->families = std::move(families);
  shared->threads = &threads;
  shared->listener = sys::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!shared->listener) throw Error::os(errno);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname reads back the chosen one for the
  // descriptor.
  sa.sin_port = 0;
  if (::bind(shared->listener.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(shared->listener.get(), SOMAXCONN) != 0) {
    throw Error::os(errno);
  }
  socklen_t len = sizeof sa;
  if (::getsockname(shared->listener.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) throw Error::os(errno);
  server.address_ = SocketAddress::loopback(ntohs(sa.sin_port));

  try {
    server.token_ = sys::random_hex(32);
  } catch (const Error& e) {
    throw e.context("random session token");
  }
  shared->token = server.token_;

  std::optional<Descriptor> old;
  bool invalid = false;
  try {
    old = load_descriptor(dir, name);
  } catch (const Error& e) {
    invalid = !e.has(missing_session_code);
  }
  if (old) {
    // A descriptor whose session answers is respected even though the lock was free; one that does
    // not answer is stale and is removed. ENOENT is fine, as the file is gone either way.
    if (probe(*old)) already_running(name, fmt::format(" ({}, pid {})", kind_word(old->kind), old->pid));
    if (::unlink(server.descriptor_path_.c_str()) != 0 && errno != ENOENT) throw Error::os(errno);
  } else if (invalid) {
    struct stat st {};
    // lstat also finds a dangling symbolic link. An unreadable descriptor is left for the user to
    // look at, and startup goes on only if nothing is found there.
    if (::lstat(server.descriptor_path_.c_str(), &st) == 0) {
      throw Error(fmt::format("session '{}' already exists with an invalid descriptor; inspect {} before removing it",
                              name, server.descriptor_path_.string()));
    }
  }

  Descriptor descriptor;
  descriptor.name = server.name_;
  descriptor.kind = kind;
  descriptor.pid = static_cast<std::uint32_t>(::getpid());
  descriptor.address = server.address_;
  descriptor.token = server.token_;
  const fs::path temp = dir / fmt::format(".{}.{}.tmp", name, server.token_.substr(0, 16));
  try {
    write_descriptor(dir, name, descriptor, temp, server.descriptor_path_);
  } catch (const Error&) {
    ::unlink(temp.c_str());
    throw;
  }

  // The socket already listens, so clients that read the descriptor before this thread runs wait
  // in the backlog.
  try {
    threads.start("rudivedava-rpc", [shared](std::stop_token token) {
      accept_loop(shared, token);
      std::lock_guard g(shared->mutex);
      shared->accept_ended = true;
      shared->ended.notify_all();
    });
  } catch (const Error&) {
    ::unlink(server.descriptor_path_.c_str());
    throw;
  }
  server.shared_ = std::move(shared);
  return server;
}

Server::~Server() { stop(); }

void Server::stop() noexcept {
  // Empty after a move or a start that failed, so there is nothing to stop.
  if (!shared_) return;
  // Set before the shutdown, so the woken accept thread sees it and ends.
  shared_->stop.store(true, std::memory_order_release);
  // Shutting the listener down returns the blocked accept at once.
  ::shutdown(shared_->listener.get(), SHUT_RDWR);
  {
    std::unique_lock g(shared_->mutex);
    shared_->ended.wait_for(g, 1s, [&] { return shared_->accept_ended; });
  }
  try {
    auto text = statefile::read(descriptor_path_, kDescriptorCap,
                                {"invalid session descriptor", "session descriptor is not private"});
    if (text && Descriptor::parse(*text).token == token_) ::unlink(descriptor_path_.c_str());
  } catch (const std::exception&) {
    // Not ours to remove, or not readable: leave it.
  }
  shared_.reset();
  // Released last: while the lock is held, no new server of this name can write a descriptor
  // between the token check and the unlink.
  lock_.reset();
}

}  // namespace rudivedava::ipc
