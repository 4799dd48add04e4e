#include "media/relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "error/error.hpp"
#include "http/tls_session.hpp"
#include "media/loopback.hpp"
#include "media/program.hpp"
#include "media/rtsp_message.hpp"
#include "media/url.hpp"
#include "network/connect.hpp"
#include "runtime/threads.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "sys/peer.hpp"
#include "sys/random.hpp"
#include "sys/secret.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"

namespace rudivedava::media {

namespace {

using Clock = std::chrono::steady_clock;

// A side is not read while the queue towards the other holds this much.
constexpr std::size_t kHighWater = std::size_t{4} << 20;
constexpr std::size_t kChunk = 65536;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// ---- the camera -------------------------------------------------------------------

struct Camera {
  bool tls = false;
  std::string host;  // as connecting needs it: no brackets, a zone decoded
  std::uint16_t port = 554;
  std::string url;    // the address FFmpeg would have written in its requests
  std::string shown;  // for messages
  // The user information, split at its first ':' before each part is
  // percent-decoded (so a user name may hold an encoded ':').
  bool signs_in = false;
  bool has_password = false;
  sys::SecretBuffer user, password;
};

sys::SecretBuffer percent_decoded(std::string_view raw) {
  sys::SecretBuffer decoded;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() && is_hex(raw[i + 1]) && is_hex(raw[i + 2])) {
      decoded.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      decoded.push_back(raw[i]);
    }
  }
  return decoded;
}

Camera parse_camera(std::string_view source) {
  Camera c;
  c.shown = redact_url(source);
  const std::size_t sep = source.find("://");
  if (sep == std::string_view::npos) throw Error(c.shown + " is not an RTSP address");
  const std::string scheme = ascii_lower(source.substr(0, sep));
  c.tls = scheme == "rtsps";
  c.port = c.tls ? 322 : 554;
  const std::size_t start = sep + 3;
  std::size_t end = source.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = source.size();
  std::string_view hostport = source.substr(start, end - start);
  if (auto at = hostport.rfind('@'); at != std::string_view::npos) {
    const std::string_view raw = hostport.substr(0, at);
    const std::size_t colon = raw.find(':');
    c.signs_in = true;
    c.has_password = colon != std::string_view::npos;
    c.user = percent_decoded(raw.substr(0, colon));
    if (c.has_password) c.password = percent_decoded(raw.substr(colon + 1));
    // Written into request heads: a line break would be a header of its own.
    for (std::string_view part : {c.user.view(), c.password.view()}) {
      for (char ch : part) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
          throw Error("the user name or password for " + c.shown + " contains a control character");
      }
    }
    hostport = hostport.substr(at + 1);
  }
  std::string_view host = hostport, port;
  if (!hostport.empty() && hostport.front() == '[') {
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) throw Error(c.shown + " has an invalid IPv6 address");
    host = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size() && hostport[close + 1] == ':') port = hostport.substr(close + 2);
  } else if (auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
  }
  if (host.empty()) throw Error(c.shown + " names no host");
  std::optional<std::uint16_t> given;
  if (!port.empty()) {
    auto v = try_parse_u32(port);
    if (!v || *v == 0 || *v > 65535) throw Error(c.shown + " has an invalid port");
    given = static_cast<std::uint16_t>(*v);
    c.port = *given;
  }
  // FFmpeg rebuilds its request address from the parts: the host as
  // written (bracketed when it holds a ':'), the port only when one was
  // given, written as a number, and the rest from the path on.
  const bool v6 = host.find(':') != std::string_view::npos;
  c.url = scheme + "://" + (v6 ? "[" + std::string(host) + "]" : std::string(host)) +
          (given ? ":" + std::to_string(*given) : "") + std::string(source.substr(end));
  c.host = std::string(host);
  if (auto zone = c.host.find("%25"); v6 && zone != std::string::npos) c.host.replace(zone, 3, "%");
  return c;
}

// ---- signing in, as FFmpeg's RTSP client does --------------------------------------

using rtsp::Message;
using rtsp::Queue;
using rtsp::Scheme;
using rtsp::Taken;

// The challenge being answered, and how many requests were signed for it.
struct Auth : rtsp::Challenge {
  std::uint32_t count = 0;
};

