/*
 * Sends one HTTP/1.x request over a fresh connection and hands back a Response whose body is read
 * on demand. request() builds the head, resolves, connects, starts TLS if the endpoint has it,
 * writes, and parses the answer head, all under one deadline; it then fills a Context with the
 * framing and limits for the body. Reader buffers the Stream, and Stream waits through Socket,
 * which watches the deadline and the shared CancelState. Failures before the hand-over go through
 * the free fail(), later ones through Context::fail(), and both end in describe().
 */
#include "hubs/http/request.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "http/tls_session.hpp"
#include "scrub/scrub.hpp"
#include "hubs/tls/policy.hpp"
#include "network/network.hpp"
#include "sys/bounded_io.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::hubs::http {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// Size of the read buffer, and also the size from which a body read bypasses that buffer.
constexpr std::size_t kBuffer = 16 * 1024;
constexpr std::size_t kStatusLimit = 4096;
constexpr std::size_t kHeaderLimit = 8192;
// Bound on one head as a whole, status line and line ends included, besides the limits on each
// line and on the number of headers.
constexpr std::size_t kHeadBytes = 65536;
constexpr std::size_t kMaxHeaders = 100;

// A negative duration becomes 0 instead of wrapping to a huge unsigned number.
std::uint64_t ms_of(milliseconds d) { return static_cast<std::uint64_t>(std::max<milliseconds::rep>(d.count(), 0)); }

[[noreturn]] void fail(const Identity& who, std::string_view what, Problem problem) {
  throw describe(who, what, std::move(problem)).error();
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool has_ctl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative, compare below
    // 0x20 and be taken for control characters.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// Standard Base64 with padding, straight into a zeroing buffer.
void base64_into(sys::SecretBuffer& out, std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each started group of three bytes gives four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve(out.size() + (in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    const char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    out.append(std::string_view(quad, 4));
  }
  // One or two bytes are left over, and the missing ones count as zero bits. "M" gives "TQ==",
  // while "Ma" gives "TWE=" because the second byte fills a third character.
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    char quad[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    if (i + 1 < in.size()) quad[2] = kAlphabet[(v >> 6) & 63];
    out.append(std::string_view(quad, 4));
  }
}

// ---- the buffered reader ----------------------------------------------------------

enum class LineEnd : std::uint8_t { ok, too_long, end, failed };

// Buffered input over a Stream, used for the head and then for the body, so body bytes that
// arrived together with the head are not lost. Unread bytes lie between pos and len.
struct Reader {
  Stream stream;
  std::unique_ptr<char[]> buf{new char[kBuffer]};  // not zeroed: every byte is written before it is read
  std::size_t pos = 0;
  std::size_t len = 0;
  int err = 0;  // of the last failure

  explicit Reader(Stream s) : stream(std::move(s)) {}

  // More bytes into an empty buffer: the count, 0 at the end, -1 on failure.
  long fill() {
    // Unread bytes would be dropped here, so callers refill only once pos has reached len.
    pos = 0;
    len = 0;
    const long n = stream.read(buf.get(), kBuffer, &err);
    if (n > 0) len = static_cast<std::size_t>(n);
    return n;
  }

  // One line without its LF and one CR before it; at most `limit` bytes.
  LineEnd line(std::size_t limit, std::string& out) {
    out.clear();
    for (;;) {
      if (pos == len) {
        const long n = fill();
        if (n == 0) return LineEnd::end;
        if (n < 0) return LineEnd::failed;
      }
      const char* start = buf.get() + pos;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len - pos));
      const std::size_t take = lf ? static_cast<std::size_t>(lf - start) : len - pos;
      out.append(start, take);
      pos += take;
      if (lf) {
        ++pos;
        if (!out.empty() && out.back() == '\r') out.pop_back();
        // The limit applies to the line without its CR, so the exact check has to wait until the
        // LF is found and the CR removed.
        return out.size() > limit ? LineEnd::too_long : LineEnd::ok;
      }
      // One byte over the limit is still allowed because it may be the CR: with a limit of 4096,
      // 4097 bytes without LF may yet become a valid line, 4098 cannot. Checking after each buffer
      // keeps a line without an end from growing on.
      if (out.size() > limit + 1) return LineEnd::too_long;
    }
  }
};

}  // namespace

// ---- cancel state -----------------------------------------------------------------

CancelState::~CancelState() {
  if (duplicate_ >= 0) ::close(duplicate_);
}

