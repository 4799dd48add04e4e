/*
 * Serves HTTP with one request per connection: accept_loop hands each socket to a connection
 * thread, where handle_client reads and checks the request, route chooses between the Routes
 * object and the web assets, and write_response sends the result. Shared ties the Server object,
 * the accept thread and the connection threads together. It is filled in before the accept thread
 * starts; afterwards the threads coordinate through its atomics and through accept_ended under the
 * mutex. Destroying the Server sets the stopping flag first and then shuts the listener down, so
 * the woken loop finds the flag set.
 */
#include "remote/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "error/error.hpp"
#include "scrub/scrub.hpp"
#include "ipc/peer.hpp"
#include "ipc/server.hpp"
#include "sys/fd.hpp"
#include "sys/random.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::remote {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Owned jointly by the Server, the accept thread and each connection thread, so it outlives the
// Server while answers are still in progress.
struct Server::Shared {
  sys::Fd listener;
  std::shared_ptr<Routes> routes;
  WebSource web;
  std::string token;
  ipc::SocketAddress local_addr;
  bool loopback = false;
  std::atomic<bool> stopping{false};
  // Lent to the routes by reference through RouteContext, so the limit on waiting activity
  // requests holds across all connections.
  std::atomic<std::uint32_t> watchers{0};

  // Guards accept_ended, which the destructor waits for through the condition variable.
  std::mutex mutex;
  std::condition_variable ended;
  bool accept_ended = false;
};

Response ok_response(const json::Value& value) {
  return json_response(200, json::Value({{"ok", true}, {"result", value}, {"version", 1}}));
}

// Refusals and exception texts alike are put into the answer here, so the message is scrubbed at
// this one point before it is sent.
Response error_response(std::uint16_t status, std::string_view message) {
  return json_response(status, json::Value({{"error", json::Value({{"message", scrub::scrubbed(message)}})},
                                            {"ok", false},
                                            {"version", 1}}));
}

namespace {

// 64 MiB, applied to files read from a web directory. A file of exactly this size is still served.
constexpr std::uint64_t kMaxAsset = 67108864;

Response refuse(const Failure& f) { return error_response(f.status, f.message); }

// HTTP requires a 405 answer to list the permitted methods in Allow.
Response method_not_allowed(const char* allow) {
  Response r = error_response(405, "HTTP method is not allowed for this route");
  r.headers.emplace_back("Allow", allow);
  return r;
}

void set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  // Splits the limit into whole seconds and microseconds: 250 ms becomes 0 s and 250000 us.
  timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

// The host part of a Host value that valid_host accepted, brackets dropped.
std::string_view host_name(std::string_view host) {
  // "[::1]:8080" gives "::1". The brackets must be handled first, since the colon search below
  // would stop inside an IPv6 address.
  if (host.starts_with('[')) return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.find(':'));
}

