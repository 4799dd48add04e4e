#pragma once
// Inside the virtual GigE Vision device: its address space, register table,
// privilege and acquisition, shared by the control, discovery and stream
// threads. Everything marked "State held" runs with Device::mutex locked.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "error/error.hpp"
#include "simulation/server/gige/gige.hpp"
#include "transport/gige/gvcp.hpp"
#include "transport/gige/socket.hpp"

namespace rudivedava::simulation::server::gige {

using transport::gige::Endpoint;
using transport::gige::Fd;
using Clock = std::chrono::steady_clock;

inline constexpr std::uint32_t kBootstrapSize = 4096;
inline constexpr std::uint32_t kCameraBase = 0x10000;
inline constexpr std::uint32_t kXmlBase = 0x100000;

namespace reg = transport::gige::reg;
// Stream channel packet delay 0, in timestamp ticks.
inline constexpr std::uint32_t kPacketDelay = 0x0D08;

// A failure with its GVCP status; any other failure is acknowledged 0x8002.
Error status_error(std::uint16_t status, std::string message);
std::uint16_t status_of(const std::exception& e);

// One streamed block, kept for resends: its packets back to back in one
// buffer, packet id = index.
struct Block {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> offsets;  // where packet i starts; one more for the end

  std::size_t count() const { return offsets.size() - 1; }
  std::span<const std::uint8_t> packet(std::size_t i) const {
    return {bytes.data() + offsets[i], offsets[i + 1] - offsets[i]};
  }
};

struct Device {
  // Immutable after start.
  ServerOptions options;
  std::array<std::uint8_t, kBootstrapSize> bootstrap{};
  std::vector<std::uint8_t> xml;  // padded to a multiple of 4
  std::map<std::uint64_t, AcquisitionValues> commands;
  std::shared_ptr<SharedCamera> camera;
  std::shared_ptr<LatestFrame> latest;
  Flag started;
  Flag stop;
  Fd control;
  Fd stream;

  // The State, under `mutex`.
  std::mutex mutex;
  std::deque<std::shared_ptr<const Block>> history;
  Clock::time_point last_heartbeat;
  std::optional<Endpoint> controller;
  std::map<std::uint32_t, std::uint32_t> registers;

  // State held for all of these.
  std::vector<std::uint8_t> read_device_memory(std::uint32_t address, std::uint32_t length);
  void write_register(std::uint32_t address, std::uint32_t value, Endpoint sender);
  void write_camera_memory(std::uint32_t address, std::span<const std::uint8_t> bytes);
  void release_control();
  // Handles one valid command; returns the acknowledgement to send, if any.
  std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> datagram, Endpoint sender);
  // The first 248 bytes of the address space, as discovery answers them.
  std::vector<std::uint8_t> identity();
  void resend(std::span<const std::uint8_t> payload, Endpoint sender);
  void fire_test_packet(std::uint32_t packet_size);
  std::uint32_t register_value(std::uint32_t address) const;
};

// The packets of one frame as a GVSP block; `reuse`, a block nobody holds
// any more, lends its buffers so that no frame needs fresh memory.
std::shared_ptr<Block> build_block(const types::Frame& frame, std::uint16_t block_id, std::uint32_t packet_size,
                                   std::shared_ptr<Block> reuse = nullptr);
// The block id after `id`: 1..65535, never 0.
inline std::uint16_t next_block_id(std::uint16_t id) { return id == 65535 ? 1 : static_cast<std::uint16_t>(id + 1); }
// Sends one frame; the body of the stream thread between frame waits.
void stream_loop(Device& d);

// The bootstrap block of a device with this configuration and XML length.
std::array<std::uint8_t, kBootstrapSize> bootstrap_block(const ServerOptions& options, std::size_t xml_length);

// Gathers per-packet delays into sleeps of at least 1 ms.
class Pacer {
 public:
  explicit Pacer(std::uint64_t delay_ns) : delay_(delay_ns) {}
  // After one packet: the sleep due now, or 0.
  std::uint64_t after_packet() {
    pending_ += delay_;
    if (pending_ > 999'999 || delay_ >= 1'000'000'000) return std::exchange(pending_, 0);
    return 0;
  }

 private:
  std::uint64_t delay_;
  std::uint64_t pending_ = 0;
};

}  // namespace rudivedava::simulation::server::gige