// Returns false when the request was cancelled already, in which case the caller must give up,
// since cancel() has run without a socket to shut down. The flag is tested under the lock: either
// it is seen here, or cancel() takes the lock afterwards and finds the duplicate.
bool CancelState::attach(int fd) {
  std::lock_guard lock(mutex_);
  if (cancelled_.load()) return false;
  // A descriptor of its own lets cancel() reach the connection even after the socket's number was
  // closed and reused. The 3 keeps the duplicate off the standard streams.
  const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (duplicate_ >= 0) ::close(duplicate_);
  duplicate_ = dup;
  return true;
}

void CancelState::cancel() {
  // The flag is set before the lock is taken; attach() relies on this order.
  cancelled_.store(true);
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    // Taking the descriptor out leaves -1 behind, so a second cancel() or the destructor does not
    // close it again.
    fd = std::exchange(duplicate_, -1);
  }
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// ---- sockets and streams ------------------------------------------------------------

int Socket::wait(bool for_write) const {
  // Waits until the socket is ready, for at most the time-out or until the deadline, whichever
  // comes first. Returns 0 or an errno value: ECONNABORTED for a cancel, ETIMEDOUT when the time
  // is up.
  const auto start = Clock::now();
  auto end = start + timeout;
  if (deadline && *deadline < end) end = *deadline;
  for (;;) {
    if (cancel && cancel->cancelled()) return ECONNABORTED;
    const auto now = Clock::now();
    if (now >= end) return ETIMEDOUT;
    auto slice = end - now;
    // With a cancel state the wait is cut into slices, so a set flag is noticed within about 100
    // ms even if no shut-down wakes the poll.
    if (cancel && slice > 100ms) slice = 100ms;
    // Rounded up and at least 1, because a remainder below one millisecond would otherwise become
    // a poll of 0 and spin until the end is reached.
    const int ms = std::max<int>(1, static_cast<int>(std::chrono::ceil<milliseconds>(slice).count()));
    pollfd p{fd_.get(), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    const int r = ::poll(&p, 1, ms);
    // Errors and hang-ups count as ready too; the following read or write reports them.
    if (r > 0) return 0;
    // An interrupted or expired poll goes round again, and the loop's own checks decide whether
    // time is left.
    if (r < 0 && errno != EINTR) return errno;
  }
}

Stream::Stream(Socket socket, std::unique_ptr<rudivedava::http::TlsSession> tls)
    : socket_(std::move(socket)), tls_(std::move(tls)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

long Stream::read(char* data, std::size_t size, int* err) {
  // A read woken by the cancel's shut-down sees the end of the stream, as a
  // blocked receive would; a read that starts after the flag fails.
  bool woken = false;
  for (;;) {
    if (!woken && socket_.cancel && socket_.cancel->cancelled()) {
      *err = ECONNABORTED;
      return -1;
    }
    woken = false;
    // Reading comes before waiting: a TLS session can hold decrypted bytes that a poll on the
    // socket would not show.
    if (tls_) {
      bool would_block = false;
      const long n = tls_->recv(data, size, &would_block);
      if (n >= 0) return n;
      if (!would_block) {
        *err = kTlsFailure;
        return -1;
      }
    } else {
      const ssize_t n = ::recv(socket_.fd(), data, size, MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        *err = errno;
        return -1;
      }
    }
    if (const int w = socket_.wait(false)) {
      *err = w;
      return -1;
    }
    // Skips the cancel check once, so that the next pass reads what woke the wait.
    woken = true;
  }
}

int Stream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), 2'147'483'647);
    long n;
    if (tls_) {
      bool would_block = false;
      n = tls_->send(bytes.data(), chunk, &would_block);
      if (n < 0 && !would_block) return kTlsFailure;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that
      // would end the process.
      n = ::send(socket_.fd(), bytes.data(), chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return errno;
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // Nothing accepted and no error either: trying again could loop for ever, so it counts as an
    // I/O failure.
    if (n == 0) return EIO;
    if (const int w = socket_.wait(true)) return w;
  }
  return 0;
}

// ---- classification ------------------------------------------------------------------

Problem classify(int err) {
  // Time-outs have no case here because they need a phase and a duration; head_error and
  // read_failed() take out ETIMEDOUT before they call this.
  switch (err) {
    case Stream::kTlsFailure:
      return Problem::of(ProblemKind::tls, "the TLS handshake failed");
    case ECONNREFUSED:
      return Problem::of(ProblemKind::refused);
    case ECONNRESET:
      return Problem::of(ProblemKind::io, "the connection was reset");
    case EHOSTUNREACH:
      return Problem::of(ProblemKind::unreachable, "no route to host");
    case ENETUNREACH:
      return Problem::of(ProblemKind::unreachable, "network is unreachable");
    case ECONNABORTED:
      return Problem::of(ProblemKind::io, "the connection was aborted");
    case EPIPE:
      return Problem::of(ProblemKind::io, "the connection was closed");
    case EHOSTDOWN:
      return Problem::of(ProblemKind::unreachable, "host is down");
    default:
      return Problem::of(ProblemKind::io, "the network connection failed");
  }
}

Result<std::vector<Address>, Problem> resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                                              milliseconds timeout) {
  auto found = network::resolve(host, port, deadline);
  if (found) return std::move(*found);
  // The deadline bounds the lookup, while the time-out is passed along only for the message.
  switch (found.error()) {
    case network::LookupFailure::not_started: return unexpected(Problem::of(ProblemKind::io, "cannot start name resolution"));
    case network::LookupFailure::timed_out: return unexpected(Problem::timed_out(Phase::resolve, ms_of(timeout)));
    case network::LookupFailure::not_found: break;
  }
  return unexpected(Problem::of(ProblemKind::resolve));
}

