// GVSP reception over loopback: our receiver against a bare recvmmsg loop
// that only counts the same packets. One in-process sender streams
// 1920x1080 Mono8 frames in 8000-byte packets, at most a few frames ahead
// of the receiver so that neither side loses frames to the socket buffer.
// The two loops share every socket option; their repetitions are
// interleaved at random so that a change in machine load falls on both.
//
// On loopback the sender's thread also runs the kernel's receive path, so
// a streaming run is often limited by the sender (its counters show when):
// the "Drain" pair queues frames while the clock stands still and times the
// receiving side alone.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "common/ratio_reporter.hpp"
#include "transport/gige/gvcp.hpp"
#include "transport/gige/receiver.hpp"

using namespace rudivedava;
using namespace rudivedava::transport::gige;

namespace {

constexpr std::uint32_t kWidth = 1920, kHeight = 1080;
constexpr std::uint64_t kPayload = std::uint64_t{kWidth} * kHeight;
constexpr std::uint16_t kPacketSize = 8000;          // IP and UDP headers included
constexpr std::uint32_t kPerPacket = kPacketSize - 36;
constexpr std::uint32_t kDataPackets = (kPayload + kPerPacket - 1) / kPerPacket;
constexpr std::uint32_t kPacketsPerFrame = kDataPackets + 2;
constexpr int kWindow = 2;  // frames the sender may run ahead

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One frame's datagrams; the block id is patched per frame.
std::vector<std::vector<std::uint8_t>> frame_template() {
  std::vector<std::vector<std::uint8_t>> out;
  auto packet = [](std::uint8_t format, std::uint32_t id, std::size_t n) {
    std::vector<std::uint8_t> d(8 + n, 0);
    d[4] = format;
    d[5] = static_cast<std::uint8_t>(id >> 16);
    d[6] = static_cast<std::uint8_t>(id >> 8);
    d[7] = static_cast<std::uint8_t>(id);
    return d;
  };
  auto leader = packet(1, 0, 36);
  put16(&leader[8 + 2], 1);
  put32(&leader[8 + 12], 0x01080001);
  put32(&leader[8 + 16], kWidth);
  put32(&leader[8 + 20], kHeight);
  out.push_back(leader);
  for (std::uint32_t i = 1; i <= kDataPackets; ++i) {
    std::size_t n = std::min<std::uint64_t>(kPerPacket, kPayload - std::uint64_t{i - 1} * kPerPacket);
    auto p = packet(3, i, n);
    for (std::size_t k = 8; k < p.size(); ++k) p[k] = static_cast<std::uint8_t>(k * 31 + i);
    out.push_back(std::move(p));
  }
  auto trailer = packet(2, kDataPackets + 1, 8);
  put16(&trailer[8 + 2], 1);
  put32(&trailer[8 + 4], kHeight);
  out.push_back(trailer);
  return out;
}

struct Link {
  Fd rx, tx;
  Endpoint rx_ep, tx_ep;
  int buffer_bytes = 0;
  Link() {
    rx = Fd(udp_socket());
    tx = Fd(udp_socket());
    bind_to(rx.get(), Endpoint{Ipv4{0x7F000001}, 0});
    bind_to(tx.get(), Endpoint{Ipv4{0x7F000001}, 0});
    size_receive_buffer(rx.get(), kPayload);
    // A host tuned for GigE Vision raises net.core.rmem_max; as root the
    // bench gives both loops that larger buffer directly.
    int force = 64 << 20;
    setsockopt(rx.get(), SOL_SOCKET, SO_RCVBUFFORCE, &force, sizeof force);
    int got = 0;
    socklen_t len = sizeof got;
    getsockopt(rx.get(), SOL_SOCKET, SO_RCVBUF, &got, &len);
    buffer_bytes = got;
    int sz = 16 << 20;
    setsockopt(tx.get(), SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    rx_ep = *local_endpoint(rx.get());
    tx_ep = *local_endpoint(tx.get());
  }
};

// Sends frames of the template; block ids go on from call to call.
class FrameSender {
 public:
  FrameSender(int fd, Endpoint to) : fd_(fd), sa_(to.sockaddr()), packets_(frame_template()) {
    msgs_.resize(packets_.size());
    iov_.resize(packets_.size());
    for (std::size_t i = 0; i < packets_.size(); ++i) {
      iov_[i] = {packets_[i].data(), packets_[i].size()};
      msgs_[i] = {};
      msgs_[i].msg_hdr.msg_name = &sa_;
      msgs_[i].msg_hdr.msg_namelen = sizeof sa_;
      msgs_[i].msg_hdr.msg_iov = &iov_[i];
      msgs_[i].msg_hdr.msg_iovlen = 1;
    }
  }

