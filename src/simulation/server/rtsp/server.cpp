// The RTSP side of the virtual camera: the listener, one session thread per
// connection, and the start and stop of the whole server.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "media_forward/config.hpp"
#include "media/decoder.hpp"
#include "media/program.hpp"
#include "process/process.hpp"
#include "runtime/threads.hpp"
#include "simulation/server/rtsp/encoder.hpp"
#include "sys/fd.hpp"

namespace rudivedava::simulation::server::rtsp {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t kMaxSessions = 16;
// session_value announces the same 60 seconds to the client; change both together.
constexpr auto kIdle = std::chrono::seconds(60);

// Filled in by start before the threads run and not reassigned afterwards, so threads read the
// fields without a lock. EncodedStream does its own locking.
struct Shared {
  Flags flags;
  std::shared_ptr<EncodedStream> stream;
  Ipv4 bind;
  std::uint32_t width = 0, height = 0;  // even
  double rate = 30;
};

bool write_text(int fd, std::string_view text) { return sys::try_write_all(fd, text.data(), text.size()); }

// One client connection, run from start to end by a single thread, so its members need no lock.
// SETUP stores a transport and sets set_up_, PLAY sets playing_, PAUSE clears it; the loop
// alternates between answering requests and sending units.
class Session {
 public:
  Session(sys::Fd socket, const Shared& shared) : socket_(std::move(socket)), s_(shared) {}

