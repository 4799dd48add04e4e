/*
 * Plays a GigE Vision camera over UDP sockets so that client code can be tested against it. A
 * background thread receives control requests, records them and replies, either by the default
 * rules or as a test's script decides. Registers and device memory share one byte map, and the
 * stream destination and packet size are read back from it, so nothing is streamed by default
 * until a client has written a port. Frames go out on the calling thread and stay in a history
 * that resend requests draw on. mutex_ guards the memory, script, request log, history and
 * capture, and is not held while datagrams are sent.
 */
#include "fake_camera.hpp"

#include <algorithm>
#include "transport/gige/gvcp.hpp"
#include "transport/gige/wire.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace rdv_test {

using namespace rudivedava::transport::gige;

// A payload shorter than four bytes yields 0, which looks the same as a request for address 0.
std::uint32_t Request::address() const { return payload.size() >= 4 ? be32(payload.data()) : 0; }

namespace {
Fd bound(Endpoint ep, bool shared = false) {
  Fd fd(udp_socket());
  int one = 1;
  // The option only has an effect on binding if it is set before bind_to, hence its place here.
  if (shared) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (!fd || bind_to(fd.get(), ep) != 0) throw std::runtime_error("fake camera cannot bind " + ep.address.text());
  return fd;
}
}  // namespace

namespace {
// Unique per process and index, so that tests running side by side never
// share a camera address.
Ipv4 loopback_for(int index) {
  auto pid = static_cast<std::uint32_t>(::getpid());
  std::uint32_t host = ((pid & 0xFFFFF) << 4) | (static_cast<std::uint32_t>(index) & 0xF);
  if ((host >> 8) == 0) host |= 0x800000;  // keep clear of 127.0.0.x
  return Ipv4{(127u << 24) | host};
}
}  // namespace

FakeCamera::FakeCamera(int index) : FakeCamera(loopback_for(index), false) {}

FakeCamera::FakeCamera(Ipv4 address, bool bind_any) {
  address_ = address;
  // With bind_any the socket listens on the wildcard address, while address_ still names the
  // camera in the capture and in its identity block.
  control_ = bound(Endpoint{bind_any ? Ipv4{0} : address_, kGvcpPort}, bind_any);
  // Port 0 lets the system pick a free port; stream_source() reads the choice back, so register
  // 0x0D1C can only be filled after this bind.
  stream_ = bound(Endpoint{address_, 0});
  int sz = 8 << 20;
  ::setsockopt(stream_.get(), SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
  set_register(0x0004, 0x80000000u);               // big-endian device
  set_register(0x0934, 0x00000006u);               // WRITEMEM, PACKETRESEND
  set_register(0x0938, 3000);                      // heartbeat time-out
  set_register(0x093C, 0);
  set_register(0x0940, 1000000000u);               // 1 GHz ticks
  set_register(0x092C, 0x80000000u);               // source port register present
  set_register(0x0D1C, stream_source().port);
  set_register(0x0D04, 576);
  // Started last, because run() uses the control socket and the registers at once.
  thread_ = std::thread([this] { run(); });
}

// Both loops test stop_ on each turn, and run() waits at most 20 ms in poll, so the joins end soon
// unless a script or a reply delay is still in progress. Joining here keeps the threads from
// outliving the members they use.
FakeCamera::~FakeCamera() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (streamer_.joinable()) streamer_.join();
}