std::string md5_hex(std::string_view text) {
  auto raw = sys::digest(sys::DigestKind::md5, text);
  if (!raw) throw Error("MD5 digest failed");
  return sys::hex(reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
}

// The Authorization line for one request, or nothing for a challenge the
// relay does not answer (its reader lets none of those through).
std::optional<sys::SecretBuffer> authorization(Auth& auth, const Camera& camera, std::string_view method,
                                               std::string_view uri) {
  sys::SecretBuffer line;
  if (auth.scheme == Scheme::basic) {
    // The user information as given: "user:password", or the user alone.
    sys::SecretBuffer plain;
    plain.append(camera.user.view());
    if (camera.has_password) {
      plain.append(":");
      plain.append(camera.password.view());
    }
    std::string encoded = sys::base64(plain.view());
    line.append("Authorization: Basic ");
    line.append(encoded);
    line.append("\r\n");
    sys::zero(encoded.data(), encoded.size());
    return line;
  }
  if (auth.scheme != Scheme::digest) return std::nullopt;
  const std::string cnonce = sys::random_hex(8);
  char nc[9];
  std::snprintf(nc, sizeof nc, "%08x", ++auth.count);
  sys::SecretBuffer a1;
  a1.append(camera.user.view());
  a1.append(":");
  a1.append(auth.realm);
  a1.append(":");
  a1.append(camera.password.view());
  std::string ha1 = md5_hex(a1.view());
  if (sys::iequals_ascii(auth.algorithm, "MD5-sess")) {
    ha1 = md5_hex(ha1 + ":" + auth.nonce + ":" + cnonce);
  } else if (!auth.algorithm.empty() && !sys::iequals_ascii(auth.algorithm, "MD5")) {
    return std::nullopt;
  }
  const std::string ha2 = md5_hex(fmt::format("{}:{}", method, uri));
  const std::string response = auth.qop.empty()
                                   ? md5_hex(ha1 + ":" + auth.nonce + ":" + ha2)
                                   : md5_hex(fmt::format("{}:{}:{}:{}:{}:{}", ha1, auth.nonce, nc, cnonce, auth.qop, ha2));
  line.append("Authorization: Digest username=\"");
  line.append(camera.user.view());
  line.append(fmt::format("\", realm=\"{}\", nonce=\"{}\", uri=\"{}\", response=\"{}\"", auth.realm, auth.nonce, uri,
                          response));
  if (!auth.algorithm.empty()) line.append(fmt::format(", algorithm=\"{}\"", auth.algorithm));
  if (!auth.opaque.empty()) line.append(fmt::format(", opaque=\"{}\"", auth.opaque));
  if (!auth.qop.empty()) line.append(fmt::format(", qop=\"{}\", cnonce=\"{}\", nc={}", auth.qop, cnonce, nc));
  line.append("\r\n");
  sys::zero(ha1.data(), ha1.size());
  return line;
}

// ---- the two connections ------------------------------------------------------------

// The camera's end: a plain socket, or TLS over it.
class Upstream {
 public:
  Upstream(sys::Fd fd, std::unique_ptr<http::TlsSession> tls) : fd_(std::move(fd)), tls_(std::move(tls)) {}
  int fd() const { return fd_.get(); }
  // Bytes read, 0 at the end, -1 when none are waiting, throwing on failure.
  long read(char* data, std::size_t size) {
    if (tls_) {
      bool would_block = false;
      const long n = tls_->recv(data, size, &would_block);
      if (n < 0 && !would_block) throw Error("the TLS connection failed");
      return n;
    }
    const ssize_t n = sys::restart_interrupted([&] { return ::recv(fd_.get(), data, size, 0); });
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw Error::os(errno, "reading from the camera");
    return n;
  }
  long write(const char* data, std::size_t size) {
    if (tls_) {
      bool would_block = false;
      const long n = tls_->send(data, size, &would_block);
      if (n < 0 && !would_block) throw Error("the TLS connection failed");
      return n < 0 ? 0 : n;
    }
    const ssize_t n = sys::restart_interrupted([&] { return ::send(fd_.get(), data, size, MSG_NOSIGNAL); });
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) throw Error::os(errno, "writing to the camera");
    return n < 0 ? 0 : n;
  }

 private:
  sys::Fd fd_;
  std::unique_ptr<http::TlsSession> tls_;
};

struct Sent {
  unsigned long ffmpeg_cseq = 0;
  std::string head;  // as FFmpeg wrote it
  std::string body;
  std::string method, uri;  // as the camera got them
  Scheme signed_with = Scheme::none;
  int attempts = 1;
};

}  // namespace

struct RtspRelay::State {
  Camera camera;
  std::chrono::nanoseconds timeout{};
  std::shared_ptr<Log> log;
  sys::Fd listener;
  sys::Fd wake;          // an eventfd the destructor signals
  std::string address;   // what FFmpeg is given
  std::string bare;      // the address without the trailing "/" it may have
  std::atomic<bool> stopping{false};