bool is_loopback_name(std::string_view name) {
  if (sys::iequals_ascii(name, "localhost")) return true;
  const std::string text(name);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The request of one connection, or the failure that answers it.
std::expected<Request, Failure> read_request(int fd, Clock::time_point deadline) {
  std::string buffer;
  std::size_t head_end = std::string::npos;
  char chunk[8192];
  while (head_end == std::string::npos) {
    // The same deadline covers head and body, so a peer that sends a byte at a time cannot extend
    // it. Bytes read past the blank line stay in the buffer and become the start of the body.
    auto n = read_with_deadline(fd, std::span<char>(chunk, 1024), deadline);
    if (!n) return std::unexpected(n.error());
    buffer.append(chunk, *n);
    // The whole buffer is searched again, so a blank line split across two reads is still found.
    if (buffer.size() >= 4) head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos && buffer.size() > kMaxHead - 1) {
      return std::unexpected(Failure{431, "request headers are too large"});
    }
  }
  // The blank line may arrive in the read that crosses the limit, so the size is checked again,
  // with its four bytes included.
  if (head_end + 4 > kMaxHead) return std::unexpected(Failure{431, "request headers are too large"});
  const std::string_view head(buffer.data(), head_end);
  if (!utf8::is_valid(head)) return std::unexpected(Failure{400, "request headers must be valid UTF-8"});

  Request request;
  // The head was cut before its final blank line, so its last line has no line break after it. The
  // search then gives npos, which is what ends the header loop below.
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  {
    std::vector<std::string_view> parts;
    // Splits at every single space, so a doubled space yields an empty part: "GET  / HTTP/1.1" has
    // four parts and is refused.
    for (std::size_t start = 0;;) {
      const std::size_t space = request_line.find(' ', start);
      parts.push_back(request_line.substr(start, space - start));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    const Failure bad{400, "invalid HTTP request line"};
    if (parts.size() != 3) return std::unexpected(bad);
    // Any word in capitals passes here; whether a method suits the path is decided in route, which
    // answers 405.
    if (parts[0].empty() || !std::all_of(parts[0].begin(), parts[0].end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      return std::unexpected(bad);
    }
    const std::string_view target = parts[1];
    // Only a target that begins with a slash is taken, not a full URL or "*". Spaces, control
    // characters, non-ASCII bytes and fragments are refused.
    if (target.empty() || target[0] != '/' ||
        !std::all_of(target.begin(), target.end(), [](char c) { return c >= 0x21 && c <= 0x7e && c != '#'; })) {
      return std::unexpected(bad);
    }
    if (parts[2] != "HTTP/1.0" && parts[2] != "HTTP/1.1") return std::unexpected(bad);
    request.method = parts[0];
    request.target = target;
  }
  while (line_end != std::string_view::npos) {
    const std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, line_end == std::string_view::npos ? line_end : line_end - start);
    const std::size_t colon = line.find(':');
    const Failure bad{400, "invalid HTTP header"};
    if (colon == std::string_view::npos || colon == 0) return std::unexpected(bad);
    std::string name(line.substr(0, colon));
    for (char& c : name) {
      // A blank is not allowed in a name, which refuses both a space before the colon and a
      // continuation line that starts with a blank.
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return std::unexpected(bad);
      // Names are stored in lower case, which the lookups below rely on, and "Host" and "HOST"
      // count as the same header.
      c = sys::ascii_lower(c);
    }
    const std::string_view value = line.substr(colon + 1);
    for (unsigned char c : value) {
      if ((c < 0x20 && c != '\t') || c == 0x7f) return std::unexpected(bad);
    }
    // A repeated header is refused rather than merged, so there is never a choice between two Host
    // or Content-Length values.
    if (!request.headers.emplace(std::move(name), std::string(sys::trim_blanks(value))).second) {
      return std::unexpected(Failure{400, "duplicate HTTP header"});
    }
  }
  // Required for HTTP/1.0 as well. handle_client and same_origin dereference this header without
  // testing it, so this check must stay ahead of them.
  const std::string* host = request.header("host");
  if (!host) return std::unexpected(Failure{400, "Host header is required"});
  if (!valid_host(*host)) return std::unexpected(Failure{400, "invalid Host header"});

  std::uint64_t length = 0;
  if (const std::string* text = request.header("content-length")) {
    if (text->empty() || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::unexpected(Failure{400, "invalid Content-Length"});
    }
    for (char c : *text) {
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
      // Checked after each digit, so the number stays small enough that the next multiplication
      // cannot overflow, however long the text is.
      if (length > kMaxBody) return std::unexpected(Failure{413, "request body is too large"});
    }
  }
  // Content-Length is the only body framing understood here; a chunked body would be measured
  // wrongly.
  if (request.header("transfer-encoding")) return std::unexpected(Failure{400, "Transfer-Encoding is not supported"});
  if (request.header("expect")) return std::unexpected(Failure{417, "Expect is not supported"});
  if (length > 0 && request.method != "POST") {
    return std::unexpected(Failure{400, "only POST requests may contain a body"});
  }
  request.body = buffer.substr(head_end + 4);
  // Catches a second request sent straight behind the first, since the connection carries only
  // one.
  if (request.body.size() > length) return std::unexpected(Failure{400, "unexpected data after request body"});
  while (request.body.size() < length) {
    // Never asks for more than is missing, so the body ends at exactly the declared length.
    const std::size_t want = std::min<std::size_t>(sizeof chunk, length - request.body.size());
    auto n = read_with_deadline(fd, std::span<char>(chunk, want), deadline);
    if (!n) return std::unexpected(n.error());
    request.body.append(chunk, *n);
  }
  // "/api/activity?after=5" gives the path "/api/activity" and the query "after=5". A bare
  // trailing question mark leaves the query empty, the same as none.
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  return request;
}

// Each header is checked only when present, because clients other than browsers may send neither;
// those are held by the credential check alone.
bool same_origin(const Request& request) {
  if (const std::string* site = request.header("sec-fetch-site")) {
    if (*site != "none" && *site != "same-origin") return false;
  }
  if (const std::string* origin = request.header("origin")) {
    const std::size_t sep = origin->find("://");
    // Covers the Origin value "null", which browsers send for opaque origins.
    if (sep == std::string::npos) return false;
    const std::string_view scheme(origin->data(), sep);
    if (scheme != "http" && scheme != "https") return false;
    const std::string_view authority = std::string_view(*origin).substr(sep + 3);
    if (!valid_host(authority) || !sys::iequals_ascii(authority, *request.header("host"))) return false;
  }
  return true;
}

bool has_credential(const Request& request, const std::string& token) {
  const std::string* value = request.header("authorization");
  // The scheme and its space take seven characters, and the scheme is matched in any case.
  // Whatever follows, less surrounding blanks, must equal the token.
  if (!value || value->size() < 7 || !sys::iequals_ascii(std::string_view(*value).substr(0, 7), "bearer ")) return false;
  return ipc::same_token(sys::trim_blanks(std::string_view(*value).substr(7)), token);
}

Response serve_asset(const Server::Shared& shared, const Request& request) {
  auto name = asset_path(request.path);
  if (!name) return refuse(name.error());
  if (!shared.web.directory) {
    for (const Asset& asset : embedded_assets()) {
      if (asset.name == *name) return Response{200, content_type_for(*name), {}, std::string(asset.contents)};
    }
    return error_response(404, "web asset not found");
  }
  const fs::path& root = *shared.web.directory;
  std::error_code ec;
  // Resolves symbolic links and dot segments, so the comparison below sees where the file really
  // lies. It fails for a file that does not exist.
  const fs::path file = fs::canonical(root / *name, ec);
  if (ec) return error_response(404, "web asset not found");
  // Compares whole path components, so a root "/srv/web" does not admit "/srv/web2/a". The root
  // must itself be canonical, or nothing would match.
  const auto [end, _] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (end != root.end() || !fs::is_regular_file(file, ec)) {
    return error_response(403, "web assets must stay inside the web root");
  }
  sys::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return error_response(404, "web asset not found");
  struct stat st {};
  // The size is taken from the open descriptor, so it belongs to the file that is read below even
  // if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > kMaxAsset) {
    return error_response(413, "web asset is too large");
  }
  // One byte more than the size: for a 100-byte file, reading 100 bytes means it has not grown,
  // and reading 101 means there is more.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  try {
    got = sys::read_full(fd.get(), bytes.data(), bytes.size());
    // The file may have grown since its size was read.
    if (got == bytes.size() && got <= kMaxAsset) {
      // One byte above the limit is enough to tell a file of the greatest size from one that is
      // too large.
      bytes.resize(kMaxAsset + 1);
      got += sys::read_full(fd.get(), bytes.data() + got, bytes.size() - got);
    }
  } catch (const Error&) {
    return error_response(500, "could not read web asset");
  }
  if (got > kMaxAsset) return error_response(413, "web asset is too large");
  bytes.resize(got);
  // The type follows the resolved file, so behind a symbolic link the target's extension decides.
  return Response{200, content_type_for(file.string()), {}, std::move(bytes)};
}