Result<sys::Fd, Problem> connect(const std::vector<Address>& addresses, Clock::time_point deadline,
                                 milliseconds timeout) {
  auto connected = network::connect_first(addresses, deadline, 3s);
  if (connected) return std::move(*connected);
  const network::ConnectFailure& failure = connected.error();
  // A failure without an error code means that the time ran out before an address gave a definite
  // answer.
  if (!failure.error) return unexpected(Problem::timed_out(Phase::connect, ms_of(timeout)));
  Problem last = classify(*failure.error);
  // The extra hint is asked for only on EHOSTUNREACH, not for the other errors that classify()
  // also calls unreachable.
  if (last.kind == ProblemKind::unreachable && *failure.error == EHOSTUNREACH) {
    if (auto hint = network::local_network_hint(EHOSTUNREACH, std::string_view(failure.address)))
      last.detail = "no route to host; " + *hint;
  }
  return unexpected(last);
}

// ---- header rules -----------------------------------------------------------------------

bool valid_header_name(std::string_view name) { return !name.empty() && std::all_of(name.begin(), name.end(), is_tchar); }

bool has_content_coding(const Headers& headers) {
  return std::any_of(headers.begin(), headers.end(), [](const auto& h) {
    // Names are compared as they stand, which works because request() stores them in lower case.
    // An "identity" coding changes nothing and is let through.
    return h.first == "content-encoding" && !sys::iequals_ascii(h.second, "identity");
  });
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  text = sys::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. At 1844674407370955161 a further digit 5 still fits,
    // giving the largest 64-bit value, and a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::size_t count_transfer_encodings(const Headers& headers) {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [](const auto& h) { return h.first == "transfer-encoding"; }));
}

// ---- the response ---------------------------------------------------------------------------

struct Response::Context {
  Reader reader;
  Identity who;
  std::string what;
  std::optional<std::uint64_t> cap;
  milliseconds idle{1};
  // End of the whole exchange, counted from the start of the request; without it only the idle
  // limit bounds the body. The duration in total is kept beside it for the message.
  std::optional<Clock::time_point> deadline;
  std::optional<milliseconds> total;
  std::shared_ptr<CancelState> cancel;
  Body framing = Body::until_close;
  // Bytes left of the declared body or, when chunked, of the current chunk. In a chunked body 0
  // means that the reader stands before a size line.
  std::uint64_t remaining = 0;
  // Body bytes handed out so far, compared with the cap.
  std::uint64_t consumed = 0;
  bool done = false;

  explicit Context(Stream s) : reader(std::move(s)) {}

  [[noreturn]] void fail(Problem p) const { http::fail(who, what, std::move(p)); }

  Problem total_timeout() const { return Problem::timed_out(Phase::total, total ? ms_of(*total) : 0); }