  void note(std::string_view line) const {
    const std::string text = std::string(line) + "\n";
    log->append(text.data(), text.size());
  }
  bool stop_asked() const { return stopping.load(); }
  // The address FFmpeg wrote, turned into the camera's.
  std::string camera_uri(std::string_view uri) const {
    if (uri == bare) return camera.url;
    if (!uri.starts_with(bare)) return std::string(uri);
    const char next = uri[bare.size()];
    if (next != '/' && next != '?') return std::string(uri);
    if (address.size() > bare.size()) {
      if (!uri.starts_with(address)) return std::string(uri);  // "…TOKEN?x" against a camera path ending in "/"
      return camera.url + std::string(uri.substr(address.size()));
    }
    return camera.url + std::string(uri.substr(bare.size()));
  }
  void run();
  std::optional<sys::Fd> accept_ffmpeg(Queue& first, Clock::time_point deadline);
  std::optional<Upstream> reach_camera(Clock::time_point deadline);
  void relay(sys::Fd ffmpeg, Upstream camera_end, Queue from_ffmpeg);
};

bool needs_relay(std::string_view source) {
  auto scheme = url_scheme(source);
  if (!scheme || (*scheme != "rtsp" && *scheme != "rtsps")) return false;
  return redact_url(source) != source;
}

std::unique_ptr<RtspRelay> RtspRelay::start(std::string_view source, std::chrono::nanoseconds timeout,
                                            std::shared_ptr<Log> log) {
  auto state = std::make_shared<State>();
  state->camera = parse_camera(source);
  state->timeout = timeout;
  state->log = std::move(log);
  const std::string purpose = fmt::format(
      "the loopback relay that keeps the sign-in of {} off FFmpeg's command line", state->camera.shown);
  LoopbackDoor door = open_loopback_door(purpose);
  state->listener = std::move(door.listener);
  state->wake = std::move(door.wake);
  // A camera path ending in "/" makes FFmpeg join the paths of the
  // streams without adding one; the relay's address keeps that shape.
  const std::string& url = state->camera.url;
  const bool slash = url.ends_with('/') && url.find_first_of("?#") == std::string::npos;
  state->bare = fmt::format("rtsp://127.0.0.1:{}/{}", door.port, door.token);
  state->address = state->bare + (slash ? "/" : "");
  auto relay = std::unique_ptr<RtspRelay>(new RtspRelay(state));
  relay->thread_ = start_door_thread("rudivedava-rtsp-relay", purpose, state);
  return relay;
}

RtspRelay::RtspRelay(std::shared_ptr<State> state) : state_(std::move(state)) {}

RtspRelay::~RtspRelay() { stop_door_thread(state_->stopping, state_->wake, thread_); }

const std::string& RtspRelay::address() const { return state_->address; }

void RtspRelay::State::run() {
  const auto deadline = Clock::now() + timeout;
  Queue first;
  std::optional<sys::Fd> ffmpeg = accept_ffmpeg(first, deadline);
  listener.reset();  // one connection only
  if (!ffmpeg) return;
  std::optional<Upstream> up = reach_camera(deadline);
  // Without the camera, closing FFmpeg's connection ends its attempt; the
  // log says why.
  if (!up) return;
  relay(std::move(*ffmpeg), std::move(*up), std::move(first));
}

