// The device address space and the GVCP commands of the virtual GigE
// Vision device. Every bound on an address plus a length is computed in 64
// bits, so that no request near 0xFFFFFFFF wraps into a valid range.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "simulation/server/gige/device.hpp"
#include "runtime/identity.hpp"
#include "transport/gige/discovery.hpp"

namespace rudivedava::simulation::server::gige {

using transport::gige::be16;
using transport::gige::be32;
using transport::gige::GvcpStatus;
using transport::gige::put16;
using transport::gige::put32;

// Attaches the GVCP status as the error's typed cause, so that status_of() can put that same code
// into the acknowledge.
Error status_error(std::uint16_t status, std::string message) { return Error(GvcpStatus{status}, std::move(message)); }

// Only the front link of the error chain is examined. Any exception without a GvcpStatus there,
// including one that is not an Error, is answered as 0x8002.
std::uint16_t status_of(const std::exception& e) {
  const auto* error = dynamic_cast<const Error*>(&e);
  auto s = error ? error->chain().front().as<GvcpStatus>() : std::nullopt;
  return s ? s->status : 0x8002;
}

namespace {

// Cuts the text at `field` bytes and writes no terminator. The callers pass one byte less than the
// space up to the next field and start from a zeroed block, so even a cut string still ends in a
// zero byte.
void put_text(std::uint8_t* at, std::size_t field, std::string_view text) {
  std::memcpy(at, text.data(), std::min(text.size(), field));
}

}  // namespace

std::array<std::uint8_t, kBootstrapSize> bootstrap_block(const ServerOptions& o, std::size_t xml_length) {
  std::array<std::uint8_t, kBootstrapSize> b{};
  std::uint32_t ip = o.advertise.value;
  put32(&b[0x0000], 0x00020000);
  put32(&b[0x0004], 0x80000001);
  put32(&b[0x0008], 0x00000200);
  put32(&b[0x000C], ip);
  put32(&b[0x0010], 0x00000005);
  put32(&b[0x0014], 0x00000005);
  put32(&b[0x0024], ip);
  put32(&b[0x0034], 0xFFFFFF00);
  put_text(&b[0x0048], 31, "Rudivedava");
  put_text(&b[0x0068], 31, "Virtual GigE camera");
  put_text(&b[0x0088], 31, runtime::kVersion);
  put_text(&b[0x00A8], 47, "Test data replay; no authentication");
  // The serial follows from the advertised address: 0xC0A8010A gives "SIMC0A8010A", 11 characters,
  // which fits the 15 allowed.
  put_text(&b[0x00D8], 15, fmt::format("SIM{:08X}", ip));
  put_text(&b[0x00E8], 15, o.name);
  // Tells the client where to fetch the XML. Both numbers are hex without a prefix, so a length of
  // 4096 appears as "1000". The length must be that of the data read_device_memory() serves at
  // kXmlBase.
  put_text(&b[0x0200], 511, fmt::format("Local:Rudivedava.xml;{:x};{:x}", kXmlBase, xml_length));
  put32(&b[0x0600], 1);
  put32(&b[0x064C], ip);
  put32(&b[0x065C], 0xFFFFFF00);
  return b;
}

// A register never written reads as 0, and the lookup does not insert an entry.
std::uint32_t Device::register_value(std::uint32_t address) const {
  auto it = registers.find(address);
  return it == registers.end() ? 0 : it->second;
}

// A read must lie wholly inside one region: bootstrap block, camera memory or XML. A range that
// straddles two of them is refused with 0x8003.
std::vector<std::uint8_t> Device::read_device_memory(std::uint32_t address, std::uint32_t length) {
  const std::uint64_t from = address;
  const std::uint64_t end = from + length;
  std::vector<std::uint8_t> out;
  if (end <= kBootstrapSize) {
    out.assign(bootstrap.begin() + static_cast<std::ptrdiff_t>(from), bootstrap.begin() + static_cast<std::ptrdiff_t>(end));
  } else if (from >= kXmlBase && end <= kXmlBase + xml.size()) {
    out.assign(xml.begin() + static_cast<std::ptrdiff_t>(from - kXmlBase),
               xml.begin() + static_cast<std::ptrdiff_t>(end - kXmlBase));
  } else if (from >= kCameraBase && end <= kXmlBase) {
    std::lock_guard g(camera->mutex);
    out = camera->camera.backend().read_memory(from - kCameraBase, length);
  } else {
    throw status_error(0x8003, "invalid memory address");
  }
  // Written registers are kept apart from the backing bytes and laid over them here, most
  // significant byte first, even where they overlap the range only in part. With 0x11223344 stored
  // at 0x0A00, a read from 0x0A02 gets 0x33 and 0x44 as its first two bytes.
  for (const auto& [a, v] : registers) {
    for (std::uint64_t i = 0; i < 4; ++i) {
      std::uint64_t at = std::uint64_t{a} + i;
      if (at >= from && at < end) out[at - from] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    }
  }
  return out;
}

// Takes the camera mutex itself, after clearing `started`, so the flag drops even while another
// thread is still holding the camera.
void Device::release_control() {
  controller.reset();
  registers[reg::ccp] = 0;
  started->store(false);
  std::lock_guard g(camera->mutex);
  camera->camera.stop();
}

void Device::write_register(std::uint32_t address, std::uint32_t value, Endpoint sender) {
  if (address % 4) throw status_error(0x8005, "unaligned register write");
  if (address == reg::ccp) {
    // While one endpoint holds control, others can neither take nor release it. The holder may
    // write again, for instance to change 1 into 2, and each accepted write also renews the
    // heartbeat time.
    if (value >= 3 || (controller && *controller != sender)) throw status_error(0x8006, "camera already controlled");
    last_heartbeat = Clock::now();
    if (value == 0) return release_control();
    controller = sender;
    registers[reg::ccp] = value;
    return;
  }
  // Everything below needs control, so a client must write the control register before any other.
  if (!controller || *controller != sender) throw status_error(0x8006, "control privilege required");
  switch (address) {
    case reg::heartbeat_timeout:
      if (value < 500) throw Error("heartbeat range");
      registers[address] = value;
      return;
    case reg::stream_port:
      if (value >= 65536) throw Error("invalid stream port");
      registers[address] = value;
      return;
    case reg::stream_packet_size: {
      std::uint32_t size = value & 0xFFFF;
      if (size < 576 || size > 9000) throw Error("stream packet size range");
      // The top bit is a one-time request for a test packet and is not stored. Writing 0x800005DC
      // stores 0x000005DC and fires a packet of size 1500.
      registers[address] = value & 0x7FFFFFFFu;
      if (value & 0x80000000u) fire_test_packet(size);
      return;
    }
    case kPacketDelay:
      if (value > 10'000'000) throw Error("stream packet delay range");
      registers[address] = value;
      return;
    case reg::stream_destination:
      if (value == 0xFFFFFFFFu || (value >> 28) == 0xE) throw Error("invalid stream destination");
      registers[address] = value;
      return;
    default:
      break;
  }
  // The four words of the name field are the writable exception among the bootstrap addresses. The
  // new name goes into `registers` and covers the original on reads, while the block itself stays
  // unchanged.
  if (address >= 0x00E8 && address <= 0x00F7) {
    registers[address] = value;
    return;
  }
  if (address < kBootstrapSize) throw status_error(0x8004, "read-only bootstrap register");
  std::uint8_t bytes[4];
  put32(bytes, value);
  write_camera_memory(address, bytes);
}

// Does not check control; both callers do so first.
void Device::write_camera_memory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (address < kCameraBase || std::uint64_t{address} + bytes.size() > 0xFFFFF) {
    throw status_error(0x8003, "invalid memory address");
  }
  std::lock_guard g(camera->mutex);
  auto command = commands.find(address);
  if (command == commands.end()) {
    camera->camera.write_memory(address - kCameraBase, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    return;
  }
  if (bytes.size() != 4) throw Error("acquisition command must be four bytes");
  // Command values are little-endian in camera memory, unlike the big-endian registers. A register
  // write of 0x01000000 arrives as bytes 01 00 00 00 and counts as command value 1.
  std::uint64_t v = std::uint64_t{bytes[0]} | (std::uint64_t{bytes[1]} << 8) | (std::uint64_t{bytes[2]} << 16) |
                    (std::uint64_t{bytes[3]} << 24);
  if (v == command->second.start_value) {
    camera->camera.start();
    // Set only after start() returns, so a start that throws leaves the flag as it was.
    started->store(true);
  } else if (v == command->second.stop_value) {
    started->store(false);
    camera->camera.stop();
  } else {
    throw Error("invalid acquisition command");
  }
}

std::vector<std::uint8_t> Device::identity() {
  std::vector<std::uint8_t> out(bootstrap.begin(), bootstrap.begin() + transport::gige::kIdentitySize);
  for (const auto& [a, v] : registers) {
    for (std::uint32_t i = 0; i < 4; ++i) {
      std::uint64_t at = std::uint64_t{a} + i;
      if (at < out.size()) out[at] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
    }
  }
  return out;
}

namespace {

// Builds the eight-byte acknowledge header and appends the payload. The acknowledge code is the
// command plus one, and the request's id is echoed so the client can match the reply.
std::vector<std::uint8_t> ack(std::uint16_t status, std::uint16_t command, std::uint16_t id,
                              std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out(8 + payload.size());
  put16(&out[0], status);
  put16(&out[2], static_cast<std::uint16_t>(command + 1));
  put16(&out[4], static_cast<std::uint16_t>(payload.size()));
  put16(&out[6], id);
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

}  // namespace

// The datagram must hold at least the eight header bytes, which are read here without a length
// check.
std::optional<std::vector<std::uint8_t>> Device::handle(std::span<const std::uint8_t> d, Endpoint sender) {
  const std::uint16_t command = be16(&d[2]);
  const std::uint16_t id = be16(&d[6]);
  const auto p = d.subspan(8);
  namespace cmd = transport::gige::cmd;
  if (command == cmd::packetresend) {
    try {
      resend(p, sender);
    } catch (const Error&) {
      // Never answered, also not when refused.
    }
    return std::nullopt;
  }
  std::vector<std::uint8_t> payload;
  try {
    switch (command) {
      case cmd::discovery:
        payload = read_device_memory(0, transport::gige::kIdentitySize);
        break;
      case cmd::readreg: {
        if (p.empty() || p.size() % 4) throw Error("invalid register read");
        for (std::size_t i = 0; i < p.size(); i += 4) {
          std::uint32_t a = be32(&p[i]);
          if (a % 4) throw status_error(0x8005, "unaligned register read");
          auto v = read_device_memory(a, 4);
          payload.insert(payload.end(), v.begin(), v.end());
        }
        break;
      }
      case cmd::writereg: {
        if (p.empty() || p.size() % 8) throw Error("invalid register write");
        std::uint32_t index = 0;
        // Writes made before a failing one stay in effect. If the second of three pairs fails, the
        // reply carries the error status and index 1; if all succeed, the count 3.
        try {
          for (; index < p.size() / 8; ++index) write_register(be32(&p[8 * index]), be32(&p[8 * index + 4]), sender);
        } catch (const std::exception& e) {
          std::uint8_t at[4];
          put32(at, index);
          return ack(status_of(e), command, id, at);
        }
        payload.resize(4);
        put16(&payload[2], static_cast<std::uint16_t>(index));
        break;
      }
      case cmd::readmem: {
        if (p.size() != 8) throw Error("invalid memory read");
        std::uint16_t count = be16(&p[6]);
        if (count < 1 || count > 512) throw Error("memory read limit");
        auto data = read_device_memory(be32(&p[0]), count);
        // The reply repeats the requested address ahead of the data.
        payload.assign(p.begin(), p.begin() + 4);
        payload.insert(payload.end(), data.begin(), data.end());
        break;
      }
      case cmd::writemem: {
        // Four address bytes plus 1 to 512 bytes of data.
        if (p.size() < 5 || p.size() > 516) throw Error("invalid memory write");
        std::uint32_t a = be32(&p[0]);
        auto data = p.subspan(4);
        if (a < kCameraBase) {
          if (a % 4 || data.size() % 4) throw status_error(0x8005, "unaligned register write");
          // Each word passes the same checks as a register write. A failure midway keeps the
          // earlier words, but this reply does not say how many.
          for (std::size_t i = 0; i < data.size(); i += 4) {
            write_register(static_cast<std::uint32_t>(a + i), be32(&data[i]), sender);
          }
        } else {
          if (!controller || *controller != sender) throw status_error(0x8006, "control privilege required");
          write_camera_memory(a, data);
        }
        payload.resize(4);
        put16(&payload[2], static_cast<std::uint16_t>(data.size()));
        break;
      }
      default:
        throw status_error(0x8001, "unsupported GVCP command");
    }
  } catch (const std::exception& e) {
    // Drops any payload gathered so far, so a register read with one bad address returns no values
    // at all.
    return ack(status_of(e), command, id, {});
  }
  return ack(0, command, id, payload);
}

}  // namespace rudivedava::simulation::server::gige
