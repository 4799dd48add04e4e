/*
 * Sends GVCP commands over a connected UDP socket and turns the answers into values or typed
 * errors. Register and memory calls build a payload and go through transact, which handles request
 * numbers, repeats, deadlines and the camera's requests for more time. Memory transfers are cut
 * into blocks of at most 512 bytes, each its own transaction, so a failure can leave a long write
 * partly done. Nothing here locks: a Control serves one caller at a time, and its keep_alive hook
 * may run a nested command before the one asked for.
 */
#include "transport/gige/gvcp.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/socket.h>

#include <fmt/format.h>

#include "network/network.hpp"
#include "transport/gige/wire.hpp"
#include "sys/fd.hpp"

namespace rudivedava::transport::gige {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

std::string gvcp_status_name(std::uint16_t status) {
  switch (status) {
    case 0x8001: return "command not implemented";
    case 0x8002: return "invalid parameter";
    case 0x8003: return "invalid address/access";
    case 0x8004: return "write protected";
    case 0x8005: return "unaligned address";
    case 0x8006: return "access denied (another controller may own the camera)";
    case 0x8007: return "camera busy";
    case 0x800C: return "packet unavailable";
    case 0x800D: return "data overrun";
    default: return "camera rejected command";
  }
}

// The status travels inside the Error, so write_memory can tell an unimplemented command from
// other refusals without reading the text.
Error gvcp_status_error(std::uint16_t status) {
  return Error(GvcpStatus{status}, fmt::format("GVCP status 0x{:04x}: {}", status, gvcp_status_name(status)));
}

std::string GvcpStatus::debug() const { return fmt::format("GvcpStatus(0x{:04x})", status); }

Error gvcp_timeout_error(std::uint16_t command, nanoseconds waited) {
  return Error(GvcpTimeout{command, waited},
               fmt::format("GVCP command 0x{:04x} timed out after {} (three attempts); check camera address, "
                           "network and firewall",
                           command, format_duration(waited)));
}

std::string GvcpTimeout::debug() const {
  return fmt::format("GvcpTimeout {{ command: 0x{:04x}, waited: {} }}", command, format_duration(waited));
}

std::optional<std::uint16_t> gvcp_timeout_command(const Error& e) {
  auto t = e.find<GvcpTimeout>();
  return t ? std::optional<std::uint16_t>(t->command) : std::nullopt;
}

std::vector<std::uint8_t> gvcp_request(std::uint8_t flags, std::uint16_t command, std::uint16_t request_id,
                                       std::span<const std::uint8_t> payload) {
  namespace gvcp = wire::gvcp;
  // The length field has 16 bits; the largest payload built here is 516 bytes, a 4-byte address
  // and a 512-byte block.
  std::vector<std::uint8_t> d(gvcp::kHeaderSize + payload.size());
  d[0] = gvcp::kKey;
  d[gvcp::kFlags] = flags;
  put16(&d[gvcp::kCommand], command);
  put16(&d[gvcp::kLength], static_cast<std::uint16_t>(payload.size()));
  put16(&d[gvcp::kRequestId], request_id);
  std::copy(payload.begin(), payload.end(), d.begin() + gvcp::kHeaderSize);
  return d;
}

nanoseconds Control::clamp_timeout(nanoseconds t) {
  return std::clamp<nanoseconds>(t, std::chrono::milliseconds(1), std::chrono::seconds(30));
}

Control Control::connect(Ipv4 camera, nanoseconds timeout) {
  Control c;
  c.socket = Fd(udp_socket());
  if (!c.socket) throw Error::os(errno, "opening GVCP socket");
  // Port 0 lets the system choose a free local port.
  if (int err = bind_to(c.socket.get(), Endpoint{Ipv4{0}, 0})) throw Error::os(err, "opening GVCP socket");
  sockaddr_in sa = Endpoint{camera, kGvcpPort}.sockaddr();
  // Connecting a UDP socket sends nothing. It fixes the peer, so datagrams from other senders are
  // filtered out, and it picks the local address that open later reads back.
  if (sys::restart_interrupted([&] { return ::connect(c.socket.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa); }) != 0) {
    // Saved first, because closing the socket may change errno.
    int err = errno;
    c.socket.reset();
    throw Error::os(err, "routing GVCP socket to camera");
  }
  c.timeout = clamp_timeout(timeout);
  return c;
}

// Waits longer than the camera's pending time-out, so a slow answer is not met with a needless
// repeat. A pending time-out of 100 ms gives 200 ms and 500 ms gives 600 ms; a third of the
// timeout wins when it is longer.
nanoseconds Control::attempt_wait() const {
  nanoseconds p = pending_timeout;
  nanoseconds x = p <= std::chrono::milliseconds(100) ? 2 * p : p + std::chrono::milliseconds(100);
  return std::max({x, timeout / 3, nanoseconds(std::chrono::milliseconds(1))});
}

// Leaves room for three full attempts: a timeout of 1000 ms with a 600 ms wait gives 1800 ms.
nanoseconds Control::budget() const { return std::max(timeout, 3 * attempt_wait()); }

namespace {

// err is passed in by value since the lookups here may overwrite errno. pv points into peer, which
// therefore has to live until the hint has been made.
Error with_hint(int err, const char* context, int fd) {
  std::optional<std::string> peer;
  if (auto p = peer_endpoint(fd)) peer = p->address.text();
  std::optional<std::string_view> pv;
  if (peer) pv = *peer;
  if (auto hint = network::local_network_hint(err, pv)) {
    return Error::os(err, fmt::format("{}; {}", context, *hint));
  }
  return Error::os(err, context);
}

}  // namespace

std::vector<std::uint8_t> Control::transact(std::uint16_t command, std::span<const std::uint8_t> payload) {
  // Runs before this command takes its number, so a heartbeat read finishes completely first and
  // the two never wait on the socket together.
  if (keep_alive) keep_alive(*this);
  std::uint16_t id = next_request_id;
  // Numbers run from 1 to 0xFFFF and skip 0 when they wrap.
  next_request_id = next_request_id == 0xFFFF ? 1 : static_cast<std::uint16_t>(next_request_id + 1);
  auto datagram = gvcp_request(wire::gvcp::kAcknowledgeFlag, command, id, payload);

  nanoseconds w = attempt_wait();
  nanoseconds t = budget();
  auto t0 = Clock::now();
  auto s = t0 + t;
  // Three deadlines are at work: r ends the current attempt, s the whole command, and e is the
  // furthest that pending answers can push both. Without a pending limit e equals s, so they gain
  // no time beyond the budget.
  auto e = pending_limit ? t0 + std::max(t, *pending_limit) : s;
  std::array<std::uint8_t, 2048> buf;

  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Clock::now() >= s) break;
    // Repeats send the same datagram with the same number, so a late answer to an earlier attempt
    // still completes the command.
    if (sys::restart_interrupted([&] { return ::send(socket.get(), datagram.data(), datagram.size(), 0); }) < 0) {
      throw with_hint(errno, "sending GVCP command", socket.get());
    }
    auto r = std::min(Clock::now() + w, s);
    for (;;) {
      auto now = Clock::now();
      if (now >= r) break;
      // Set anew in each round, because ignored datagrams use up part of the attempt.
      if (int err = set_receive_timeout(socket.get(), r - now)) throw Error::os(err);
      ssize_t n = sys::restart_interrupted([&] { return ::recv(socket.get(), buf.data(), buf.size(), 0); });
      if (n < 0) {
        // Silence ends only this attempt; other socket errors end the command.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) break;
        throw with_hint(errno, "receiving GVCP acknowledgement", socket.get());
      }
      namespace gvcp = wire::gvcp;
      auto size = static_cast<std::size_t>(n);
      if (size < gvcp::kHeaderSize) continue;
      // Leftover answers to earlier commands are passed over. From here on the number matches, so
      // a wrong length is an error and not a stray.
      if (be16(&buf[gvcp::kRequestId]) != id) continue;
      if (std::size_t{be16(&buf[gvcp::kLength])} + gvcp::kHeaderSize != size) {
        throw Error("GVCP acknowledgement length mismatch");
      }
      std::uint16_t answer = be16(&buf[gvcp::kAnswer]);
      // An acknowledgement carries the command's code plus one.
      if (answer != command + 1 && answer != cmd::pending_ack) continue;
      if (std::uint16_t status = be16(&buf[gvcp::kStatus])) throw gvcp_status_error(status);
      if (answer == cmd::pending_ack) {
        if (size != gvcp::kPendingSize) throw Error("invalid pending acknowledgement");
        auto wait_ms = std::chrono::milliseconds(be16(&buf[gvcp::kPendingMs]));
        // The camera asked for more time. With w at 400 ms, a budget of 1200 ms and a limit of
        // 2000 ms, a request for 1000 ms arriving at 100 ms moves r to 1500 ms, and s follows so
        // that the loop does not end early.
        r = std::min(Clock::now() + wait_ms + w, e);
        s = std::max(s, r);
        continue;
      }
      return std::vector<std::uint8_t>(buf.begin() + gvcp::kHeaderSize, buf.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
  throw gvcp_timeout_error(command, Clock::now() - t0);
}

std::uint32_t Control::read_register(std::uint32_t address) {
  if (address % 4) throw Error("unaligned GVCP register address");
  std::uint8_t p[4];
  put32(p, address);
  auto ack = transact(cmd::readreg, p);
  if (ack.size() != 4) throw Error("invalid register read acknowledgement");
  return be32(ack.data());
}

void Control::write_register(std::uint32_t address, std::uint32_t value) {
  if (address % 4) throw Error("unaligned GVCP register address");
  std::uint8_t p[8];
  put32(p, address);
  put32(p + 4, value);
  auto ack = transact(cmd::writereg, p);
  if (ack.size() != 4) throw Error("invalid register write acknowledgement");
  // The answer must be the big-endian number 1, for the one register written.
  if (ack[0] != 0 || ack[1] != 0 || ack[2] != 0 || ack[3] != 1) {
    throw Error("camera did not acknowledge the register write");
  }
}

std::vector<std::uint8_t> Control::read_memory(std::uint32_t address, std::size_t length) {
  if (address % 4 || length % 4) throw Error("unaligned GVCP memory read");
  std::vector<std::uint8_t> out;
  // Some devices take single words through register commands; the value is laid out big-endian,
  // matching what write_words does for them.
  if (length == 4 && word_by_register) {
    std::uint32_t v = read_register(address);
    out.resize(4);
    put32(out.data(), v);
    return out;
  }
  if (length == 0) return out;
  out.reserve(length);
  for (std::size_t k = 0; out.size() < length; ++k) {
    auto chunk = static_cast<std::uint32_t>(address + 512u * k);
    // The sum is cut to 32 bits, so a block past the end of the address space shows up as an
    // address below the start.
    if (chunk < address) throw Error("GVCP address overflow");
    // A length of 1200 is read as 512, 512 and 176 bytes.
    auto count = static_cast<std::uint16_t>(std::min<std::size_t>(512, length - out.size()));
    std::uint8_t p[8];
    put32(p, chunk);
    put16(p + 4, 0);
    put16(p + 6, count);
    auto ack = transact(cmd::readmem, p);
    // The data follows a 4-byte echo of the address, which is compared next so that another
    // block's data is not taken for this one.
    if (ack.size() != std::size_t{count} + 4) throw Error("invalid memory read acknowledgement length");
    if (be32(ack.data()) != chunk) throw Error("memory read acknowledged the wrong address");
    out.insert(out.end(), ack.begin() + 4, ack.end());
  }
  return out;
}

void Control::write_words(std::uint32_t address, std::span<const std::uint8_t> chunk) {
  // Register values travel as numbers, so on a little-endian device the bytes must be assembled in
  // reverse to land in memory in the given order. Bytes 01 02 03 04 become 0x04030201 there and
  // 0x01020304 otherwise.
  bool lsb_first = !word_by_register && little_endian;
  for (std::size_t j = 0; j < chunk.size(); j += 4) {
    const std::uint8_t* g = chunk.data() + j;
    std::uint32_t v = lsb_first ? (std::uint32_t{g[3]} << 24) | (std::uint32_t{g[2]} << 16) |
                                      (std::uint32_t{g[1]} << 8) | g[0]
                                : be32(g);
    write_register(static_cast<std::uint32_t>(address + j), v);
  }
}

void Control::write_memory(std::uint32_t address, std::span<const std::uint8_t> data) {
  if (address % 4 || data.size() % 4) throw Error("unaligned GVCP memory write");
  for (std::size_t k = 0, off = 0; off < data.size(); ++k, off += 512) {
    auto chunk_addr = static_cast<std::uint32_t>(address + 512u * k);
    if (chunk_addr < address) throw Error("GVCP address overflow");
    auto chunk = data.subspan(off, std::min<std::size_t>(512, data.size() - off));
    if (!writemem || (data.size() - off == 4 && word_by_register)) {
      write_words(chunk_addr, chunk);
      continue;
    }
    std::vector<std::uint8_t> p(4 + chunk.size());
    put32(p.data(), chunk_addr);
    std::copy(chunk.begin(), chunk.end(), p.begin() + 4);
    try {
      auto ack = transact(cmd::writemem, p);
      if (ack.size() < 4) throw Error("invalid memory write acknowledgement");
    } catch (const Error& e) {
      auto s = e.find<GvcpStatus>();
      // Only "not implemented" leads to the word-by-word path, which sends the whole block again;
      // a refusal such as write protection goes to the caller.
      if (!s || s->status != 0x8001) throw;
      write_words(chunk_addr, chunk);
    }
  }
}

// Each step is tried even if the one before failed, and nothing may escape a noexcept function.
// The privilege goes last, because the other two writes rely on still holding it.
void Control::release(std::uint32_t heartbeat_timeout_ms) noexcept {
  auto attempt = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  if (saved_gvcp_configuration) {
    std::uint32_t v = *saved_gvcp_configuration;
    saved_gvcp_configuration.reset();
    attempt([&] { write_register(reg::gvcp_configuration, v); });
  }
  attempt([&] { write_register(reg::heartbeat_timeout, heartbeat_timeout_ms); });
  attempt([&] { write_register(reg::ccp, 0); });
}

}  // namespace rudivedava::transport::gige