  // Sets the socket's limits for the next wait and must run before the connection is read: until
  // the first call the socket still carries the deadline of the head.
  void arm() {
    Socket& s = reader.stream.socket();
    milliseconds wait = idle;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) fail(total_timeout());
      // The idle limit is shortened to what is left of the total, so a wait cannot outlast the
      // deadline. With 30 s idle and 4 s left, it waits 4 s.
      wait = std::min(wait, std::chrono::ceil<milliseconds>(*deadline - now));
    }
    s.timeout = std::max(wait, milliseconds(1));
    s.deadline = deadline;
  }

  [[noreturn]] void read_failed(int err) const {
    if (err == ETIMEDOUT || err == EAGAIN) {
      // Both limits end in the same error code, so the clock decides which one is reported.
      if (deadline && Clock::now() >= *deadline) fail(total_timeout());
      fail(Problem::timed_out(Phase::idle, ms_of(idle)));
    }
    if (err == ECONNABORTED && cancel && cancel->cancelled()) fail(Problem::of(ProblemKind::cancelled));
    fail(classify(err));
  }

  // Bytes from the buffer, refilled when empty: the count, 0 at the end.
  std::size_t raw(char* out, std::size_t size) {
    // The buffer must be empty for this short cut, or bytes that arrived earlier would be
    // overtaken by newer ones.
    if (reader.pos == reader.len && size >= kBuffer) {
      // A large read goes straight into the caller's buffer.
      arm();
      const long n = reader.stream.read(out, size, &reader.err);
      if (n < 0) read_failed(reader.err);
      return static_cast<std::size_t>(n);
    }
    if (reader.pos == reader.len) {
      arm();
      const long n = reader.fill();
      if (n < 0) read_failed(reader.err);
      if (n == 0) return 0;
    }
    // May return less than asked for; it does not wait for more while something is buffered.
    const std::size_t take = std::min(size, reader.len - reader.pos);
    std::memcpy(out, reader.buf.get() + reader.pos, take);
    reader.pos += take;
    return take;
  }

  std::string line(std::size_t limit) {
    arm();
    std::string out;
    switch (reader.line(limit, out)) {
      case LineEnd::ok:
        return out;
      case LineEnd::too_long:
        fail(Problem::of(ProblemKind::protocol, "line too long"));
      case LineEnd::end:
        fail(Problem::of(ProblemKind::protocol, "truncated body"));
      case LineEnd::failed:
        read_failed(reader.err);
    }
    return out;
  }

  void check_cap() const {
    // A body of exactly the cap passes. Where no length was declared, the excess shows only after
    // the bytes have arrived, so the read that crosses the cap throws.
    if (cap && consumed > *cap) fail([&] {
        Problem p = Problem::of(ProblemKind::too_large);
        p.cap = *cap;
        return p;
      }());
  }

  std::size_t read_chunked(std::span<char> buffer) {
    if (remaining == 0) {
      std::string size_line = line(1024);
      if (!utf8::is_valid(size_line)) fail(Problem::of(ProblemKind::protocol, "bad chunk size"));
      std::string_view text = size_line;
      // Chunk extensions after a semicolon are dropped.
      text = sys::trim(text.substr(0, text.find(';')));
      // Sixteen hex digits are exactly 64 bits, so the sum below cannot overflow.
      if (text.empty() || text.size() > 16 || text == "+" || text == "-")
        fail(Problem::of(ProblemKind::protocol, "bad chunk size"));
      if (text.front() == '+') text.remove_prefix(1);
      std::uint64_t size = 0;
      for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else fail(Problem::of(ProblemKind::protocol, "bad chunk size"));
        // For example "1A" gives 1 and then 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<std::uint64_t>(v);
      }
      if (size == 0) {
        // The last chunk may be followed by trailer lines, which are read up to the empty line and
        // thrown away. Each counts with 2 bytes for its line end, and together they may not pass
        // 8192.
        std::size_t trailers = 0;
        for (;;) {
          const std::string t = line(8192);
          if (t.empty()) break;
          trailers += t.size() + 2;
          if (trailers > 8192) fail(Problem::of(ProblemKind::protocol, "trailers too long"));
        }
        done = true;
        return 0;
      }
      remaining = size;
      // Saturates instead of wrapping, since a huge chunk size could otherwise turn into a small
      // sum and slip under the cap. The check comes before any byte of the chunk is read.
      const std::uint64_t sum = consumed > UINT64_MAX - size ? UINT64_MAX : consumed + size;
      if (cap && sum > *cap) {
        Problem p = Problem::of(ProblemKind::too_large);
        p.cap = *cap;
        fail(std::move(p));
      }
    }
    // Stays within the current chunk, as the bytes after it are framing and not body.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size()));
    const std::size_t n = raw(buffer.data(), want);
    if (n == 0) fail(Problem::of(ProblemKind::protocol, "truncated chunk"));
    remaining -= n;
    if (remaining == 0) {
      // The line end after the data is taken as soon as the chunk is used up, so that the next
      // call finds a size line. Anything but an empty line means the size did not match the data.
      arm();
      std::string end;
      if (reader.line(2, end) != LineEnd::ok || !end.empty()) {
        fail(Problem::of(ProblemKind::protocol, "bad chunk end"));
      }
    }
    return n;
  }

  std::size_t read(std::span<char> buffer) {
    // An empty buffer returns early because a 0 from raw() would be taken for the end of the body.
    if (buffer.empty() || done) return 0;
    std::size_t n = 0;
    try {
      switch (framing) {
        case Body::none:
          done = true;
          return 0;
        case Body::length:
          if (remaining == 0) {
            done = true;
            return 0;
          }
          n = raw(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(remaining, buffer.size())));
          // The connection ended before the declared length was reached; this must not pass for a
          // complete body.
          if (n == 0) fail(Problem::of(ProblemKind::protocol, "truncated body"));
          remaining -= n;
          break;
        case Body::until_close:
          n = raw(buffer.data(), buffer.size());
          // Without a declared length, the close of the connection is the regular end.
          if (n == 0) done = true;
          break;
        case Body::chunked:
          n = read_chunked(buffer);
          break;
      }
      consumed += n;
      check_cap();
    } catch (const Error&) {
      // A shut-down by cancel() can surface as a truncated body or a reset, so any failure after a
      // cancel is reported as the cancel it was.
      if (cancel && cancel->cancelled()) {
        done = true;
        fail(Problem::of(ProblemKind::cancelled));
      }
      throw;
    }
    // A successful read needs the check too: in a body that runs until the close, the shut-down
    // looks like a normal end, and a partial body would pass for a whole one.
    if (cancel && cancel->cancelled()) {
      done = true;
      fail(Problem::of(ProblemKind::cancelled));
    }
    return n;
  }
};

