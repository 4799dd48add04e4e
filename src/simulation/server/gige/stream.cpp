// GVSP: the newest frame as one block of leader, payload and trailer
// packets, paced by the stream channel packet delay and kept for resends.

#include <thread>

#include "simulation/server/gige/device.hpp"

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

std::vector<std::uint8_t> header(std::uint16_t status, std::uint16_t block, std::uint8_t format, std::uint32_t packet,
                                 std::size_t data) {
  std::vector<std::uint8_t> p(8 + data);
  put16(&p[0], status);
  put16(&p[2], block);
  put32(&p[4], packet & 0xFFFFFF);
  p[4] = format;
  return p;
}

}  // namespace

std::shared_ptr<Block> build_block(const types::Frame& f, std::uint16_t block_id, std::uint32_t packet_size) {
  auto b = std::make_shared<Block>();
  b->id = block_id;
  const std::size_t chunk = packet_size > 37 ? packet_size - 36 : 1;
  const std::size_t pieces = (f.data.size() + chunk - 1) / chunk;
  b->packets.reserve(pieces + 2);

  auto leader = header(0, block_id, 1, 0, 36);
  put16(&leader[10], 0x0001);
  put64(&leader[12], f.timestamp_ns);
  put32(&leader[20], f.pixel_format);
  put32(&leader[24], f.width);
  put32(&leader[28], f.height);
  b->packets.push_back(std::move(leader));

  for (std::size_t i = 0; i < pieces; ++i) {
    std::size_t from = i * chunk;
    std::size_t n = std::min(chunk, f.data.size() - from);
    auto p = header(0, block_id, 3, static_cast<std::uint32_t>(i + 1), n);
    std::copy_n(f.data.begin() + static_cast<std::ptrdiff_t>(from), n, p.begin() + 8);
    b->packets.push_back(std::move(p));
  }

  auto trailer = header(0, block_id, 2, static_cast<std::uint32_t>(pieces + 1), 8);
  put16(&trailer[10], 0x0001);
  put32(&trailer[12], f.height);
  b->packets.push_back(std::move(trailer));
  return b;
}

void stream_loop(Device& d) {
  std::uint64_t last_sequence = 0;
  std::uint16_t block_id = 0;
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
    auto block = build_block(*taken.frame, block_id, size);
    Pacer pacer(delay);
    for (const auto& packet : block->packets) {
      if (d.stop->load()) break;
      send_to(d.stream.get(), packet, to);
      if (auto ns = pacer.after_packet()) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    }
    if (taken.frame->data.size() <= kKeptFrameBytes) {
      std::lock_guard g(d.mutex);
      if (d.history.size() >= kHistory) d.history.pop_front();
      d.history.push_back(std::move(block));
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
    for (std::uint64_t id = first; id <= last && id < block->packets.size() && sent < kMaxResendPackets; ++id, ++sent) {
      Endpoint to{Ipv4{register_value(reg::stream_destination)}, static_cast<std::uint16_t>(register_value(reg::stream_port) & 0xFFFF)};
      send_to(stream.get(), block->packets[id], to);
    }
    return;
  }
  std::uint32_t port = register_value(reg::stream_port);
  if (port == 0) return;
  auto unavailable = header(0x800C, block_id, 3, first, 0);
  send_to(stream.get(), unavailable, Endpoint{Ipv4{scda}, static_cast<std::uint16_t>(port & 0xFFFF)});
}

void Device::fire_test_packet(std::uint32_t packet_size) {
  std::uint32_t port = register_value(reg::stream_port);
  if (port == 0) return;
  std::vector<std::uint8_t> zeros(packet_size > 28 ? packet_size - 28 : 0);
  send_to(stream.get(), zeros, Endpoint{Ipv4{register_value(reg::stream_destination)}, static_cast<std::uint16_t>(port & 0xFFFF)});
}

}  // namespace rudivedava::simulation::server::gige