// Call this at most once per camera: assigning to a std::thread that is still joinable terminates
// the program. The size and destination are read again on each turn, so a client can redirect the
// stream, or pause it by writing port 0.
void FakeCamera::keep_streaming() {
  streamer_ = std::thread([this] {
    for (std::uint32_t n = 0; !stop_; ++n) {
      std::uint32_t size = get_register(0x0D04) & 0xFFFF;
      // 36 is 28 bytes of IP and UDP headers plus the 8-byte stream header written below, so at
      // least one data byte remains.
      if (auto to = destination(); to && size > 36) {
        std::vector<std::uint8_t> d(size - 28, 0x33);
        put16(&d[0], 0);
        // Each block takes 100 packets, and the block id runs from 1 to 65535 without ever being
        // 0. For n = 250 this gives block 3 and, below, packet id 51.
        put16(&d[2], static_cast<std::uint16_t>(n / 100 % 65535 + 1));  // block
        d[4] = 3;                                                         // payload
        d[5] = 0;
        put16(&d[6], static_cast<std::uint16_t>(n % 100 + 1));            // packet id
        send_to(stream_.get(), d, *to);  // kept out of the capture
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

Endpoint FakeCamera::stream_source() const { return *local_endpoint(stream_.get()); }

// Registers have no store of their own: the value is laid out big-endian in memory_, so memory
// reads and register reads see the same bytes.
void FakeCamera::set_register(std::uint32_t address, std::uint32_t value) {
  std::uint8_t b[4];
  put32(b, value);
  set_memory(address, std::vector<std::uint8_t>(b, b + 4));
}

std::uint32_t FakeCamera::get_register(std::uint32_t address) { return be32(memory(address, 4).data()); }

void FakeCamera::set_memory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  // Held for the whole copy, so a reader never sees a register half written.
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); ++i) memory_[address + static_cast<std::uint32_t>(i)] = bytes[i];
}

// Addresses that were never written read as zero, which also makes an unset register read as 0.
std::vector<std::uint8_t> FakeCamera::memory(std::uint32_t address, std::size_t length) {
  std::lock_guard lock(mutex_);
  std::vector<std::uint8_t> out(length, 0);
  for (std::size_t i = 0; i < length; ++i) {
    auto it = memory_.find(address + static_cast<std::uint32_t>(i));
    if (it != memory_.end()) out[i] = it->second;
  }
  return out;
}

// Replaces the whole block at 0 to 247, so registers set there earlier are zeroed; 0x0004 is
// written again afterwards for that reason. Texts longer than their fields are cut, shorter ones
// are padded with zeros.
void FakeCamera::set_identity(std::uint64_t mac, const std::string& vendor, const std::string& model,
                              const std::string& serial) {
  std::vector<std::uint8_t> block(248, 0);
  // The upper 16 of the 48 address bits go first: 0x001122334455 is stored as 0x0011 here and
  // 0x22334455 in the next word.
  put16(&block[10], static_cast<std::uint16_t>(mac >> 32));
  put32(&block[12], static_cast<std::uint32_t>(mac));
  put32(&block[36], address_.value);
  std::memcpy(&block[72], vendor.data(), std::min<std::size_t>(vendor.size(), 32));
  std::memcpy(&block[104], model.data(), std::min<std::size_t>(model.size(), 32));
  std::memcpy(&block[216], serial.data(), std::min<std::size_t>(serial.size(), 16));
  set_memory(0, block);
  set_register(0x0004, 0x80000000u);
}

void FakeCamera::set_url(std::uint32_t url_register, const std::string& text) {
  std::vector<std::uint8_t> b(512, 0);
  // Copying at most 511 of 512 bytes keeps a terminating zero, and writing the full block wipes
  // what a longer earlier text left behind.
  std::memcpy(b.data(), text.data(), std::min<std::size_t>(text.size(), 511));
  set_memory(url_register, b);
}

void FakeCamera::script(std::function<Reply(const Request&)> f) {
  std::lock_guard lock(mutex_);
  script_ = std::move(f);
}

// Returns a copy, so a test can walk through it while the camera thread keeps adding requests.
std::vector<Request> FakeCamera::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeCamera::count(std::uint16_t command) {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& r : requests_) n += r.command == command;
  return n;
}

void FakeCamera::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

// The caller must hold mutex_; this method doesn't lock, since run() calls it with the lock
// already taken.
void FakeCamera::record(Endpoint from, Endpoint to, const std::uint8_t* d, std::size_t n) {
  capture_.push_back(Captured{from, to, std::vector<std::uint8_t>(d, d + n)});
}

void FakeCamera::send_control(const std::vector<std::uint8_t>& d, Endpoint to) {
  send_to(control_.get(), d, to);
  std::lock_guard lock(mutex_);
  record(Endpoint{address_, kGvcpPort}, to, d.data(), d.size());
}

std::optional<Endpoint> FakeCamera::destination() {
  std::uint32_t port = get_register(0x0D00) & 0xFFFF;
  // Port 0 means that no stream channel is open.
  if (!port) return std::nullopt;
  return Endpoint{Ipv4{get_register(0x0D18)}, static_cast<std::uint16_t>(port)};
}

void FakeCamera::run() {
  std::vector<std::uint8_t> buf(65536);
  while (!stop_) {
    // Checked before the wait, so it also fires when no requests arrive. Either of the two low
    // privilege bits counts as having a controller.
    if (heartbeat_watchdog && (get_register(0x0A00) & 3) &&
        std::chrono::steady_clock::now() - last_heartbeat_ > std::chrono::milliseconds(get_register(0x0938))) {
      set_register(0x0A00, 0);
      ++controller_drops;
    }
    pollfd p{control_.get(), POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(control_.get(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Drops datagrams too short for the 8-byte header, and also the -1 of a failed receive.
    if (n < 8) continue;
    Request r;
    r.flags = buf[1];
    r.command = be16(&buf[2]);
    r.id = be16(&buf[6]);
    r.payload.assign(buf.begin() + 8, buf.begin() + n);
    r.from = Endpoint::from(from);
    if ((r.command == 0x0080 || r.command == 0x0082) && r.address() == 0x0A00) {
      last_heartbeat_ = std::chrono::steady_clock::now();
    }
    std::function<Reply(const Request&)> script;
    {
      // Logged before handle() replies, so a client that has its answer can already find the
      // request in requests().
      std::lock_guard lock(mutex_);
      record(r.from, Endpoint{address_, kGvcpPort}, buf.data(), static_cast<std::size_t>(n));
      requests_.push_back(r);
      script = script_;
    }
    handle(r);
    (void)script;
  }
}

// Carries out the request as well as building its acknowledge. Writes happen only with status 0,
// so a dropped request or an error status leaves the registers as they were. The acknowledge id is
// the command plus one, and an error reply is a bare 8-byte header.
std::vector<std::uint8_t> FakeCamera::answer(const Request& r, std::uint16_t status_code) {
  std::vector<std::uint8_t> payload;
  auto word = [&payload](std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    payload.insert(payload.end(), b, b + 4);
  };
  if (status_code == 0) {
    switch (r.command) {
      case 0x0002: payload = memory(0, 248); break;
      case 0x0080: word(get_register(r.address())); break;
      case 0x0082: {
        std::uint32_t a = r.address(), v = be32(&r.payload[4]);
        // Adopts the requested size only up to the limit, rounded down. With a limit of 9000 and a
        // step of 4, 0x800005DD asks for 1501 and stores 0x000005DC, that is 1500; the top bit is
        // a trigger and is not kept. packet_round must not be 0.
        if (a == 0x0D04) {
          std::uint32_t size = std::min(v & 0xFFFF, max_packet_size.load());
          size -= size % packet_round.load();
          set_register(a, (v & 0x60000000u) | size);
          if ((v & 0x80000000u) && send_test_packets && test_packets_left.load() != 0) {
            if (test_packets_left.load() > 0) --test_packets_left;
            if (auto to = destination(); to && size > 28) {
              // Leaves out the 28 header bytes so that the IP packet has exactly the adopted size:
              // 1500 gives 1472 bytes here. It is sent before the write is acknowledged.
              std::vector<std::uint8_t> test(size - 28, 0x5A);
              send_to(stream_.get(), test, *to);  // not GVSP: kept out of the capture
            }
          }
        } else {
          set_register(a, v);
        }
        word(1);
        break;
      }
      case 0x0084: {
        std::uint16_t count = be16(&r.payload[6]);
        // The reply repeats the address ahead of the data.
        word(r.address());
        auto m = memory(r.address(), count);
        payload.insert(payload.end(), m.begin(), m.end());
        break;
      }
      case 0x0086: {
        set_memory(r.address(), std::vector<std::uint8_t>(r.payload.begin() + 4, r.payload.end()));
        word(static_cast<std::uint32_t>(r.payload.size() - 4));
        break;
      }
      default: break;
    }
  }
  std::vector<std::uint8_t> d(8 + payload.size());
  put16(&d[0], status_code);
  put16(&d[2], static_cast<std::uint16_t>(r.command + 1));
  put16(&d[4], static_cast<std::uint16_t>(payload.size()));
  put16(&d[6], r.id);
  std::copy(payload.begin(), payload.end(), d.begin() + 8);
  return d;
}

void FakeCamera::handle(const Request& r) {
  // Resend requests never reach the script and get no acknowledge; the answer is the stream
  // packets themselves.
  if (r.command == 0x0040) {
    if (!answer_resends || r.payload.size() < 12) return;
    // Flag 0x10 marks a 64-bit block id placed after the packet range; otherwise the id is the
    // 16-bit field near the start.
    std::uint64_t block = r.flags & 0x10 ? be64(&r.payload[12]) : be16(&r.payload[2]);
    std::uint32_t first = be32(&r.payload[4]), last = be32(&r.payload[8]);
    // Matches are copied under the lock and sent after it is released, because send_stream() locks
    // mutex_ itself and would deadlock. The copies also keep the resent status out of the history.
    std::vector<std::vector<std::uint8_t>> again;
    {
      std::lock_guard lock(mutex_);
      for (const auto& s : history_) {
        if (s.block == block && s.id >= first && s.id <= last) again.push_back(s.datagram);
      }
    }
    for (auto& d : again) {
      put16(&d[wire::gvsp::kStatus], wire::gvsp::kResent);
      send_stream(d);
    }
    return;
  }
  Reply reply;
  {
    // The script is called without the lock, so it may use the camera's own methods. With no
    // script set, the default Reply gives a plain answer without delay.
    std::function<Reply(const Request&)> script;
    {
      std::lock_guard lock(mutex_);
      script = script_;
    }
    if (script) reply = script(r);
  }
  switch (reply.kind) {
    case Reply::drop: return;
    case Reply::raw:
      for (const auto& d : reply.raw_datagrams) send_control(d, r.from);
      return;
    case Reply::status: send_control(answer(r, reply.status_code), r.from); return;
    case Reply::pending_then_answer: {
      std::vector<std::uint8_t> p(12, 0);
      put16(&p[0], reply.pending_status);
      put16(&p[2], 0x0089);
      put16(&p[4], 4);
      put16(&p[6], r.id);
      put16(&p[10], reply.pending_ms);
      send_control(p, r.from);
      // A pending acknowledge with an error status ends the exchange; no final answer follows.
      if (reply.pending_status) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(reply.answer_delay_ms));
      // Built after the sleep, so a delayed write takes effect only now.
      send_control(answer(r, 0), r.from);
      return;
    }
    case Reply::answer:
      if (reply.answer_delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(reply.answer_delay_ms));
      send_control(answer(r, 0), r.from);
      return;
  }
}

// The index of each datagram equals its packet id: 0 for the leader, 1 to n for data, n + 1 for
// the trailer. send_frame() depends on this.
std::vector<std::vector<std::uint8_t>> FakeCamera::frame_packets(const FrameSpec& s) {
  namespace gvsp = wire::gvsp;
  std::uint32_t header = static_cast<std::uint32_t>(s.extended ? gvsp::kExtendedHeaderSize : gvsp::kHeaderSize);
  // packet_size must exceed the combined headers, since the subtraction is unsigned.
  std::uint32_t per = s.packet_size - wire::kIpUdpHeaders - header;
  auto packet = [&](std::uint8_t format, std::uint32_t id, const std::uint8_t* data, std::size_t n) {
    std::vector<std::uint8_t> d(header + n, 0);
    if (s.extended) {
      d[gvsp::kFormat] = static_cast<std::uint8_t>(gvsp::kExtendedIdFlag | format);
      put64(&d[gvsp::kBlockId64], s.block_id);
      put32(&d[gvsp::kPacketId32], id);
    } else {
      put16(&d[gvsp::kBlockId16], static_cast<std::uint16_t>(s.block_id));
      d[gvsp::kFormat] = format;
      d[gvsp::kPacketId24] = static_cast<std::uint8_t>(id >> 16);
      d[gvsp::kPacketId24 + 1] = static_cast<std::uint8_t>(id >> 8);
      d[gvsp::kPacketId24 + 2] = static_cast<std::uint8_t>(id);
    }
    if (n) std::memcpy(d.data() + header, data, n);
    return d;
  };
  std::vector<std::vector<std::uint8_t>> out;
  std::uint8_t leader[gvsp::kLeaderSize] = {};
  put16(leader + gvsp::kLeaderPayloadType, gvsp::kImage);
  put64(leader + gvsp::kLeaderTimestamp, s.timestamp);
  put32(leader + gvsp::kLeaderPixelFormat, s.pixel_format);
  put32(leader + gvsp::kLeaderWidth, s.width);
  put32(leader + gvsp::kLeaderHeight, s.height);
  out.push_back(packet(gvsp::kLeader, 0, leader, sizeof leader));
  // Rounds up. If per is 540, 1000 data bytes make two packets, of 540 and 460 bytes. Empty data
  // gives none, and the trailer then has id 1.
  std::uint32_t n = static_cast<std::uint32_t>((s.data.size() + per - 1) / per);
  for (std::uint32_t i = 1; i <= n; ++i) {
    std::size_t off = std::size_t{i - 1} * per;
    out.push_back(packet(gvsp::kPayload, i, s.data.data() + off, std::min<std::size_t>(per, s.data.size() - off)));
  }
  std::uint8_t trailer[gvsp::kTrailerSize] = {};
  put16(trailer + gvsp::kTrailerPayloadType, gvsp::kImage);
  put32(trailer + gvsp::kTrailerHeight, s.trailer_height.value_or(s.height));
  out.push_back(packet(gvsp::kTrailer, n + 1, trailer, sizeof trailer));
  return out;
}

void FakeCamera::send_frame(const FrameSpec& shape) {
  auto packets = frame_packets(shape);
  {
    // All packets, including those about to be dropped, are stored before the first is sent, so a
    // resend request can be met even while the frame is going out.
    std::lock_guard lock(mutex_);
    for (std::uint32_t id = 0; id < packets.size(); ++id) history_.push_back(Sent{shape.block_id, id, packets[id]});
    if (history_.size() > 200000) history_.erase(history_.begin(), history_.begin() + 100000);
  }
  std::vector<std::uint32_t> order;
  std::uint32_t last = static_cast<std::uint32_t>(packets.size() - 1);
  order.push_back(0);
  std::vector<std::uint32_t> data_ids;
  for (std::uint32_t i = 1; i < last; ++i) data_ids.push_back(i);
  if (shape.reverse_payload) std::reverse(data_ids.begin(), data_ids.end());
  // Puts the trailer just ahead of the final data packet. With data ids 1 to 3 and trailer 4 the
  // order is 0, 1, 2, 4, 3, or 0, 3, 2, 4, 1 when reversed as well.
  if (shape.trailer_first && !data_ids.empty()) {
    order.insert(order.end(), data_ids.begin(), data_ids.end() - 1);
    order.push_back(last);
    order.push_back(data_ids.back());
  } else {
    order.insert(order.end(), data_ids.begin(), data_ids.end());
    order.push_back(last);
  }
  for (std::uint32_t id : order) {
    // Dropping wins over duplicating when an id is in both sets.
    if (shape.drop_ids.contains(id)) continue;
    send_stream(packets[id]);
    if (shape.duplicate_ids.contains(id)) send_stream(packets[id]);
  }
}

void FakeCamera::send_stream(const std::vector<std::uint8_t>& datagram) {
  // Without a destination the datagram is neither sent nor captured.
  if (auto to = destination()) send_stream_to(datagram, *to);
}

void FakeCamera::send_stream_to(const std::vector<std::uint8_t>& datagram, Endpoint to) {
  send_to(stream_.get(), datagram, to);
  std::lock_guard lock(mutex_);
  record(stream_source(), to, datagram.data(), datagram.size());
}

void FakeCamera::write_pcap(const std::string& path) {
  std::lock_guard lock(mutex_);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  // Written in the host's byte order, which readers detect from the magic number. On a
  // little-endian host the second word reads as major version 2, minor 4.
  std::uint32_t global[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 228};
  std::fwrite(global, sizeof global, 1, f);
  std::uint32_t t = 0;
  for (const auto& c : capture_) {
    // The capture holds only UDP payloads, so a 20-byte IPv4 header and an 8-byte UDP header are
    // rebuilt in front of each.
    std::vector<std::uint8_t> ip(28 + c.data.size(), 0);
    ip[0] = 0x45;
    put16(&ip[2], static_cast<std::uint16_t>(ip.size()));
    ip[8] = 64;
    ip[9] = 17;
    put32(&ip[12], c.from.address.value);
    put32(&ip[16], c.to.address.value);
    // The checksum field must still be zero and the other header fields filled in at this point.
    // Carries are folded back: 0x2A3F1 becomes 0xA3F3, stored inverted as 0x5C0C. The UDP checksum
    // stays 0, which in IPv4 means unused.
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += be16(&ip[static_cast<std::size_t>(i)]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    put16(&ip[10], static_cast<std::uint16_t>(~sum));
    put16(&ip[20], c.from.port);
    put16(&ip[22], c.to.port);
    put16(&ip[24], static_cast<std::uint16_t>(8 + c.data.size()));
    std::memcpy(&ip[28], c.data.data(), c.data.size());
    // Timestamps are a counter, one second per datagram, so the file shows the order of recording
    // and not real timing.
    ++t;
    std::uint32_t rec[4] = {t, 0, static_cast<std::uint32_t>(ip.size()), static_cast<std::uint32_t>(ip.size())};
    std::fwrite(rec, sizeof rec, 1, f);
    std::fwrite(ip.data(), ip.size(), 1, f);
  }
  std::fclose(f);
}

}  // namespace rdv_test