// The methods each route of the JSON interface answers, and its Allow text.
struct ApiRoute {
  std::string_view path;
  bool head;
  // States for the client what `head` states for the check, so the two must be changed together.
  const char* allow;
};
constexpr ApiRoute kApiRoutes[] = {
    {"/api/session", false, "GET"},           {"/api/activity", false, "GET"},
    {"/api/storage", false, "GET"},           {"/api/destinations", false, "GET"},
    {"/api/preview", false, "GET"},           {"/api/command", false, "POST"},
    {"/api/analytics", true, "GET, HEAD"},    {"/api/analytics.svg", true, "GET, HEAD"},
    {"/api/measurements", true, "GET, HEAD"}, {"/api/measurements.svg", true, "GET, HEAD"},
    {"/api/resources", true, "GET, HEAD"},
};

// Health and metrics need neither origin nor credential. For the API both are checked before the
// path is looked up, so a caller without the token gets the same 403 for known and unknown paths.
// Assets need no token, since the page has to load before it can present one.
Response route(Server::Shared& shared, const Request& request) {
  const std::string& path = request.path;
  const std::string& method = request.method;
  const bool get_or_head = method == "GET" || method == "HEAD";
  const RouteContext context{shared.stopping, shared.watchers};
  if (path == "/health" || path == "/metrics") {
    if (!get_or_head) return method_not_allowed("GET, HEAD");
    return shared.routes->answer(path, request, context);
  }
  if (path == "/api" || path.starts_with("/api/")) {
    if (!same_origin(request)) return error_response(403, "cross-origin requests are not permitted");
    if (!has_credential(request, shared.token)) return error_response(403, kCredentialRefused);
    for (const ApiRoute& r : kApiRoutes) {
      if (r.path != path) continue;
      const bool allowed = r.path == "/api/command" ? method == "POST" : method == "GET" || (r.head && method == "HEAD");
      if (!allowed) return method_not_allowed(r.allow);
      return shared.routes->answer(path, request, context);
    }
    return error_response(404, "API route not found");
  }
  if (!get_or_head) return method_not_allowed("GET, HEAD");
  return serve_asset(shared, request);
}

}  // namespace

