// GVSP: the newest frame as one block of leader, payload and trailer
// packets, paced by the stream channel packet delay and kept for resends.
// Packets leave in batches, runs of equal size as one segmented datagram
// where the system allows, so a frame costs few system calls.

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <atomic>

#include <cstring>
#include <thread>

#include "simulation/server/gige/device.hpp"
#include "sys/fd.hpp"

namespace rudivedava::simulation::server::gige {

using transport::gige::be16;
using transport::gige::be32;
using transport::gige::put16;
using transport::gige::put32;
using transport::gige::put64;
using transport::gige::send_to;

namespace {

constexpr std::size_t kKeptFrameBytes = 16777216;
constexpr std::size_t kHistory = 2;
constexpr std::uint32_t kMaxResendPackets = 4095;

constexpr std::size_t kBatch = 64;  // packets per sendmmsg

void put_header(std::uint8_t* p, std::uint16_t status, std::uint16_t block, std::uint8_t format, std::uint32_t packet) {
  put16(&p[0], status);
  put16(&p[2], block);
  put32(&p[4], packet & 0xFFFFFF);
  p[4] = format;
}

// Whether the system segments UDP for us (UDP_SEGMENT); cleared at the
// first refusal, after which packets go out one datagram each.
std::atomic<bool> segmentation{true};

// Sends `count` packets of equal size, contiguous from `data`, as one
// segmented datagram; false when the system refuses segmentation.
bool send_segmented(int fd, const std::uint8_t* data, std::size_t size, std::size_t count, const sockaddr_in& dest) {
  iovec v{const_cast<std::uint8_t*>(data), size * count};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint16_t))] = {};
  msghdr m{};
  m.msg_name = const_cast<sockaddr_in*>(&dest);
  m.msg_namelen = sizeof dest;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&m);
  c->cmsg_level = SOL_UDP;
  c->cmsg_type = UDP_SEGMENT;
  c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
  auto segment = static_cast<std::uint16_t>(size);
  std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
  if (sys::restart_interrupted([&] { return ::sendmsg(fd, &m, 0); }) >= 0) return true;
  // A full queue loses these packets as it would lose single ones.
  return errno != EINVAL && errno != EOPNOTSUPP && errno != ENOPROTOOPT && errno != EIO;
}

// Sends packets [from, to) of a block to one destination: runs of equal
// size as segmented datagrams where the system allows, the rest in batches.
// A packet the system refuses is skipped.
void send_packets(int fd, const Block& b, std::size_t from, std::size_t to, const sockaddr_in& dest) {
  constexpr std::size_t kMaxSegmented = 65000;
  mmsghdr messages[kBatch];
  iovec vectors[kBatch];
  while (from < to) {
    const std::size_t size = b.packet(from).size();
    std::size_t run = 1;
    while (from + run < to && run < 64 && (run + 1) * size <= kMaxSegmented && b.packet(from + run).size() == size) ++run;
    if (run > 1 && segmentation.load(std::memory_order_relaxed)) {
      if (send_segmented(fd, b.packet(from).data(), size, run, dest)) {
        from += run;
        continue;
      }
      segmentation.store(false, std::memory_order_relaxed);
    }
    unsigned n = static_cast<unsigned>(std::min(kBatch, to - from));
    for (unsigned i = 0; i < n; ++i) {
      auto p = b.packet(from + i);
      vectors[i] = {const_cast<std::uint8_t*>(p.data()), p.size()};
      messages[i] = {};
      messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&dest);
      messages[i].msg_hdr.msg_namelen = sizeof dest;
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int sent = sys::restart_interrupted([&] { return ::sendmmsg(fd, messages, n, 0); });
    from += sent > 0 ? static_cast<std::size_t>(sent) : 1;
  }
}

}  // namespace

std::shared_ptr<Block> build_block(const types::Frame& f, std::uint16_t block_id, std::uint32_t packet_size,
                                   std::shared_ptr<Block> reuse) {
  auto b = reuse ? std::move(reuse) : std::make_shared<Block>();
  b->id = block_id;
  b->offsets.clear();
  const std::size_t chunk = packet_size > 37 ? packet_size - 36 : 1;
  const std::size_t pieces = (f.data.size() + chunk - 1) / chunk;
  b->bytes.resize((8 + 36) + 8 * pieces + f.data.size() + (8 + 8));
  b->offsets.reserve(pieces + 3);
  std::uint8_t* out = b->bytes.data();
  auto start = [&](std::uint8_t format, std::uint32_t id, std::size_t data) {
    std::uint8_t* p = out;
    b->offsets.push_back(static_cast<std::size_t>(out - b->bytes.data()));
    put_header(p, 0, block_id, format, id);
    out += 8 + data;
    return p;
  };

  std::uint8_t* leader = start(1, 0, 36);
  put16(&leader[10], 0x0001);
  put64(&leader[12], f.timestamp_ns);
  put32(&leader[20], f.pixel_format);
  put32(&leader[24], f.width);
  put32(&leader[28], f.height);

  for (std::size_t i = 0; i < pieces; ++i) {
    std::size_t from = i * chunk;
    std::size_t n = std::min(chunk, f.data.size() - from);
    std::uint8_t* p = start(3, static_cast<std::uint32_t>(i + 1), n);
    std::memcpy(p + 8, f.data.data() + from, n);
  }

  std::uint8_t* trailer = start(2, static_cast<std::uint32_t>(pieces + 1), 8);
  put16(&trailer[10], 0x0001);
  put32(&trailer[12], f.height);
  b->offsets.push_back(b->bytes.size());
  return b;
}