  // One frame; false when the socket fails.
  bool send() {
    block_ = block_ == 0xFFFF ? 1 : static_cast<std::uint16_t>(block_ + 1);
    for (auto& p : packets_) put16(&p[2], block_);
    if (gso_ && send_segmented()) return true;
    std::size_t sent = 0;
    while (sent < msgs_.size()) {
      int n = sendmmsg(fd_, msgs_.data() + sent, static_cast<unsigned>(std::min<std::size_t>(64, msgs_.size() - sent)),
                       0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) continue;
        return false;
      }
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  bool send_one(const std::vector<std::uint8_t>& d) {
    while (::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&sa_), sizeof sa_) < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != ENOBUFS) return false;
    }
    return true;
  }

  // Equal-sized payload packets go out as UDP GSO batches: one datagram
  // each on the wire, a fraction of the per-packet work in the sender.
  // False (and plain datagrams from then on) when the kernel has no GSO.
  bool send_segmented() {
    constexpr std::size_t kGsoSegments = 8;
    const std::size_t segment = packets_[1].size();
    if (!send_one(packets_[0])) return false;
    std::size_t i = 1;
    while (i < packets_.size() - 1) {
      if (packets_[i].size() != segment) {
        if (!send_one(packets_[i])) return false;
        ++i;
        continue;
      }
      batch_.clear();
      std::size_t n = 0;
      while (n < kGsoSegments && i + n < packets_.size() - 1 && packets_[i + n].size() == segment) {
        batch_.insert(batch_.end(), packets_[i + n].begin(), packets_[i + n].end());
        ++n;
      }
      iovec v{batch_.data(), batch_.size()};
      char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
      msghdr m{};
      m.msg_name = &sa_;
      m.msg_namelen = sizeof sa_;
      m.msg_iov = &v;
      m.msg_iovlen = 1;
      m.msg_control = control;
      m.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&m);
      c->cmsg_level = SOL_UDP;
      c->cmsg_type = UDP_SEGMENT;
      c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
      auto seg = static_cast<std::uint16_t>(segment);
      std::memcpy(CMSG_DATA(c), &seg, sizeof seg);
      ssize_t rc;
      while ((rc = ::sendmsg(fd_, &m, 0)) < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOBUFS)) {
      }
      if (rc < 0) {
        gso_ = false;
        return false;
      }
      i += n;
    }
    return send_one(packets_.back());
  }

  int fd_;
  sockaddr_in sa_;
  std::vector<std::vector<std::uint8_t>> packets_;
  std::vector<mmsghdr> msgs_;
  std::vector<iovec> iov_;
  std::vector<std::uint8_t> batch_;
  bool gso_ = true;
  std::uint16_t block_ = 0;
};

// Wall and thread CPU time of the receiving side, over the spans measured.
struct Meter {
  double wall = 0;
  double cpu = 0;
  std::chrono::steady_clock::time_point t0;
  double cpu0 = 0;
  void start() {
    t0 = std::chrono::steady_clock::now();
    cpu0 = thread_cpu_seconds();
  }
  void stop() {
    cpu += thread_cpu_seconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
};

// What the sender spent: CPU outside the window waits, and the wall time it
// waited for the receiver. A sender that rarely waits is the limit, not the
// receiver.
struct SenderTimes {
  double busy_cpu = 0;
  double waited = 0;
};

constexpr int kRound = 16;  // frames queued per drain round, well within the receive buffer

// Feeds the receiving loop: a sender thread running at most kWindow frames
// ahead, or (drain) rounds of frames queued while the clock stands still.
class Feed {
 public:
  Feed(benchmark::State& state, const Link& link, bool drain)
      : state_(state), sender_(link.tx.get(), link.rx_ep), drain_(drain) {
    if (!drain_) thread_ = std::thread([this] { stream(state_.max_iterations); });
  }
  ~Feed() { finish(); }

