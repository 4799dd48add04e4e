// GVSP reception over loopback: our receiver against a bare recvmmsg loop
// that only counts the same packets. One in-process sender streams
// 1920x1080 Mono8 frames in 8000-byte packets, at most a few frames ahead
// of the receiver so that neither side loses frames to the socket buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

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

// Sends `frames` frames, never more than kWindow ahead of `done`.
void send_frames(int fd, Endpoint to, std::int64_t frames, const std::atomic<std::int64_t>& done,
                 const std::atomic<bool>& abort) {
  auto packets = frame_template();
  sockaddr_in sa = to.sockaddr();
  std::vector<mmsghdr> msgs(packets.size());
  std::vector<iovec> iov(packets.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    iov[i] = {packets[i].data(), packets[i].size()};
    msgs[i] = {};
    msgs[i].msg_hdr.msg_name = &sa;
    msgs[i].msg_hdr.msg_namelen = sizeof sa;
    msgs[i].msg_hdr.msg_iov = &iov[i];
    msgs[i].msg_hdr.msg_iovlen = 1;
  }
  // Equal-sized payload packets go out as UDP GSO batches: one datagram
  // each on the wire, a fraction of the per-packet work in the sender.
  std::vector<std::uint8_t> batch;
  constexpr std::size_t kGsoSegments = 8;
  const std::size_t segment = packets[1].size();
  bool gso = true;
  auto send_one = [&](const std::vector<std::uint8_t>& d) {
    while (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != ENOBUFS) return false;
    }
    return true;
  };
  std::uint16_t block = 0;
  for (std::int64_t f = 0; f < frames && !abort; ++f) {
    while (f - done.load(std::memory_order_acquire) >= kWindow && !abort) std::this_thread::yield();
    block = block == 0xFFFF ? 1 : static_cast<std::uint16_t>(block + 1);
    for (auto& p : packets) put16(&p[2], block);
    if (gso) {
      if (!send_one(packets[0])) return;
      std::size_t i = 1;
      while (i < packets.size() - 1) {
        if (packets[i].size() != segment) {
          if (!send_one(packets[i])) return;
          ++i;
          continue;
        }
        batch.clear();
        std::size_t n = 0;
        while (n < kGsoSegments && i + n < packets.size() - 1 && packets[i + n].size() == segment) {
          batch.insert(batch.end(), packets[i + n].begin(), packets[i + n].end());
          ++n;
        }
        iovec v{batch.data(), batch.size()};
        char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
        msghdr m{};
        m.msg_name = &sa;
        m.msg_namelen = sizeof sa;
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
        while ((rc = ::sendmsg(fd, &m, 0)) < 0 && (errno == EINTR || errno == EAGAIN || errno == ENOBUFS)) {
        }
        if (rc < 0) {
          gso = false;  // no GSO on this kernel: plain datagrams from here on
          break;
        }
        i += n;
      }
      if (gso) {
        if (!send_one(packets.back())) return;
        continue;
      }
    }
    std::size_t sent = 0;
    while (sent < msgs.size()) {
      int n = sendmmsg(fd, msgs.data() + sent, static_cast<unsigned>(std::min<std::size_t>(64, msgs.size() - sent)), 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == ENOBUFS) continue;
        return;
      }
      sent += static_cast<std::size_t>(n);
    }
  }
}

void report(benchmark::State& state, std::int64_t frames, std::uint64_t packets, std::uint64_t bytes, double seconds,
            double cpu, std::uint64_t lost) {
  state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  state.counters["Gbit_per_s"] = static_cast<double>(bytes) * 8 / seconds / 1e9;
  state.counters["cpu_ns_per_packet"] = packets ? cpu * 1e9 / static_cast<double>(packets) : 0;
  state.counters["lost_frames"] = static_cast<double>(lost);
}

void label(benchmark::State& state, const Link& link) {
  state.SetLabel("receive buffer " + std::to_string(link.buffer_bytes) + " bytes");
}

void BM_GvspReceiver(benchmark::State& state) {
  Link link;
  ReceiverConfig config;
  config.packet_size = kPacketSize;
  config.payload_size = kPayload;
  config.camera = Ipv4{0x7F000001};
  config.camera_gvcp = Endpoint{Ipv4{0x7F000001}, kGvcpPort};
  config.resend_capable = true;
  set_receive_timeout(link.rx.get(), std::chrono::milliseconds(10));
  StreamReceiver rx(std::move(link.rx), config, types::TransportStats{});
  std::int64_t frames = state.max_iterations;
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> abort{false};
  label(state, link);
  std::thread sender(send_frames, link.tx.get(), link.rx_ep, frames, std::cref(done), std::cref(abort));
  std::uint64_t bytes = 0;
  std::uint16_t expected = 1;
  std::uint64_t gaps = 0;
  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = thread_cpu_seconds();
  for (auto _ : state) {
    try {
      types::Frame f = rx.next_frame(std::chrono::seconds(2), {});
      if (f.frame_id != expected) ++gaps;
      expected = f.frame_id == 0xFFFF ? 1 : static_cast<std::uint16_t>(f.frame_id + 1);
      bytes += f.data.size();
    } catch (const Error& e) {
      state.SkipWithError(e.what());
      break;
    }
    done.fetch_add(1, std::memory_order_release);
  }
  double cpu = thread_cpu_seconds() - cpu0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  abort = true;
  sender.join();
  const auto& s = rx.stats();
  // Datagram bytes, as the bare loop counts them: headers, leader and trailer too.
  std::uint64_t datagrams = s.packets_received * 8 + bytes + (36 + 8) * static_cast<std::uint64_t>(frames);
  report(state, frames, s.packets_received, datagrams, seconds, cpu, s.incomplete_frames + s.lost_frames + gaps);
}

void BM_BareRecvmmsg(benchmark::State& state) {
  Link link;
  set_receive_timeout(link.rx.get(), std::chrono::milliseconds(200));
  std::int64_t frames = state.max_iterations;
  std::atomic<std::int64_t> done{0};
  std::atomic<bool> abort{false};
  label(state, link);
  std::thread sender(send_frames, link.tx.get(), link.rx_ep, frames, std::cref(done), std::cref(abort));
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
  bool stalled = false;
  auto t0 = std::chrono::steady_clock::now();
  double cpu0 = thread_cpu_seconds();
  for (auto _ : state) {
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
    done.store(static_cast<std::int64_t>(packets / kPacketsPerFrame), std::memory_order_release);
  }
  double cpu = thread_cpu_seconds() - cpu0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  abort = true;
  sender.join();
  report(state, frames, packets, bytes, seconds, cpu, 0);
}

}  // namespace

BENCHMARK(BM_GvspReceiver)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRecvmmsg)->Iterations(3000)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