void handle_client(sys::Fd socket, Server::Shared& shared) {
  const int fd = socket.get();
  // Limits each blocked send, so a peer that stops reading cannot hold its thread forever. Reading
  // is limited by the deadline given to read_request.
  set_timeout(fd, SO_SNDTIMEO, 5s);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto request = read_request(fd, Clock::now() + 5s);
  Response response;
  Body body = Body::sent;
  if (!request) {
    response = refuse(request.error());
  } else if (shared.loopback && !is_loopback_name(host_name(*request->header("host"))) &&
             host_name(*request->header("host")) != shared.local_addr.host) {
    // A loopback server answers only names of itself, so a page whose name
    // was rebound to 127.0.0.1 cannot read it.
    response = error_response(403, "Host header must name this loopback server, such as localhost or 127.0.0.1");
  } else {
    // Exceptions from a handler become a 500 answer here instead of leaving the thread's function.
    try {
      response = route(shared, *request);
    } catch (const Error& e) {
      response = error_response(500, e.text());
    } catch (const std::exception& e) {
      response = error_response(500, e.what());
    }
    // HEAD runs the same handler as GET, and the body is left out only when the answer is written.
    if (request->method == "HEAD") body = Body::omitted;
  }
  try {
    write_response(fd, response, body);
  } catch (const std::exception&) {
    // The peer went away; nothing is left to tell it.
  }
}