  void run() {
    // The 2 ms receive timeout paces the loop: a pass waits at most that long for the client
    // before the next unit can go out. The 500 ms send timeout ends a session whose client has
    // stopped reading.
    timeval receive{0, 2000}, send{0, 500000};
    int one = 1;
    if (::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0 ||
        ::setsockopt(socket_.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0 ||
        ::setsockopt(socket_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
      return;
    }
    auto peer = transport::gige::peer_endpoint(socket_.get());
    auto local = transport::gige::local_endpoint(socket_.get());
    if (!peer || !local) return;
    peer_ = *peer;
    local_ = *local;
    host_ = local_.address.value ? local_.address : s_.bind;
    // Eight bytes become the session id of 16 hex digits, the last four the RTP source identifier.
    std::uint8_t random[12];
    if (::getentropy(random, sizeof random) != 0) return;
    for (int i = 0; i < 8; ++i) id_ += fmt::format("{:02x}", random[i]);
    ssrc_ = transport::gige::be32(random + 8);
    last_activity_ = Clock::now();
    try {
      loop();
    } catch (const std::exception&) {
      // Whatever ends a session ends only that session; the client sees the close.
    }
  }

 private:
  void loop() {
    std::vector<std::uint8_t> chunk(4096);
    for (;;) {
      // Only traffic from the client counts as activity, so a playing client that sends neither
      // requests nor RTCP is dropped after kIdle. A stream failure ends the session too.
      if (s_.flags.camera->load() || Clock::now() - last_activity_ >= kIdle || s_.stream->failure()) return;
      bool activity = false;
      if (auto* udp = transport_ ? std::get_if<Udp>(&*transport_) : nullptr) {
        std::uint8_t rtcp[1500];
        // Reads until the non-blocking socket has nothing left. The reports are discarded; their
        // arrival just keeps the session alive.
        for (;;) {
          ssize_t n = ::recv(udp->rtcp.get(), rtcp, sizeof rtcp, 0);
          if (n < 0) break;
          activity |= n > 0;
        }
      }
      bool incomplete_frame = false;
      // On a TCP transport the client's RTCP shares the connection: '$', a channel byte, a 16-bit
      // length, then the data. A length of 52 removes 56 bytes. A partial frame stays in the
      // buffer and must not reach take_request, which would read it as text.
      while (!buffer_.empty() && buffer_[0] == '$') {
        if (buffer_.size() < 4) {
          incomplete_frame = true;
          break;
        }
        std::size_t length = transport::gige::be16(reinterpret_cast<const std::uint8_t*>(buffer_.data()) + 2);
        if (buffer_.size() < 4 + length) {
          incomplete_frame = true;
          break;
        }
        buffer_.erase(0, 4 + length);
        activity = true;
      }
      std::optional<Request> request;
      // A malformed request throws here, which run turns into the end of the session.
      if (!incomplete_frame) request = take_request(buffer_);
      if (activity) last_activity_ = Clock::now();
      if (request) {
        last_activity_ = Clock::now();
        if (!answer(*request)) return;
        // Requests already in the buffer are answered before anything is sent or received.
        continue;
      }
      if (playing_) send_next();
      const ssize_t n = sys::restart_interrupted([&] { return ::recv(socket_.get(), chunk.data(), chunk.size(), 0); });
      if (n == 0) return;
      if (n < 0) {
        // EAGAIN or EWOULDBLOCK is just the receive timeout running out.
        if (errno != EAGAIN && errno != EWOULDBLOCK) return;
      } else {
        buffer_.append(reinterpret_cast<const char*>(chunk.data()), static_cast<std::size_t>(n));
        // The limit of 65539 is 4 + 65535, so the largest interleaved frame still fits.
        if (buffer_.size() > kMaxRequestBytes) return;
      }
      if (s_.flags.own->load()) return;
    }
  }

  std::string session_value() const { return id_ + ";timeout=60"; }

  bool reply(std::string_view cseq, std::uint16_t status, std::string_view reason, const Headers& headers = {},
             std::string_view body = {}) {
    return write_text(socket_.get(), response(cseq, status, reason, headers, body));
  }

  // Answers one request; false ends the session.
  bool answer(const Request& r) {
    auto header = [&](const char* name) -> std::optional<std::string> {
      auto it = r.headers.find(name);
      if (it == r.headers.end()) return std::nullopt;
      return it->second;
    };
    std::string cseq = header("cseq").value_or("0");
    // The value is echoed into the reply, so a CSeq with anything but digits closes the connection
    // without an answer.
    if (cseq.find_first_not_of("0123456789") != std::string::npos) return false;
    std::string_view path = r.uri;
    if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
      auto slash = path.find('/', scheme + 3);
      path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
    path = path.substr(0, path.find('?'));
    if (r.method != "OPTIONS" && path != "/live" && path != "/live/" && path != "/live/trackID=0") {
      return reply(cseq, 404, "Not Found");
    }
    if (auto session = header("session")) {
      // The client may send its id back with parameters, so the comparison stops at ';'. A request
      // without a Session header is accepted, since the connection itself identifies the session.
      if (std::string_view(*session).substr(0, session->find(';')) != id_) return reply(cseq, 454, "Session Not Found");
    }
    const std::string& m = r.method;
    if (m == "OPTIONS") {
      return reply(cseq, 200, "OK",
                   {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER, SET_PARAMETER"}});
    }
    if (m == "DESCRIBE") {
      std::string sdp;
      try {
        // May block this session for the default five seconds while the parameter sets are
        // unknown.
        sdp = s_.stream->sdp(host_, s_.width, s_.height, s_.rate);
      } catch (const Error&) {
        return reply(cseq, 503, "Service Unavailable");
      }
      return reply(cseq, 200, "OK", {{"Content-Type", "application/sdp"}, {"Content-Base", content_base(r.uri, local_)}},
                   sdp);
    }
    if (m == "SETUP") {
      // The transport is not swapped under a running stream; the client has to PAUSE first. A
      // repeated SETUP in the paused state replaces the old transport and closes its sockets.
      if (playing_) return reply(cseq, 455, "Method Not Valid in This State");
      std::optional<Negotiated> n;
      try {
        // A missing Transport header becomes an empty string, which matches no protocol and so
        // ends in 461.
        n.emplace(negotiate_transport(header("transport").value_or(""), s_.bind, peer_, ssrc_));
      } catch (const Error&) {
        return reply(cseq, 461, "Unsupported Transport");
      }
      transport_ = std::move(n->transport);
      set_up_ = true;
      playing_ = false;
      return reply(cseq, 200, "OK", {{"Session", session_value()}, {"Transport", n->reply}});
    }
    if (m == "PLAY" || m == "PAUSE" || m == "TEARDOWN") {
      if (!set_up_) return reply(cseq, 455, "Method Not Valid in This State");
      if (m == "PAUSE") {
        playing_ = false;
        return reply(cseq, 200, "OK", {{"Session", session_value()}});
      }
      if (m == "TEARDOWN") {
        reply(cseq, 200, "OK", {{"Session", session_value()}});
        return false;
      }
      // Queued units from a key unit on go out at once, so the client has a
      // picture without waiting for the next key frame.
      std::uint64_t start = s_.stream->join_point();
      // Describes the packet to come: sequence_ is the number it will carry, and with start at 40
      // the timestamp is that of unit 41. It must therefore be computed before anything is sent.
      auto info = rtp_info(r.uri, local_, sequence_, rtp_timestamp(start + 1, s_.rate));
      // The reply goes out before playing_ is set, because interleaved RTP uses the same
      // connection and must follow it.
      if (!reply(cseq, 200, "OK", {{"Session", session_value()}, {"Range", "npt=now-"}, {"RTP-Info", info}})) return false;
      last_sent_ = start;
      // Decoding has to begin at a key unit, also after a PAUSE.
      need_key_ = true;
      playing_ = true;
      return true;
    }
    if (m == "GET_PARAMETER" || m == "SET_PARAMETER") return reply(cseq, 200, "OK", {{"Session", session_value()}});
    return reply(cseq, 405, "Method Not Allowed");
  }

  // Puts a 12-byte RTP header before the payload. The marker bit shares a byte with payload type
  // 96, so the last packet of a picture has 0xE0 there. The counters move after a successful send;
  // sequence_ wraps from 65535 to 0, and octets_ leaves out the header, as sender reports expect.
  void send_packet(const Bytes& payload, bool marker, std::uint32_t timestamp) {
    Bytes p(12 + payload.size());
    p[0] = 0x80;
    p[1] = static_cast<std::uint8_t>(96 | (marker ? 0x80 : 0));
    transport::gige::put16(&p[2], sequence_);
    transport::gige::put32(&p[4], timestamp);
    transport::gige::put32(&p[8], ssrc_);
    std::copy(payload.begin(), payload.end(), p.begin() + 12);
    if (auto* udp = std::get_if<Udp>(&*transport_)) {
      if (::send(udp->rtp.get(), p.data(), p.size(), 0) < 0) throw Error::os(errno);
    } else {
      send_interleaved(std::get<Interleaved>(*transport_).rtp_channel, p);
    }
    ++sequence_;
    ++packets_;
    octets_ += static_cast<std::uint32_t>(payload.size());
  }

  void send_interleaved(std::uint8_t channel, const Bytes& p) {
    if (p.size() > 65535) throw Error("RTP packet too large");
    Bytes framed(4 + p.size());
    framed[0] = '$';
    framed[1] = channel;
    transport::gige::put16(&framed[2], static_cast<std::uint16_t>(p.size()));
    std::copy(p.begin(), p.end(), framed.begin() + 4);
    int err = 0;
    if (!sys::try_write_all(socket_.get(), framed.data(), framed.size(), &err)) throw Error::os(err ? err : EIO);
  }

  void send_control(const Bytes& p) {
    if (auto* udp = std::get_if<Udp>(&*transport_)) {
      // A report that does not fit into the socket's buffer is dropped, since a later one replaces
      // it. On TCP it has to be written whole, or the framing of what follows would break.
      if (::send(udp->rtcp.get(), p.data(), p.size(), 0) < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        throw Error::os(errno);
      }
    } else {
      send_interleaved(std::get<Interleaved>(*transport_).rtcp_channel, p);
    }
  }

  void send_next() {
    SharedUnit unit = s_.stream->next_after(last_sent_, need_key_);
    if (!unit) return;
    // The payloads of all NAL units are collected first, because the marker belongs on the last
    // packet of the whole picture, not of one NAL unit.
    std::vector<Bytes> payloads;
    for (const Bytes& nal : unit->nal_units) {
      auto parts = nal_payloads(nal);
      for (auto& part : parts) payloads.push_back(std::move(part));
    }
    for (std::size_t i = 0; i < payloads.size(); ++i) send_packet(payloads[i], i + 1 == payloads.size(), unit->timestamp);
    last_sent_ = unit->index;
    last_timestamp_ = unit->timestamp;
    // The first report follows the first unit, later ones come at least five seconds apart and
    // only after a unit was sent.
    if (!last_report_ || Clock::now() - *last_report_ >= std::chrono::seconds(5)) {
      send_control(sender_report(ssrc_, packets_, octets_, last_timestamp_));
      last_report_ = Clock::now();
    }
    need_key_ = false;
  }

  sys::Fd socket_;
  // A reference is enough: the thread's function holds a shared_ptr to this object while run
  // executes.
  const Shared& s_;
  std::string id_;
  std::uint32_t ssrc_ = 0;
  Endpoint peer_, local_;
  Ipv4 host_;
  std::string buffer_;
  std::optional<RtpTransport> transport_;
  bool set_up_ = false, playing_ = false, need_key_ = false;
  std::uint64_t last_sent_ = 0;
  std::uint16_t sequence_ = 0;
  std::uint32_t packets_ = 0, octets_ = 0, last_timestamp_ = 0;
  Clock::time_point last_activity_;
  std::optional<Clock::time_point> last_report_;
};

void listen_loop(sys::Fd listener, std::shared_ptr<Shared> shared) {
  runtime::Threads sessions(std::chrono::seconds(5));
  while (!shared->flags.stopped()) {
    // The listener is non-blocking, but the accepted socket is not, which the session's receive
    // and send timeouts depend on.
    const int fd = sys::restart_interrupted([&] { return ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd < 0) {
      // No client is waiting, or one gave up before it was accepted. The short sleep keeps the
      // loop from spinning and lets it see the stop flags.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
        std::this_thread::sleep_for(milliseconds(10));
        continue;
      }
      // Other errors fail the whole stream, which also ends the running sessions through their
      // failure check.
      shared->stream->fail(fmt::format("RTSP listener failed: {}", Error::os(errno).text()));
      break;
    }
    sys::Fd connection(fd);
    if (sessions.running() < kMaxSessions) {
      // The socket is shared with the thread's function so that it can be taken back below and
      // answered with 503 if the thread does not start.
      auto held = std::make_shared<sys::Fd>(std::move(connection));
      try {
        sessions.start("rudivedava-virtual-rtsp-session", [held, shared](std::stop_token) {
          Session(std::move(*held), *shared).run();
        });
        continue;
      } catch (const Error&) {
        connection = std::move(*held);
      }
    }
    // The refusal is written by the listener thread itself, so a slow client may delay other
    // connections by a short time only. CSeq is 0 because the request has not been read.
    timeval send{0, 100000};
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    write_text(connection.get(), response("0", 503, "Service Unavailable", {}));
  }
  sessions.stop();
}

}  // namespace

struct RtspServer::Impl {
  Flag own = make_flag(false);
  Endpoint local;
  std::shared_ptr<EncodedStream> stream = std::make_shared<EncodedStream>();
  std::mutex encoder_mutex;
  process::Child encoder;
  media::SharedExecutable ffmpeg;
  runtime::Threads threads{std::chrono::seconds(5)};

  // The order matters: the flag tells the threads to end, fail wakes those waiting on the stream,
  // and killing the child ends pipe reads and writes that could still be blocking. The threads are
  // stopped after that. An earlier failure text survives, since fail keeps the first.
  ~Impl() {
    own->store(true);
    stream->fail("RTSP camera stopped");
    {
      std::lock_guard g(encoder_mutex);
      if (encoder.valid() && !encoder.status()) {
        encoder.kill();
        try {
          encoder.wait();
        } catch (const Error&) {
        }
      }
    }
    threads.stop();
  }
};

RtspServer::RtspServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RtspServer::RtspServer(RtspServer&&) noexcept = default;
// Assigning over a running server destroys its Impl and so stops it, on the calling thread.
RtspServer& RtspServer::operator=(RtspServer&&) noexcept = default;
RtspServer::~RtspServer() = default;
// A moved-from server has no Impl; this and stream() must not be called on it.
Endpoint RtspServer::local_addr() const { return impl_->local; }
const EncodedStream& RtspServer::stream() const { return *impl_->stream; }

RtspServer RtspServer::start(Ipv4 bind, std::uint16_t port, std::uint32_t width, std::uint32_t height,
                             const std::string& bitrate, double rate, std::shared_ptr<LatestFrame> latest, Flag stop,
                             std::shared_ptr<media::Programs> programs, runtime::Settings& settings) {
  // NaN would slip through a plain rate <= 0 test, so isfinite comes first.
  if (width == 0 || height == 0 || !std::isfinite(rate) || rate <= 0) {
    throw Error("invalid RTSP camera dimensions or frame rate");
  }
  // The product is taken in 64 bits; 65536 x 65536 would wrap to 0 in 32.
  if (std::uint64_t{width} * height > media::kMaxFramePixels) throw Error("RTSP camera frame exceeds 256 MiB");
  (void)media::parse_bitrate(bitrate);

  sys::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) throw Error::os(errno, "cannot bind simulated RTSP camera");
  int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = Endpoint{bind, port}.sockaddr();
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener.get(), 128) != 0) {
    throw Error::os(errno).context("cannot bind simulated RTSP camera");
  }
  if (int err = transport::gige::set_nonblocking(listener.get(), true)) throw Error::os(err);
  int err = 0;
  // Port 0 asks for a free port, so the real one is read back from the socket.
  auto local = transport::gige::local_endpoint(listener.get(), &err);
  if (!local) throw Error::os(err);