  // Before receiving frame `f`; the meter runs only while receiving.
  void before(std::int64_t f) {
    if (!drain_ || f % kRound != 0) return;
    meter.stop();
    state_.PauseTiming();
    for (int k = 0; k < kRound; ++k) sender_.send();
    state_.ResumeTiming();
    meter.start();
  }
  void received(std::int64_t frames) { done_.store(frames, std::memory_order_release); }
  void finish() {
    abort_ = true;
    if (thread_.joinable()) thread_.join();
  }

  Meter meter;
  SenderTimes sender_times;

 private:
  void stream(std::int64_t frames) {
    const double cpu_start = thread_cpu_seconds();
    double wait_cpu = 0;
    for (std::int64_t f = 0; f < frames && !abort_; ++f) {
      if (f - done_.load(std::memory_order_acquire) >= kWindow) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = thread_cpu_seconds();
        while (f - done_.load(std::memory_order_acquire) >= kWindow && !abort_) std::this_thread::yield();
        wait_cpu += thread_cpu_seconds() - c0;
        sender_times.waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      }
      if (!sender_.send()) break;
    }
    sender_times.busy_cpu = thread_cpu_seconds() - cpu_start - wait_cpu;
  }

  benchmark::State& state_;
  FrameSender sender_;
  bool drain_;
  std::atomic<std::int64_t> done_{0};
  std::atomic<bool> abort_{false};
  std::thread thread_;
};

void report(benchmark::State& state, const Feed& feed, std::int64_t frames, std::uint64_t packets,
            std::uint64_t bytes, std::uint64_t lost) {
  const double seconds = feed.meter.wall;
  auto per_packet = [packets](double s) { return packets ? s * 1e9 / static_cast<double>(packets) : 0; };
  state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  state.counters["Gbit_per_s"] = static_cast<double>(bytes) * 8 / seconds / 1e9;
  state.counters["cpu_ns_per_packet"] = per_packet(feed.meter.cpu);
  state.counters["lost_frames"] = static_cast<double>(lost);
  if (feed.sender_times.busy_cpu > 0) {
    state.counters["sender_cpu_ns_per_packet"] = per_packet(feed.sender_times.busy_cpu);
    state.counters["sender_waiting"] = feed.sender_times.waited / seconds;
  }
}

void label(benchmark::State& state, const Link& link) {
  state.SetLabel("receive buffer " + std::to_string(link.buffer_bytes) + " bytes");
}

void gvsp_receiver(benchmark::State& state, bool drain) {
  Link link;
  ReceiverConfig config;
  config.packet_size = kPacketSize;
  config.payload_size = kPayload;
  config.camera = Ipv4{0x7F000001};
  config.camera_gvcp = Endpoint{Ipv4{0x7F000001}, kGvcpPort};
  config.resend_capable = true;
  set_receive_timeout(link.rx.get(), std::chrono::milliseconds(10));
  label(state, link);
  StreamReceiver rx(std::move(link.rx), config, types::TransportStats{});
  Feed feed(state, link, drain);
  std::uint64_t bytes = 0;
  std::uint16_t expected = 1;
  std::uint64_t gaps = 0;
  std::int64_t frames = 0;
  feed.meter.start();
  for (auto _ : state) {
    feed.before(frames);
    try {
      types::Frame f = types::take(rx.next_frame(std::chrono::seconds(2), {}));
      if (f.frame_id != expected) ++gaps;
      expected = f.frame_id == 0xFFFF ? 1 : static_cast<std::uint16_t>(f.frame_id + 1);
      bytes += f.data.size();
    } catch (const Error& e) {
      state.SkipWithError(e.what());
      break;
    }
    feed.received(++frames);
  }
  feed.meter.stop();
  feed.finish();
  const auto& s = rx.stats();
  // Datagram bytes, as the bare loop counts them: headers, leader and trailer too.
  std::uint64_t datagrams = s.packets_received * 8 + bytes + (36 + 8) * static_cast<std::uint64_t>(frames);
  report(state, feed, frames, s.packets_received, datagrams, s.incomplete_frames + s.lost_frames + gaps);
}

