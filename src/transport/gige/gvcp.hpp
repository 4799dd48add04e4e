#pragma once
// GVCP, the GigE Vision control protocol: request/acknowledge transactions
// with one camera on UDP port 3956.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "transport/gige/socket.hpp"

namespace rudivedava::transport::gige {

inline constexpr std::uint16_t kGvcpPort = 3956;

namespace cmd {
inline constexpr std::uint16_t discovery = 0x0002;
inline constexpr std::uint16_t packetresend = 0x0040;
inline constexpr std::uint16_t readreg = 0x0080;
inline constexpr std::uint16_t writereg = 0x0082;
inline constexpr std::uint16_t readmem = 0x0084;
inline constexpr std::uint16_t writemem = 0x0086;
inline constexpr std::uint16_t pending_ack = 0x0089;
}  // namespace cmd

// Bootstrap registers the client and its users touch.
namespace reg {
inline constexpr std::uint32_t device_mode = 0x0004;
inline constexpr std::uint32_t first_url = 0x0200;
inline constexpr std::uint32_t second_url = 0x0400;
inline constexpr std::uint32_t gvsp_capability = 0x092C;
inline constexpr std::uint32_t gvcp_capability = 0x0934;
inline constexpr std::uint32_t heartbeat_timeout = 0x0938;
inline constexpr std::uint32_t tick_high = 0x093C;
inline constexpr std::uint32_t tick_low = 0x0940;
inline constexpr std::uint32_t gvcp_configuration = 0x0954;
inline constexpr std::uint32_t pending_timeout = 0x0958;
inline constexpr std::uint32_t ccp = 0x0A00;
inline constexpr std::uint32_t stream_port = 0x0D00;
inline constexpr std::uint32_t stream_packet_size = 0x0D04;
inline constexpr std::uint32_t stream_destination = 0x0D18;
inline constexpr std::uint32_t stream_source_port = 0x0D1C;
}  // namespace reg

// An acknowledgement whose status was not 0: the code of its error.
struct GvcpStatus {
  static constexpr ErrorCode code{"gige.gvcp_status"};
  std::uint16_t status = 0;
  std::string debug() const;
};
// "GVCP status 0x8006: access denied ...", carrying GvcpStatus.
Error gvcp_status_error(std::uint16_t status);

// A transaction that got no answer within its attempts.
struct GvcpTimeout {
  static constexpr ErrorCode code{"gige.gvcp_timeout"};
  std::uint16_t command = 0;
  std::chrono::nanoseconds waited{0};
  std::string debug() const;
};
// "GVCP command 0x0080 timed out after 1.5s ...", carrying GvcpTimeout.
Error gvcp_timeout_error(std::uint16_t command, std::chrono::nanoseconds waited);

std::string gvcp_status_name(std::uint16_t status);
// The command of the first GvcpTimeout link in a chain, outermost first.
std::optional<std::uint16_t> gvcp_timeout_command(const Error& e);

// The 8-byte request header followed by the payload.
std::vector<std::uint8_t> gvcp_request(std::uint8_t flags, std::uint16_t command, std::uint16_t request_id,
                                       std::span<const std::uint8_t> payload);

class Control {
 public:
  static Control connect(Ipv4 camera, std::chrono::nanoseconds timeout);

  std::vector<std::uint8_t> transact(std::uint16_t command, std::span<const std::uint8_t> payload);
  std::uint32_t read_register(std::uint32_t address);
  void write_register(std::uint32_t address, std::uint32_t value);
  std::vector<std::uint8_t> read_memory(std::uint32_t address, std::size_t length);
  void write_memory(std::uint32_t address, std::span<const std::uint8_t> data);
  // Gives the camera back; every write is attempted, errors are dropped.
  void release(std::uint32_t heartbeat_timeout_ms) noexcept;

  // Per-attempt wait and whole budget for the current time-outs.
  std::chrono::nanoseconds attempt_wait() const;
  std::chrono::nanoseconds budget() const;

  static std::chrono::nanoseconds clamp_timeout(std::chrono::nanoseconds t);

  Fd socket;
  std::chrono::nanoseconds timeout{};
  std::chrono::nanoseconds pending_timeout{0};
  std::optional<std::chrono::nanoseconds> pending_limit;
  std::uint16_t next_request_id = 1;
  bool writemem = true;
  bool word_by_register = true;
  bool little_endian = false;
  std::optional<std::uint32_t> saved_gvcp_configuration;
  // Set by the heartbeat of an opened camera. Runs before every transaction
  // and from within long waits of whoever holds the control, so that a long
  // sequence on the control channel never keeps the camera from its
  // heartbeat.
  std::function<void(Control&)> keep_alive;

 private:
  void write_words(std::uint32_t address, std::span<const std::uint8_t> chunk);
};

}  // namespace rudivedava::transport::gige