Response::Response(std::unique_ptr<Context> context) : c_(std::move(context)) {}
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    // Compares exactly, so the name must be given in lower case. The first match wins, and the
    // view is valid only as long as the headers are unchanged.
    if (h.first == name) return std::string_view(h.second);
  }
  return std::nullopt;
}

// After read_to_end() the context is gone and this reports the end.
std::size_t Response::read(std::span<char> buffer) { return c_ ? c_->read(buffer) : 0; }

std::string Response::read_to_end(std::uint64_t limit) {
  if (!c_) return {};
  // The limit can tighten the request's cap but not raise it. Bytes already taken by read() count
  // towards it.
  c_->cap = c_->cap ? std::min(*c_->cap, limit) : limit;
  std::string out;
  std::unique_ptr<Context> held = std::move(c_);  // released on every path
  std::size_t used = 0;
  // A declared length within the cap is read in as few steps as it comes.
  const bool sized = held->framing == Body::length && held->remaining <= *held->cap;
  // Allocating by the declared length is limited by the cap tested above; a larger declaration
  // takes the growing path and fails at the cap.
  if (sized) out.resize(static_cast<std::size_t>(held->remaining));
  for (;;) {
    if (sized && held->remaining == 0) break;  // no read past the declared end
    // Keeps at least 16 KiB free, so that reads can go past the reader's buffer, and doubles to
    // limit copying. After 10000 bytes in the first 16384, only 6384 are free and the size becomes
    // 32768.
    if (!sized && out.size() - used < kBuffer) out.resize(std::max(used + kBuffer, out.size() * 2));
    const std::size_t n = held->read(std::span<char>(out.data() + used, out.size() - used));
    if (n == 0) break;
    used += n;
  }
  // Cuts off the part that was allocated but not filled.
  out.resize(used);
  return out;
}

std::string Response::read_line(std::size_t limit) {
  if (!c_) throw Error("the response was already read to its end");
  // Takes the line straight from the reader: the framing, the byte count and the cap play no part.
  // A connection that ends before the LF throws.
  return c_->line(limit);
}

// ---- the request --------------------------------------------------------------------------