namespace {

// The connection threads of the owner's peers and of everyone else.
struct Connections {
  // The two capacities together exceed kMaxClients, so they do not bound the total; full() does
  // that by adding the threads left in both groups.
  runtime::ThreadGroup owner{kMaxClients};
  runtime::ThreadGroup others{kMaxOtherClients};
  // Every place is counted until its thread has ended.
  bool full() { return owner.reap() + others.reap() >= kMaxClients; }
};

// Accepts until the server is released. A connection thread holds its place
// among the 64 until it has ended, not only until it has answered.
void accept_loop(const std::shared_ptr<Server::Shared>& shared, Connections& groups, const std::stop_token& token) {
  const uid_t owner = ::geteuid();
  // Runs on the thread that requests the stop, or at once if that has already happened, and makes
  // a blocked accept return.
  std::stop_callback wake(token, [&] { ::shutdown(shared->listener.get(), SHUT_RDWR); });
  for (;;) {
    sys::Fd socket(
        sys::restart_interrupted([&] { return ::accept4(shared->listener.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    // Saved before any later call can overwrite it.
    const int err = errno;
    if (shared->stopping.load(std::memory_order_acquire) || token.stop_requested()) return;
    if (!socket) {
      // The peer gave up before it was accepted, so the next one is tried at once. Other failures,
      // such as running out of descriptors, would repeat immediately, hence the pause below.
      if (err == ECONNRESET || err == ECONNABORTED) continue;
      std::this_thread::sleep_for(100ms);
      continue;
    }
    const int fd = socket.get();
    // Counted by the user at the other end, so that connections of someone
    // else, however many, take no more than their share and the owner
    // always finds a place.
    runtime::ThreadGroup& connections = ipc::loopback_peer_uid(fd) == owner ? groups.owner : groups.others;
    // Shared with the thread's function, so the socket is still open here for the busy answer when
    // no thread takes it. Once a thread has started, the socket belongs to it and fd must not be
    // used here.
    auto connection = std::make_shared<sys::Fd>(std::move(socket));
    bool started = false;
    try {
      started = !groups.full() && connections.try_start("rudivedava-http-client", [shared, connection](std::stop_token) {
                  handle_client(std::move(*connection), *shared);
                });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "rudivedava: dropped a browser connection: %s\n", e.what());
      // Leaving the iteration drops the last reference to the socket, so this peer gets no answer.
      continue;
    }
    if (!started) {
      // This answer is written on the accept thread, so the short limit keeps one slow peer from
      // holding up the others.
      set_timeout(fd, SO_SNDTIMEO, 250ms);
      try {
        write_response(fd, error_response(503, "remote server is busy; retry shortly"), Body::sent);
      } catch (const std::exception&) {
      }
    }
  }
}

}  // namespace

Server Server::start_with(std::shared_ptr<Routes> routes, const ipc::SocketAddress& address, WebSource web,
                          runtime::Threads& threads) {
  auto shared = std::make_shared<Shared>();
  sockaddr_storage sa{};
  socklen_t len = 0;
  if (address.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&sa);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(address.port);
    // Only numeric addresses are accepted; a host name throws.
    if (::inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr) != 1) {
      throw Error(fmt::format("invalid listen address {}", address.to_string())).context("bind remote HTTP listener");
    }
    shared->loopback = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
    len = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&sa);
    a->sin_family = AF_INET;
    a->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.host.c_str(), &a->sin_addr) != 1) {
      throw Error(fmt::format("invalid listen address {}", address.to_string())).context("bind remote HTTP listener");
    }
    shared->loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    len = sizeof(sockaddr_in);
  }
  shared->listener = sys::Fd(::socket(sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!shared->listener) throw Error::os(errno).context("bind remote HTTP listener");
  // Lets a restarted server bind its port while connections of the previous run are still in
  // TIME_WAIT.
  const int one = 1;
  ::setsockopt(shared->listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(shared->listener.get(), reinterpret_cast<const sockaddr*>(&sa), len) != 0 ||
      ::listen(shared->listener.get(), SOMAXCONN) != 0) {
    throw Error::os(errno).context("bind remote HTTP listener");
  }
  len = sizeof sa;
  // With port 0 the system picks the port, so the real one is read back for the address and the
  // URL.
  if (::getsockname(shared->listener.get(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) throw Error::os(errno);
  shared->local_addr = address;
  shared->local_addr.port = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                                            : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
  // Drawn anew at each start, so an access URL from an earlier run stops working.
  shared->token = sys::random_hex(32);
  shared->routes = std::move(routes);
  shared->web = std::move(web);

  try {
    // The thread holds its own reference to Shared. The fields above must be set by now, because
    // the connection threads read them without a lock.
    threads.start("rudivedava-http", [shared](std::stop_token token) {
      Connections connections;
      accept_loop(shared, connections, token);
      {
        // Changed under the mutex, so the destructor cannot miss the notification between testing
        // the flag and going to sleep.
        std::lock_guard g(shared->mutex);
        shared->accept_ended = true;
        shared->ended.notify_all();
      }
      // Leaving joins the connection threads: a release does not wait for
      // the answers still in progress, but the program's exit does.
    });
  } catch (const Error& e) {
    throw e.context("start remote HTTP listener");
  }
  Server server;
  server.local_addr_ = shared->local_addr;
  server.token_ = shared->token;
  server.shared_ = std::move(shared);
  return server;
}

// The token stands behind the "#", a part browsers keep to themselves, so opening the URL does not
// put it into the request line.
std::string Server::remote_url() const { return fmt::format("http://{}/#access={}", local_addr_.to_string(), token_); }

Server::~Server() {
  // A Server whose state was moved away has nothing to stop.
  if (!shared_) return;
  // Must precede the shutdown: a loop woken without the flag would take the failed accept for a
  // passing error, pause and try again.
  shared_->stopping.store(true, std::memory_order_release);
  // Shutting the listener down returns the blocked accept at once, also on
  // an unspecified address, without a connection that could fail.
  ::shutdown(shared_->listener.get(), SHUT_RDWR);
  std::unique_lock g(shared_->mutex);
  // Waits at most a second for the accept loop to end, and returns at once if it already has.
  // Connection threads still answering are not waited for here.
  shared_->ended.wait_for(g, 1s, [&] { return shared_->accept_ended; });
}

}  // namespace rudivedava::remote