void bare_recvmmsg(benchmark::State& state, bool drain) {
  Link link;
  set_receive_timeout(link.rx.get(), std::chrono::milliseconds(200));
  label(state, link);
  Feed feed(state, link, drain);
  constexpr unsigned kBatch = 64;
  std::vector<std::vector<std::uint8_t>> bufs(kBatch, std::vector<std::uint8_t>(kPacketBufferSize));
  std::vector<mmsghdr> msgs(kBatch);
  std::vector<iovec> iov(kBatch);
  for (unsigned i = 0; i < kBatch; ++i) {
    iov[i] = {bufs[i].data(), bufs[i].size()};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  std::uint64_t packets = 0, bytes = 0;
  std::int64_t frames = 0;
  bool stalled = false;
  feed.meter.start();
  for (auto _ : state) {
    feed.before(frames);
    std::uint64_t want = packets / kPacketsPerFrame * kPacketsPerFrame + kPacketsPerFrame;
    while (packets < want) {
      int n = recvmmsg(link.rx.get(), msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        stalled = true;
        break;
      }
      for (int i = 0; i < n; ++i) bytes += msgs[static_cast<std::size_t>(i)].msg_len;
      packets += static_cast<std::uint64_t>(n);
    }
    if (stalled) {
      state.SkipWithError("packets were lost: the bare loop stalled");
      break;
    }
    frames = static_cast<std::int64_t>(packets / kPacketsPerFrame);
    feed.received(frames);
  }
  feed.meter.stop();
  feed.finish();
  report(state, feed, frames, packets, bytes, 0);
}

void BM_GvspReceiver(benchmark::State& state) { gvsp_receiver(state, false); }
void BM_BareRecvmmsg(benchmark::State& state) { bare_recvmmsg(state, false); }
void BM_GvspReceiverDrain(benchmark::State& state) { gvsp_receiver(state, true); }
void BM_BareRecvmmsgDrain(benchmark::State& state) { bare_recvmmsg(state, true); }

}  // namespace

BENCHMARK(BM_GvspReceiver)->Iterations(3000)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRecvmmsg)->Iterations(3000)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GvspReceiverDrain)->Iterations(3008)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRecvmmsgDrain)->Iterations(3008)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  auto& r = rdv_bench::run_all_interleaved(argc, argv);
  // Equal bytes per frame: the bare loop's time per frame over ours is our
  // share of its throughput.
  r.print_ratio("GVSP receiver throughput / bare recvmmsg loop", "BM_BareRecvmmsg/iterations:3000/repeats:3/real_time",
                "BM_GvspReceiver/iterations:3000/repeats:3/real_time", "target >= 0.70, at 10 Gbit/s or more with no frame lost");
  r.print_ratio("GVSP receiver throughput / bare recvmmsg loop, draining queued frames",
                "BM_BareRecvmmsgDrain/iterations:3008/repeats:3/real_time",
                "BM_GvspReceiverDrain/iterations:3008/repeats:3/real_time", "for reference: the receiving side alone");
  const std::string ours = "BM_GvspReceiver/iterations:3000/repeats:3/real_time";
  const bool measured = r.time(ours) > 0;
  r.print_figure("GVSP receiver throughput", measured, fmt::format("{:.2f} Gbit/s", r.counter(ours, "Gbit_per_s")),
                 "target >= 10 Gbit/s");
  r.print_figure("frames the GVSP receiver lost", measured, fmt::format("{:.0f}", r.counter(ours, "lost_frames")),
                 "target 0");
  return 0;
}