// The first connection that this user opened and whose first request names
// the one-time address; others are closed unread or unanswered.
std::optional<sys::Fd> RtspRelay::State::accept_ffmpeg(Queue& first, Clock::time_point deadline) {
  while (!stop_asked()) {
    pollfd p[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    const int r = sys::poll_until(p, 2, deadline);
    if (r <= 0 || p[1].revents) {
      if (r == 0) note(fmt::format("no connection from FFmpeg reached the relay for {}", camera.shown));
      return std::nullopt;
    }
    sys::Fd c(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!c) continue;
    if (sys::loopback_peer_uid(c.get()) != ::geteuid()) continue;
    Queue in;
    Message m;
    Taken taken = Taken::none;
    while (taken == Taken::none) {
      pollfd q[2] = {{c.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (sys::poll_until(q, 2, deadline) <= 0 || q[1].revents) break;
      char buf[4096];
      const ssize_t n = sys::restart_interrupted([&] { return ::recv(c.get(), buf, sizeof buf, 0); });
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
      // A look at the first request: it goes on to the camera as it came.
      Queue look;
      look.append(in.view());
      taken = rtsp::take_message(look, m);
    }
    if (taken != Taken::message || m.interleaved) continue;
    const std::string line = rtsp::start_line(m.head);
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 <= sp1) continue;
    const std::string uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (camera_uri(uri) == uri) continue;  // not the one-time address
    first = std::move(in);
    return c;
  }
  return std::nullopt;
}

std::optional<Upstream> RtspRelay::State::reach_camera(Clock::time_point deadline) {
  const std::string target = camera.host.find(':') != std::string::npos
                                 ? fmt::format("[{}]:{}", camera.host, camera.port)
                                 : fmt::format("{}:{}", camera.host, camera.port);
  // The lines below are FFmpeg's own words for these failures.
  auto addresses = network::resolve(camera.host, camera.port, deadline, &stopping);
  if (!addresses) {
    if (!stop_asked())
      note(fmt::format("Failed to resolve hostname {}: {}", camera.host,
                       addresses.error() == network::LookupFailure::timed_out ? "Connection timed out"
                                                                             : "Name or service not known"));
    return std::nullopt;
  }
  auto connected = network::connect_first(*addresses, deadline, std::chrono::seconds(3), &stopping);
  if (!connected) {
    if (!stop_asked())
      note(fmt::format("Connection to tcp://{} failed: {}", target,
                       std::strerror(connected.error().error.value_or(ETIMEDOUT))));
    return std::nullopt;
  }
  const int one = 1;
  ::setsockopt(connected->get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::unique_ptr<http::TlsSession> tls;
  if (camera.tls) {
    http::TlsOptions options;
    options.server_name = camera.host;
    options.port = camera.port;
    // FFmpeg's TLS never checked a camera's certificate (cameras commonly
    // present one of their own making), and the relay keeps that reach:
    // this hook installs no verifier, so the link is encrypted, unverified,
    // as it was.
    options.configure = [](void*) {};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int code = 0;
    tls = http::TlsSession::start(connected->get(), options, std::max(left, std::chrono::milliseconds(1)), &code);
    if (!tls) {
      note(fmt::format("TLS handshake with {} failed", target));
      return std::nullopt;
    }
  }
  return Upstream(std::move(*connected), std::move(tls));
}

void RtspRelay::State::relay(sys::Fd ffmpeg, Upstream camera_end, Queue from_ffmpeg) {
  Queue to_camera, from_camera, to_ffmpeg;
  std::map<unsigned long, Sent> sent;  // by the camera's sequence number
  // The camera's sequence runs ahead of FFmpeg's by the requests the relay
  // sent again with a sign-in, as FFmpeg's own numbers would have.
  unsigned long offset = 0, last = 0;
  Auth auth;
  bool ffmpeg_open = true, camera_open = true, unanswerable = false;

  auto send_to_camera = [&](Sent s, unsigned long cseq) {
    last = cseq;
    std::optional<sys::SecretBuffer> line;
    if (camera.signs_in && auth.scheme != Scheme::none) line = authorization(auth, camera, s.method, s.uri);
    s.signed_with = line ? auth.scheme : Scheme::none;
    std::string head =
        rtsp::rewritten(s.head, s.method + " " + s.uri + " RTSP/1.0", cseq, line ? line->view() : "");
    to_camera.append(head);
    to_camera.append(s.body);
    sys::zero(head.data(), head.size());
    sent[cseq] = std::move(s);
  };
  auto pass = [](Queue& to, const Message& m) {
    to.append(m.head);
    to.append(m.blank);
    to.append(m.body);
  };

  // FFmpeg's requests go on with the camera's address and sequence numbers;
  // its answers to the camera's own requests go on as they are.
  auto from_ffmpeg_message = [&](Message& m) {
    if (m.interleaved) return to_camera.append(m.frame);
    const std::string line = rtsp::start_line(m.head);
    const auto cseq = rtsp::cseq_of(m.head);
    const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (line.starts_with("RTSP/") || !cseq || sp1 == std::string_view::npos || sp2 <= sp1) return pass(to_camera, m);
    Sent s;
    s.ffmpeg_cseq = *cseq;
    s.method = std::string(line.substr(0, sp1));
    s.uri = camera_uri(line.substr(sp1 + 1, sp2 - sp1 - 1));
    s.head = std::move(m.head);
    s.body = std::move(m.body);
    const unsigned long at = std::max(*cseq + offset, last + 1);
    offset = at - *cseq;
    send_to_camera(std::move(s), at);
  };

  auto from_camera_message = [&](Message& m) {
    if (m.interleaved) return to_ffmpeg.append(m.frame);
    const std::string line = rtsp::start_line(m.head);
    const auto cseq = rtsp::cseq_of(m.head);
    auto it = cseq && line.starts_with("RTSP/") ? sent.find(*cseq) : sent.end();
    if (it == sent.end()) return pass(to_ffmpeg, m);
    Sent s = std::move(it->second);
    sent.erase(it);
    const std::string status = line.substr(std::min(line.find(' ') + 1, line.size()), 3);
    // As FFmpeg does: once more, signed in, when the request went without
    // a sign-in or the camera calls the one it took stale.
    if (status == "401" && camera.signs_in) {
      auto challenge = rtsp::read_challenges(m.head);
      if (!challenge) {
        // Answered with no sign-in, the camera would only refuse FFmpeg as
        // if the password were wrong: the connection ends here, and the
        // log says why.
        note(fmt::format("{} {}, so no sign-in can be sent; check the camera's RTSP authentication setting "
                         "(Digest with MD5, or Basic)",
                         camera.shown, challenge.error()));
        unanswerable = true;
        return;
      }
      auth = Auth{std::move(*challenge), 0};
      if ((s.signed_with == Scheme::none || auth.stale) && auth.scheme != Scheme::none && s.attempts < 2) {
        auth.stale = false;
        ++s.attempts;
        ++offset;
        send_to_camera(std::move(s), last + 1);
        return;
      }
    }
    // A refusal of the relay's sign-in goes on without its challenge:
    // FFmpeg, holding no sign-in, would otherwise ask again unsigned and
    // the camera would count more failed attempts than FFmpeg alone makes.
    const bool refused = status == "401" && camera.signs_in;
    to_ffmpeg.append(rtsp::rewritten(m.head, line, s.ffmpeg_cseq, {}, refused ? "www-authenticate" : ""));
    to_ffmpeg.append(m.body);
  };

  char buf[kChunk];
  while (!stop_asked()) {
    Message m;
    for (Taken t; (t = rtsp::take_message(from_ffmpeg, m)) != Taken::none;) {
      if (t == Taken::malformed) throw Error("FFmpeg sent an RTSP message the relay cannot read");
      from_ffmpeg_message(m);
    }
    for (Taken t; (t = rtsp::take_message(from_camera, m)) != Taken::none;) {
      if (t == Taken::malformed) {
        note(fmt::format("{} sent an RTSP message too large to relay", camera.shown));
        return;
      }
      from_camera_message(m);
      if (unanswerable) return;
    }
    // A full socket only waits for the next turn.
    while (!to_camera.empty()) {
      const long n = camera_end.write(to_camera.view().data(), to_camera.size());
      if (n <= 0) break;
      to_camera.consume(static_cast<std::size_t>(n));
    }
    while (!to_ffmpeg.empty()) {
      const ssize_t n = sys::restart_interrupted(
          [&] { return ::send(ffmpeg.get(), to_ffmpeg.view().data(), to_ffmpeg.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) return;  // FFmpeg has gone
      to_ffmpeg.consume(static_cast<std::size_t>(n));
    }
    // When one side has ended, the other gets what is left for it, then the end.
    if (!camera_open && to_ffmpeg.empty()) return;
    if (!ffmpeg_open && to_camera.empty()) return;

    const bool read_ffmpeg = ffmpeg_open && to_camera.size() < kHighWater;
    const bool read_camera = camera_open && to_ffmpeg.size() < kHighWater;
    // A side waited for in neither way is left out, so that its hang-up
    // does not wake the wait over and over.
    auto entry = [](int fd, bool read, bool write) {
      const short events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
      return pollfd{events != 0 ? fd : -1, events, 0};
    };
    pollfd p[3] = {entry(ffmpeg.get(), read_ffmpeg, !to_ffmpeg.empty()),
                   entry(camera_end.fd(), read_camera, !to_camera.empty()), {wake.get(), POLLIN, 0}};
    if (sys::restart_interrupted([&] { return ::poll(p, 3, -1); }) < 0) throw Error::os(errno, "RTSP relay poll");
    if (p[2].revents) return;
    if (read_ffmpeg && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const ssize_t n = sys::restart_interrupted([&] { return ::recv(ffmpeg.get(), buf, sizeof buf, MSG_DONTWAIT); });
      if (n > 0) from_ffmpeg.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) ffmpeg_open = false;
    }
    if (read_camera && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      // A TLS session may hold more decrypted bytes than one read takes.
      for (;;) {
        long n = 0;
        try {
          n = camera_end.read(buf, sizeof buf);
        } catch (const Error&) {
          n = 0;
        }
        if (n > 0) {
          from_camera.append(buf, static_cast<std::size_t>(n));
          if (from_camera.size() >= kHighWater) break;
          continue;
        }
        if (n == 0) camera_open = false;
        break;
      }
    }
  }
}

}  // namespace rudivedava::media