void stream_loop(Device& d) {
  std::uint64_t last_sequence = 0;
  std::uint16_t block_id = 0;
  std::shared_ptr<Block> spare;
  while (!d.stop->load()) {
    auto taken = d.latest->wait(last_sequence, std::chrono::milliseconds(100));
    if (!taken.frame) continue;
    last_sequence = taken.sequence;
    if (!d.started->load()) continue;
    Endpoint to;
    std::uint32_t size, delay;
    {
      std::lock_guard g(d.mutex);
      std::uint32_t port = d.register_value(reg::stream_port), address = d.register_value(reg::stream_destination);
      if (port == 0 || address == 0) continue;
      to = Endpoint{Ipv4{address}, static_cast<std::uint16_t>(port & 0xFFFF)};
      size = d.register_value(reg::stream_packet_size) & 0xFFFF;
      delay = d.register_value(kPacketDelay);
    }
    block_id = next_block_id(block_id);
    auto block = build_block(*taken.frame, block_id, size, std::move(spare));
    // Packets go out in batches up to the next sleep the pacing asks for.
    const sockaddr_in dest = to.sockaddr();
    Pacer pacer(delay);
    for (std::size_t from = 0, i = 0; i < block->count() && !d.stop->load();) {
      std::uint64_t sleep = 0;
      while (i < block->count() && i - from < kBatch && !(sleep = pacer.after_packet())) ++i;
      if (sleep) ++i;
      send_packets(d.stream.get(), *block, from, i, dest);
      from = i;
      if (sleep) std::this_thread::sleep_for(std::chrono::nanoseconds(sleep));
    }
    if (taken.frame->data.size() <= kKeptFrameBytes) {
      std::shared_ptr<const Block> dropped;
      {
        std::lock_guard g(d.mutex);
        if (d.history.size() >= kHistory) {
          dropped = std::move(d.history.front());
          d.history.pop_front();
        }
        d.history.push_back(block);
      }
      // The dropped block's buffers serve the next frame unless a resend still holds it.
      if (dropped && dropped.use_count() == 1) spare = std::const_pointer_cast<Block>(std::move(dropped));
    }
  }
}

void Device::resend(std::span<const std::uint8_t> p, Endpoint sender) {
  if (p.size() != 12) throw Error("invalid resend request");
  std::uint32_t scda = register_value(reg::stream_destination);
  bool allowed = controller ? controller->address == sender.address : false;
  if (!allowed && sender.address.value != scda) throw Error("invalid resend request");
  const std::uint16_t block_id = be16(&p[2]);
  const std::uint32_t first = be32(&p[4]);
  const std::uint32_t last = be32(&p[8]);
  auto it = std::find_if(history.begin(), history.end(), [&](const auto& b) { return b->id == block_id; });
  if (it != history.end()) {
    std::shared_ptr<const Block> block = *it;
    std::uint32_t sent = 0;
    for (std::uint64_t id = first; id <= last && id < block->count() && sent < kMaxResendPackets; ++id, ++sent) {
      Endpoint to{Ipv4{register_value(reg::stream_destination)}, static_cast<std::uint16_t>(register_value(reg::stream_port) & 0xFFFF)};
      send_to(stream.get(), block->packet(id), to);
    }
    return;
  }
  std::uint32_t port = register_value(reg::stream_port);
  if (port == 0) return;
  std::uint8_t unavailable[8];
  put_header(unavailable, 0x800C, block_id, 3, first);
  send_to(stream.get(), unavailable, Endpoint{Ipv4{scda}, static_cast<std::uint16_t>(port & 0xFFFF)});
}

void Device::fire_test_packet(std::uint32_t packet_size) {
  std::uint32_t port = register_value(reg::stream_port);
  if (port == 0) return;
  std::vector<std::uint8_t> zeros(packet_size > 28 ? packet_size - 28 : 0);
  send_to(stream.get(), zeros, Endpoint{Ipv4{register_value(reg::stream_destination)}, static_cast<std::uint16_t>(port & 0xFFFF)});
}

}  // namespace rudivedava::simulation::server::gige
