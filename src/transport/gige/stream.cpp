#include <array>
#include <cerrno>
#include <sys/socket.h>

#include <fmt/format.h>

#include "sys/fd.hpp"
#include "transport/gige/gige.hpp"
#include "transport/gige/wire.hpp"

namespace rudivedava::transport::gige {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

namespace {

constexpr std::uint64_t kMaxPayload = 134217728;
constexpr std::uint32_t kFireTest = 0x80000000u;
constexpr std::uint32_t kDontFragment = 0x40000000u;
constexpr milliseconds kKeepAliveSlice{100};
// How long one test packet is awaited once the camera has shown that it
// fires them. A camera answers the firing write within milliseconds.
constexpr milliseconds kTestPacketWait{200};
// Whether a camera fires test packets at all is asked once, at the size
// every path carries, before the search. Many cameras fire none, and a
// start must not wait for them: the answer is awaited for a few of the
// camera's own round trips, at least this long. A camera slower than that
// streams at the conservative size, which its frames then prove; the
// network optimisation asks with the whole wait.
constexpr milliseconds kFirstAnswerWait{20};
constexpr int kFirstAnswerRoundTrips = 16;
constexpr std::uint32_t kSmallestPacket = 576;

void check_payload(std::uint64_t p) {
  if (p < 1 || p > kMaxPayload) throw Error("camera payload size must be 1..=128 MiB");
}

void drain(int fd, std::vector<std::uint8_t>& buf) {
  set_nonblocking(fd, true);
  for (int i = 0; i < 256; ++i) {
    if (sys::restart_interrupted([&] { return ::recv(fd, buf.data(), buf.size(), 0); }) < 0) break;
  }
  set_nonblocking(fd, false);
}

std::string buffer_note(std::uint64_t have, std::uint64_t payload) {
  return fmt::format("receive buffer of {} bytes holds less than two {}-byte frames; raise net.core.rmem_max", have,
                     payload);
}

// Whether a datagram carries the GVSP header of an image block's leader,
// payload or trailer: a camera still streaming, never a test packet.
bool image_block_packet(const std::uint8_t* d, std::size_t n) {
  if (n < 8) return false;
  std::uint16_t status = be16(d);
  unsigned format = d[4] & 0x7F;
  if ((status != 0x0000 && status != 0x0100) || format < 1 || format > 3) return false;
  if (d[4] & 0x80) return n >= 20 && (format == 1) == (be32(d + 16) == 0);
  std::uint32_t id = (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
  return be16(d + 2) != 0 && (format == 1) == (id == 0);
}

// Closes stream channel 0 and clears its destination before a search, so
// that a camera left streaming by an earlier session stops sending. A
// camera that refuses these values is searched all the same.
void close_channel(Control& c) {
  for (std::uint32_t r : {reg::stream_port, reg::stream_destination}) {
    try {
      c.write_register(r, 0);
    } catch (const GvcpStatus&) {
    }
  }
}

struct SearchResult {
  std::uint32_t size = 0;
  PacketTest test = PacketTest::untested;
};

// The camera's test packets at one size, three times in a row. `fires`
// is the camera's record of having answered one, kept across searches.
class PacketTester {
 public:
  PacketTester(Control& c, int fd, std::vector<std::uint8_t>& buf, Ipv4 camera, bool& fires, bool patient)
      : c_(c),
        fd_(fd),
        buf_(buf),
        camera_(camera),
        fires_(fires),
        patient_(patient),
        wait_(std::min<nanoseconds>(c.timeout, kTestPacketWait)) {}

  std::optional<std::uint32_t> test(std::uint32_t p) {
    auto gvcp = peer_endpoint(c_.socket.get());
    if (!gvcp) return std::nullopt;
    std::optional<std::uint32_t> previous;
    for (int round = 0; round < 3; ++round) {
      auto r = fire(p);
      if (!r || (previous && *previous != r->size)) return std::nullopt;
      previous = r->size;
      if (!await_packet(r->size, *gvcp, wait_)) return std::nullopt;
    }
    return previous;
  }

  SearchResult search(std::uint32_t cap, bool mtu_known, std::optional<std::uint32_t> verified_before) {
    if (!fires_ && answers() == false) return {0, PacketTest::untested};
    if (verified_before) {
      if (auto r = test(*verified_before)) return {*r, PacketTest::verified};
    }
    if (cap > 1500) {
      if (auto r = test(cap)) return {*r, PacketTest::verified};
    }
    std::uint32_t l = std::min<std::uint32_t>(cap, 1500);
    std::uint32_t good, high;
    if (auto r = test(l)) {
      if (cap <= 1500 || !mtu_known) return {*r, PacketTest::verified};
      good = *r;
      high = cap;
    } else {
      auto r576 = test(kSmallestPacket);
      if (!r576) return {0, fires_ ? PacketTest::unverified : PacketTest::untested};
      good = *r576;
      high = l;
    }
    for (int probe = 0; probe < 6; ++probe) {
      std::uint32_t mid = ((high + good) / 2) & ~3u;
      if (mid <= good) break;
      if (auto r = test(mid)) {
        good = *r;
      } else {
        high = mid;
      }
    }
    return {good, PacketTest::verified};
  }

 private:
  struct Fired {
    std::uint32_t size = 0;  // the size the camera adopted
    nanoseconds round_trip{};  // of reading it back
  };

  // Asks for one test packet of size p; what the camera adopted, or none
  // when it cannot be used.
  std::optional<Fired> fire(std::uint32_t p) {
    drain(fd_, buf_);
    Fired f;
    try {
      c_.write_register(reg::stream_packet_size, p | kFireTest | kDontFragment);
      auto sent = Clock::now();
      f.size = c_.read_register(reg::stream_packet_size) & 0xFFFF;
      f.round_trip = Clock::now() - sent;
    } catch (const Error&) {
      return std::nullopt;
    }
    if (f.size < kSmallestPacket || f.size > p) return std::nullopt;
    return f;
  }

  // Whether the camera fires test packets at all: one at the smallest size;
  // none when its packet-size register cannot tell.
  std::optional<bool> answers() {
    auto gvcp = peer_endpoint(c_.socket.get());
    if (!gvcp) return std::nullopt;
    auto r = fire(kSmallestPacket);
    if (!r) return std::nullopt;
    nanoseconds wait = wait_;
    if (!patient_) wait = std::clamp<nanoseconds>(r->round_trip * kFirstAnswerRoundTrips, kFirstAnswerWait, wait_);
    return await_packet(r->size, *gvcp, wait);
  }

  bool await_packet(std::uint32_t size, Endpoint gvcp, nanoseconds wait) {
    auto deadline = Clock::now() + wait;
    for (;;) {
      // The wait is cut into slices so that the camera's heartbeat goes on
      // while the control is held for the whole search.
      if (c_.keep_alive) c_.keep_alive(c_);
      auto left = deadline - Clock::now();
      if (left <= nanoseconds::zero()) return false;
      set_receive_timeout(fd_, std::min<nanoseconds>(left, kKeepAliveSlice));
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      ssize_t n = sys::restart_interrupted(
          [&] { return ::recvfrom(fd_, buf_.data(), buf_.size(), 0, reinterpret_cast<sockaddr*>(&from), &len); });
      if (n < 0) continue;  // timed out, would block or failed: the deadline decides
      if (from.ss_family != AF_INET) continue;
      auto sender = Endpoint::from(*reinterpret_cast<sockaddr_in*>(&from));
      if (sender.address != camera_ || sender == gvcp) continue;
      if (static_cast<std::uint64_t>(n) + wire::kIpUdpHeaders == size &&
          !image_block_packet(buf_.data(), static_cast<std::size_t>(n))) {
        fires_ = true;
        return true;
      }
    }
  }

  Control& c_;
  int fd_;
  std::vector<std::uint8_t>& buf_;
  Ipv4 camera_;
  bool& fires_;
  bool patient_;
  nanoseconds wait_;
};

std::uint32_t packet_cap(std::optional<std::uint32_t> mtu) { return mtu ? std::min<std::uint32_t>(*mtu, 9000) & ~3u : 9000; }

}  // namespace

namespace {

StreamTuning tuning_of(const SearchResult& found) {
  switch (found.test) {
    case PacketTest::verified: return {TuningState::verified, found.size};
    case PacketTest::unverified: return {TuningState::unverified, 0};
    case PacketTest::untested: break;
  }
  return {TuningState::untested, 0};
}

// The size a search settled on, or the conservative one without its proof.
std::uint32_t size_to_use(const SearchResult& found, std::uint32_t cap) {
  return found.test == PacketTest::verified ? found.size : std::min<std::uint32_t>(cap, 1500);
}

}  // namespace

ChannelSetup GigE::configure_channel(Control& c, int socket, std::uint16_t port, std::uint32_t cap, bool mtu_known) {
  std::vector<std::uint8_t> buf(kPacketBufferSize);
  // Unverified and untested sizes are used as they are, without a search.
  const bool search = tuning_.state == TuningState::not_tuned || tuning_.state == TuningState::verified;
  if (search) close_channel(c);
  c.write_register(reg::stream_destination, host_.value);
  c.write_register(reg::stream_port, port);
  if (auto source = stream_source(c)) {
    static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
    send_to(socket, zero, *source);
  }
  std::uint32_t w = c.read_register(reg::stream_packet_size);
  SearchResult found;
  if (!search) {
    found.test = tuning_.state == TuningState::unverified ? PacketTest::unverified : PacketTest::untested;
  } else {
    PacketTester tester(c, socket, buf, camera_, fires_test_packets_, false);
    std::optional<std::uint32_t> before;
    if (tuning_.state == TuningState::verified) before = tuning_.size;
    found = tester.search(cap, mtu_known, before);
    tuning_ = tuning_of(found);
  }
  c.write_register(reg::stream_packet_size, (w & kDontFragment) | size_to_use(found, cap));
  std::uint32_t back = c.read_register(reg::stream_packet_size);
  std::uint32_t r = back & 0xFFFF;
  if (r < 576 || r > 9000) throw Error(fmt::format("camera selected unsupported stream packet size {}", r));
  drain(socket, buf);
  set_receive_timeout(socket, milliseconds(10));
  return ChannelSetup{static_cast<std::uint16_t>(r), found.test, (back & 0x20000000u) != 0};
}

void GigE::start(std::uint64_t payload_size) {
  heartbeat_->check();
  if (receiver_) throw Error("GigE receiving is already started");
  check_payload(payload_size);
  Fd socket(udp_socket());
  if (!socket) throw Error::os(errno, "opening GVSP receive socket");
  if (int err = bind_to(socket.get(), Endpoint{host_, 0})) throw Error::os(err, "opening GVSP receive socket");
  auto buffer_bytes = size_receive_buffer(socket.get(), payload_size);
  int err = 0;
  auto local = local_endpoint(socket.get(), &err);
  if (!local) throw Error::os(err);
  auto mtu = interface_mtu(host_);
  std::uint32_t cap = packet_cap(mtu);

  control_->with([&](Control& c) {
    auto gvcp = peer_endpoint(c.socket.get(), &err);
    if (!gvcp) throw Error::os(err);
    ChannelSetup setup;
    try {
      setup = configure_channel(c, socket.get(), local->port, cap, mtu.has_value());
    } catch (const Error&) {
      try {
        c.write_register(reg::stream_port, 0);
      } catch (const Error&) {
      }
      throw;
    }
    types::TransportStats stats;
    stats.packets_received = saved_stats_.packets_received;
    stats.resend_requested = saved_stats_.resend_requested;
    stats.resend_recovered = saved_stats_.resend_recovered;
    stats.incomplete_frames = saved_stats_.incomplete_frames;
    stats.lost_frames = saved_stats_.lost_frames;
    stats.packet_size = setup.packet_size;
    stats.receive_buffer_bytes = buffer_bytes;
    if (buffer_bytes && *buffer_bytes < 2 * payload_size) stats.notes.push_back(buffer_note(*buffer_bytes, payload_size));
    std::string test_note;
    if (setup.test == PacketTest::unverified) {
      test_note = fmt::format(
          "camera did not pass repeated stream packet tests; if frames time out, allow inbound UDP from {}",
          camera_.text());
    } else if (setup.test == PacketTest::untested) {
      test_note = fmt::format("stream packet size of {} bytes not tested: the camera sends no test packets",
                              setup.packet_size);
    }
    if (!test_note.empty()) stats.notes.push_back(test_note);
    if (setup.big_endian) {
      stats.notes.push_back("camera kept GevSCPSBigEndian set; 16- and 32-bit samples are swapped to little-endian");
    }
    ReceiverConfig config;
    config.packet_size = setup.packet_size;
    config.payload_size = payload_size;
    config.camera = camera_;
    config.camera_gvcp = *gvcp;
    config.stream_source = source_;
    config.resend_capable = resend_capable_;
    config.test = setup.test;
    config.test_note = std::move(test_note);
    config.big_endian = setup.big_endian;
    config.byte_order_quirk = quirk_;
    config.tick_frequency = tick_frequency_;
    saved_stats_ = types::TransportStats{};
    receiver_.emplace(std::move(socket), config, std::move(stats));
  });
}

void GigE::stop() {
  if (!receiver_) return;
  saved_stats_ = receiver_->stats();
  std::optional<Error> failure;
  // A camera that has forgotten this controller may stream to another now.
  if (!heartbeat_->privilege_lost()) {
    try {
      control_->with([](Control& c) { c.write_register(reg::stream_port, 0); });
    } catch (const Error& e) {
      failure = e;
    }
  }
  receiver_.reset();
  if (failure) throw *failure;
}

std::optional<types::TransportStats> GigE::stats() { return receiver_ ? receiver_->stats() : saved_stats_; }

types::FrameResult GigE::next_frame(types::Duration timeout) {
  heartbeat_->check_stream();
  if (!receiver_) throw Error("GigE receiving has not been started");
  return receiver_->next_frame(timeout, [this] { heartbeat_->check_stream(); });
}

types::NetworkTuning GigE::optimize_network(std::uint64_t payload_size) {
  if (receiver_) throw Error("stop GigE receiving before optimizing the network");
  check_payload(payload_size);
  heartbeat_->check();
  tuning_ = StreamTuning{};
  Fd socket(udp_socket());
  if (!socket) throw Error::os(errno, "opening GVSP network test socket");
  if (int err = bind_to(socket.get(), Endpoint{host_, 0})) throw Error::os(err, "opening GVSP network test socket");
  auto buffer_bytes = size_receive_buffer(socket.get(), payload_size);
  int err = 0;
  auto local = local_endpoint(socket.get(), &err);
  if (!local) throw Error::os(err);
  auto mtu = interface_mtu(host_);
  if (std::min<std::uint32_t>(mtu.value_or(9000), 9000) < 576) {
    throw Error("network interface MTU is too small for GigE Vision streaming");
  }
  std::uint32_t cap = packet_cap(mtu);
  std::vector<std::uint8_t> buf(kPacketBufferSize);

  return control_->with([&](Control& c) {
    nanoseconds previous_timeout = c.timeout;
    if (c.timeout > milliseconds(200)) c.timeout = milliseconds(200);
    struct Restore {
      Control& c;
      nanoseconds t;
      ~Restore() { c.timeout = t; }
    } restore{c, previous_timeout};

    std::uint32_t saved_dest = c.read_register(reg::stream_destination);
    std::uint32_t saved_port = c.read_register(reg::stream_port);
    std::uint32_t saved_size = c.read_register(reg::stream_packet_size);

    std::optional<Error> run_error;
    SearchResult found;
    std::uint32_t r = 0;
    try {
      close_channel(c);
      c.write_register(reg::stream_destination, host_.value);
      c.write_register(reg::stream_port, local->port);
      if (auto source = stream_source(c)) {
        static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
        send_to(socket.get(), zero, *source);
      }
      // The optimisation is asked for and may take its time: it waits the
      // whole test time-out for a first test packet.
      PacketTester tester(c, socket.get(), buf, camera_, fires_test_packets_, true);
      found = tester.search(cap, mtu.has_value(), std::nullopt);
      std::uint32_t written = size_to_use(found, cap);
      c.write_register(reg::stream_packet_size, (saved_size & kDontFragment) | written);
      r = c.read_register(reg::stream_packet_size) & 0xFFFF;
      const bool verified = found.test == PacketTest::verified;
      if (r < 576 || r > written || (verified && r != written)) {
        throw Error(fmt::format("camera did not retain the selected {}-byte packet size (read back {})", written, r));
      }
    } catch (const Error& e) {
      run_error = e;
    }

    std::optional<Error> dest_error, port_error, size_error;
    try {
      c.write_register(reg::stream_destination, saved_dest);
    } catch (const Error& e) {
      dest_error = e.context("restoring stream address after network test");
    }
    try {
      c.write_register(reg::stream_port, saved_port);
    } catch (const Error& e) {
      port_error = e.context("restoring stream port after network test");
    }
    if (dest_error || port_error || run_error) {
      try {
        c.write_register(reg::stream_packet_size, saved_size & ~kFireTest);
      } catch (const Error& e) {
        size_error = e.context("restoring packet size after failed network test");
      }
    }
    for (auto* e : {&dest_error, &port_error, &size_error, &run_error}) {
      if (*e) throw **e;
    }

    if (found.test == PacketTest::verified) found.size = r;
    tuning_ = tuning_of(found);
    types::NetworkTuning out;
    out.packet_size = r;
    if (found.test == PacketTest::unverified) {
      out.warnings.push_back(fmt::format(
          "Stream delivery is unverified: the camera did not deliver three consecutive test packets. Applied a "
          "conservative {}-byte packet size; check inbound UDP, the cable and the camera's network path.",
          r));
    }
    if (buffer_bytes && *buffer_bytes < 2 * payload_size) out.warnings.push_back(buffer_note(*buffer_bytes, payload_size));
    // A camera that fires no test packets leaves the size untested, which
    // is no fault of the path: its frames prove it once they arrive whole.
    switch (found.test) {
      case PacketTest::verified:
        out.changes.push_back(fmt::format("Stream packet size: {} bytes, verified with three consecutive test packets", r));
        break;
      case PacketTest::unverified:
        out.changes.push_back(fmt::format("Stream packet size: {} bytes (conservative default)", r));
        break;
      case PacketTest::untested:
        out.changes.push_back(fmt::format(
            "Stream packet size: {} bytes (conservative default; not tested, as the camera sends no test packets)", r));
        break;
    }
    if (buffer_bytes) {
      out.changes.push_back(fmt::format(
          "Receive buffer: {} bytes; this buffer policy will also be applied when acquisition resumes", *buffer_bytes));
    }
    saved_stats_.packet_size = r;
    saved_stats_.receive_buffer_bytes = buffer_bytes;
    saved_stats_.notes = out.warnings;
    return out;
  });
}

}  // namespace rudivedava::transport::gige