  // Writing to a dead encoder or a closed connection must return an error instead of ending the
  // process.
  process::ignore_sigpipe();
  // From here on an exception destroys impl, whose destructor stops the child and the threads
  // started so far.
  auto impl = std::make_unique<Impl>();
  impl->local = *local;
  if (!programs) throw Error("the simulated RTSP camera needs the process's FFmpeg programs");
  impl->ffmpeg = programs->ffmpeg_path();
  process::Command command = media::ffmpeg_command(impl->ffmpeg->path.string());
  command.env = encoder_environment(command.env);
  command.extend(encoder_arguments(bitrate, width, height, rate, encoder_threads(settings)));
  command.in = command.out = command.err = process::Stdio::pipe;
  try {
    impl->encoder = process::spawn(command);
  } catch (const Error& e) {
    throw e.context("cannot start RTSP H.264 encoder");
  }
  if (!impl->encoder.in) throw Error("RTSP encoder stdin unavailable");
  if (!impl->encoder.out) throw Error("RTSP encoder stdout unavailable");
  if (!impl->encoder.err) throw Error("RTSP encoder stderr unavailable");

  auto shared = std::make_shared<Shared>();
  shared->flags = Flags{stop, impl->own};
  shared->stream = impl->stream;
  shared->bind = bind;
  // Matches the encoder's pad filter: 641 is announced as 642. The feeder below gets the unpadded
  // size, because source frames are compared with that.
  shared->width = width + (width % 2);
  shared->height = height + (height % 2);
  shared->rate = rate;
  auto diagnostics = std::make_shared<Diagnostics>();
  // Makes a move-only descriptor copyable for the thread functions; the thread then moves it out
  // and owns it.
  auto hold = [](sys::Fd fd) { return std::make_shared<sys::Fd>(std::move(fd)); };
  auto in = hold(std::move(impl->encoder.in)), out = hold(std::move(impl->encoder.out)),
       errors = hold(std::move(impl->encoder.err)), listening = hold(std::move(listener));
  auto& t = impl->threads;
  t.start("rudivedava-virtual-rtsp-diagnostics", [errors, diagnostics](std::stop_token) {
    Encoder::collect(std::move(*errors), diagnostics);
  });
  t.start("rudivedava-virtual-rtsp-feeder", [in, latest, width, height, shared, &settings](std::stop_token) {
    Encoder::feed(std::move(*in), latest, width, height, shared->flags, shared->stream, settings);
  });
  t.start("rudivedava-virtual-rtsp-encoder", [out, shared, rate, diagnostics](std::stop_token) {
    Encoder::read(std::move(*out), shared->flags, shared->stream, rate, diagnostics);
  });
  t.start("rudivedava-virtual-rtsp", [listening, shared](std::stop_token) { listen_loop(std::move(*listening), shared); });

  (void)impl->stream->sdp(bind, shared->width, shared->height, rate);
  // Reached once sdp has returned, so parameter sets are known. Moving impl is harmless to the
  // threads: they hold shared pointers to the state they use, not the Impl itself.
  return RtspServer(std::move(impl));
}

}  // namespace rudivedava::simulation::server::rtsp