Response request(const Endpoint& endpoint, const Request& req, const Auth& auth, std::shared_ptr<CancelState> cancel) {
  const Identity& who = endpoint.id;
  const std::string_view what = req.what;
  const auto start = Clock::now();
  const milliseconds timeout = req.limits.timeout;
  // One deadline for resolving, connecting, the TLS handshake, sending and the answer head
  // together, so a slow step leaves less time for the next.
  const auto deadline = start + timeout;
  const std::uint64_t timeout_ms = ms_of(timeout);

  // Preparation: nothing is sent yet.
  const std::string target = who.url.path + req.path;
  // Only visible ASCII may appear in the target. A space or line break would split the request
  // line, so paths must arrive percent-encoded.
  const bool target_ok = !target.empty() && target.front() == '/' &&
                         std::all_of(target.begin(), target.end(), [](char c) {
                           const auto b = static_cast<unsigned char>(c);
                           return b >= 0x21 && b <= 0x7E;
                         });
  if (!target_ok || has_ctl(req.accept)) fail(who, what, Problem::of(ProblemKind::invalid_request));
  // The head will carry the credentials, hence the zeroing buffer instead of a string.
  sys::SecretBuffer head;
  head.reserve(512);
  head.append(req.method == Method::post ? "POST " : "GET ");
  head.append(target);
  head.append(" HTTP/1.1\r\nHost: ");
  head.append(who.url.authority());
  head.append("\r\nUser-Agent: rudivedava/0.5.0\r\nAccept: ");
  head.append(req.accept);
  // The connection serves this one request, so none is kept for reuse.
  head.append("\r\nConnection: close\r\n");
  switch (auth.kind) {
    case Auth::Kind::none:
      break;
    case Auth::Kind::bearer:
      // A line break in the token would end the header early and begin another one.
      if (has_ctl(auth.token)) fail(who, what, Problem::of(ProblemKind::invalid_request));
      head.append("Authorization: Bearer ");
      head.append(auth.token);
      head.append("\r\n");
      break;
    case Auth::Kind::api_key:
      head.append("X-API-KEY: ");
      head.append(auth.token);
      head.append("\r\n");
      break;
    case Auth::Kind::basic: {
      if (has_ctl(auth.user)) fail(who, what, Problem::of(ProblemKind::invalid_request));
      sys::SecretBuffer pair;
      pair.append(auth.user);
      pair.push_back(':');
      pair.append(auth.password);
      sys::SecretBuffer encoded;
      base64_into(encoded, pair.view());
      // The encoded pair is a second spelling of the credentials, which the scrubber could not
      // recognise from the password alone.
      scrub::register_secret(encoded.view());
      head.append("Authorization: Basic ");
      head.append(encoded.view());
      head.append("\r\n");
      break;
    }
  }
  if (req.body) {
    head.append("Content-Type: application/json\r\nContent-Length: ");
    head.append(std::to_string(req.body->size()));
    head.append("\r\n");
  }
  head.append("\r\n");

  // Resolution and connecting.
  auto addresses = resolve(who.url.host, who.url.port, deadline, timeout);
  if (!addresses) fail(who, what, addresses.error());
  // The lookup does not watch the cancel state, so it is checked before a connection is opened.
  if (cancel && cancel->cancelled()) fail(who, what, Problem::of(ProblemKind::cancelled));
  auto connected = connect(*addresses, deadline, timeout);
  if (!connected) fail(who, what, connected.error());
  sys::Fd fd = std::move(*connected);

  // Socket set-up; a failing keep-alive or no-delay setting is harmless.
  const int one = 1, idle_s = 10, interval_s = 5;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s);
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // From here on a cancel can shut the socket down. One that came during connecting is caught by
  // the false that attach() returns.
  if (cancel && !cancel->attach(fd.get())) fail(who, what, Problem::of(ProblemKind::cancelled));
  if (Clock::now() >= deadline) fail(who, what, Problem::timed_out(Phase::response, timeout_ms));
  Socket socket(std::move(fd));
  socket.timeout = std::max(timeout, milliseconds(1));
  socket.deadline = deadline;
  socket.cancel = cancel;

  // Maps a failure while sending or reading the head.
  auto head_error = [&](int err) -> Problem {
    // Asked first, because a socket shut down by cancel() fails with codes that look like faults
    // of the network.
    if (cancel && cancel->cancelled()) return Problem::of(ProblemKind::cancelled);
    if (err == ETIMEDOUT || err == EAGAIN) return Problem::timed_out(Phase::response, timeout_ms);
    return classify(err);
  };

  std::unique_ptr<rudivedava::http::TlsSession> session;
  if (endpoint.tls) {
    tls::Outcome outcome;
    session = tls::start(endpoint.tls, socket.fd(), endpoint.server_name, who.url.port, deadline, outcome);
    if (!session) {
      // The order decides the message: a cancel makes the handshake fail as well and must not be
      // blamed on the server, and a refused certificate is more telling than a general TLS
      // failure.
      if (cancel && cancel->cancelled()) fail(who, what, Problem::of(ProblemKind::cancelled));
      if (outcome.rejected) {
        Problem p = Problem::of(ProblemKind::certificate);
        p.cert = *outcome.rejected;
        fail(who, what, std::move(p));
      }
      if (outcome.old_version)
        fail(who, what,
             Problem::of(ProblemKind::tls, "the server offered only TLS 1.0 or 1.1, which Rudivedava does not support"));
      if (outcome.timed_out) fail(who, what, Problem::timed_out(Phase::response, timeout_ms));
      fail(who, what, Problem::of(ProblemKind::tls, "the TLS handshake failed"));
    }
  }
  // The context takes over the socket and the session, so a throw further down closes the
  // connection with it.
  auto context = std::make_unique<Response::Context>(Stream(std::move(socket), std::move(session)));
  Reader& reader = context->reader;

  // Sending.
  int err = reader.stream.write_all(head.view());
  // Let go before the result is looked at, so the credentials are not kept in memory while waiting
  // for the answer.
  head.release();
  if (err == 0 && req.body) err = reader.stream.write_all(*req.body);
  if (err != 0) fail(who, what, head_error(err));

  // Reading the head; interim answers are passed over.
  std::uint16_t status = 0;
  Headers headers;
  std::string line;
  for (;;) {
    auto next = [&](std::size_t limit, std::string_view too_long) {
      // Lines already buffered need no wait, so the socket's deadline would not stop a server that
      // keeps sending quickly, for instance interim answers without end.
      if (Clock::now() >= deadline) fail(who, what, Problem::timed_out(Phase::response, timeout_ms));
      switch (reader.line(limit, line)) {
        case LineEnd::ok:
          return;
        case LineEnd::too_long:
          fail(who, what, Problem::of(ProblemKind::protocol, std::string(too_long)));
        case LineEnd::end:
          // Also when a cancel shut the connection down under a blocked read.
          fail(who, what, Problem::of(ProblemKind::closed));
        case LineEnd::failed:
          fail(who, what, head_error(reader.err));
      }
    };
    next(kStatusLimit, "status line too long");
    const bool version_ok = line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ");
    // The code stands at positions 9 to 11. "HTTP/1.1 200" without a reason is accepted, while
    // "HTTP/1.1 2000" fails because position 12 is not a space.
    const bool digits_ok = line.size() >= 12 && std::all_of(line.begin() + 9, line.begin() + 12,
                                                           [](char c) { return c >= '0' && c <= '9'; });
    if (!version_ok || !digits_ok || (line.size() > 12 && line[12] != ' ') || !utf8::is_valid(line))
      fail(who, what, Problem::of(ProblemKind::protocol, "bad status line"));
    status = static_cast<std::uint16_t>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
    if (status < 100 || status > 599) fail(who, what, Problem::of(ProblemKind::protocol, "bad status line"));
    // Size and headers start afresh with each head, so an interim answer leaves nothing behind in
    // the final one.
    std::size_t size = line.size();
    headers.clear();
    for (;;) {
      next(kHeaderLimit, "header too long");
      if (line.empty()) break;
      // Two bytes are added for the line end that the reader removed.
      size += line.size() + 2;
      if (size > kHeadBytes || headers.size() >= kMaxHeaders)
        fail(who, what, Problem::of(ProblemKind::protocol, "too many headers"));
      if (line.front() == ' ' || line.front() == '\t') fail(who, what, Problem::of(ProblemKind::protocol, "folded header"));
      if (!utf8::is_valid(line)) fail(who, what, Problem::of(ProblemKind::protocol, "non-UTF-8 header"));
      const std::size_t colon = line.find(':');
      // A space before the colon is refused as well, since a space is not a valid character in a
      // name.
      if (colon == std::string::npos || !valid_header_name(std::string_view(line).substr(0, colon)))
        fail(who, what, Problem::of(ProblemKind::protocol, "bad header"));
      // Lower case is what find(), Response::header() and the header rules above compare against.
      headers.emplace_back(sys::ascii_lower(std::string_view(line).substr(0, colon)),
                           std::string(sys::trim(std::string_view(line).substr(colon + 1))));
    }
    // 101 is not passed over: it switches protocols, so no further head would follow.
    if (status == 100 || (status >= 102 && status <= 199)) continue;
    break;
  }

  // Judging the final head.
  auto find = [&](std::string_view name) -> const std::string* {
    for (const auto& h : headers)
      if (h.first == name) return &h.second;
    return nullptr;
  };
  // Redirects are reported and not followed. 304 is in this range but does not send the client
  // elsewhere.
  if (status >= 300 && status <= 399 && status != 304) {
    Problem p = Problem::of(ProblemKind::redirect);
    p.status = status;
    if (const std::string* location = find("location")) {
      std::string_view rest = *location;
      const std::size_t scheme = rest.find("://");
      // A location without a scheme is relative and names no host, so none is reported.
      if (scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
        // The path goes first, so that an @ inside it is not mistaken for the end of the user
        // part. Then everything up to the last @ is dropped: u:p@nvr:8443/login leaves nvr:8443.
        rest = rest.substr(0, rest.find_first_of("/?#"));
        const std::size_t at = rest.rfind('@');
        if (at != std::string_view::npos) rest.remove_prefix(at + 1);
        // The host ends up in a message, so it is kept only if short and made of host and port
        // characters.
        const bool ok = !rest.empty() && rest.size() <= 260 && std::all_of(rest.begin(), rest.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 std::string_view("-.:[]_").find(c) != std::string_view::npos;
        });
        if (ok) p.location = std::string(rest);
      }
    }
    fail(who, what, std::move(p));
  }
  // The body is passed on as it comes, with no decompression, so a coded one would reach the
  // caller as unreadable bytes.
  if (has_content_coding(headers)) fail(who, what, Problem::of(ProblemKind::protocol, "compressed response"));
  Body framing = Body::until_close;
  std::uint64_t length = 0;
  // These answers have no body whatever their headers say, so this test precedes the length
  // headers.
  if (status == 101 || status == 204 || status == 304) {
    framing = Body::none;
  } else if (count_transfer_encodings(headers) > 0) {
    const std::string* te = find("transfer-encoding");
    // One plain "chunked" is accepted. It is judged before Content-Length, which is ignored when
    // both are present.
    if (count_transfer_encodings(headers) != 1 || !sys::iequals_ascii(*te, "chunked"))
      fail(who, what, Problem::of(ProblemKind::protocol, "unsupported transfer coding"));
    framing = Body::chunked;
  } else if (find("content-length") != nullptr) {
    std::optional<std::uint64_t> first;
    for (const auto& h : headers) {
      if (h.first != "content-length") continue;
      std::string_view items = h.second;
      // Lengths may be repeated, as separate headers or as a list, provided they agree: "42, 42"
      // counts as 42, and "42, 43" is refused because the end of the body would be ambiguous.
      for (;;) {
        const std::size_t comma = items.find(',');
        const auto value = parse_length(items.substr(0, comma));
        if (!first) {
          if (!value) fail(who, what, Problem::of(ProblemKind::protocol, "bad length"));
          first = value;
        } else if (!value) {
          fail(who, what, Problem::of(ProblemKind::protocol, "bad length"));
        } else if (*value != *first) {
          fail(who, what, Problem::of(ProblemKind::protocol, "conflicting lengths"));
        }
        if (comma == std::string_view::npos) break;
        items.remove_prefix(comma + 1);
      }
    }
    // A declared length over the cap fails before any of the body is read; one equal to the cap is
    // allowed.
    if (req.limits.body_cap && *req.limits.body_cap < *first) {
      Problem p = Problem::of(ProblemKind::too_large);
      p.cap = *req.limits.body_cap;
      fail(who, what, std::move(p));
    }
    framing = Body::length;
    length = *first;
  }

  // Handing over.
  context->who = who;
  context->what = req.what;
  context->cap = req.limits.body_cap;
  context->idle = std::max(req.limits.read_timeout, milliseconds(1));
  context->total = req.limits.total;
  // Counted from the start of the request, so the time spent on connecting and on the head is part
  // of the total.
  if (req.limits.total) context->deadline = start + *req.limits.total;
  context->cancel = cancel;
  context->framing = framing;
  context->remaining = length;
  Response response(std::move(context));
  response.status = status;
  response.headers = std::move(headers);
  response.body = framing;
  response.length = length;
  return response;
}

}  // namespace rudivedava::hubs::http
