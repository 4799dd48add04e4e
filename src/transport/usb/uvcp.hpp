#pragma once
// USB3 Vision control (UVCP): commands and acknowledgements on the bulk
// endpoints of the camera's control interface.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "transport/usb/wire.hpp"

namespace rudivedava::transport::usb {

using Clock = std::chrono::steady_clock;

enum class TransferKind : std::uint8_t { cancelled, stalled, disconnected, fault, invalid_argument, unknown };

// A bulk transfer that did not complete: the code of its error.
struct TransferFailure {
  static constexpr ErrorCode code{"usb.transfer"};
  TransferKind kind = TransferKind::unknown;
};
// The library's text, carrying TransferFailure.
Error transfer_error(TransferKind kind, std::string text);

// An acknowledgement whose status has bit 15 set: the code of its error.
struct UvcpStatus {
  static constexpr ErrorCode code{"usb.uvcp_status"};
  std::uint16_t status = 0;
  std::string debug() const;
};
// "camera rejected USB3 Vision command with status 0x8007", carrying UvcpStatus.
Error uvcp_status_error(std::uint16_t status);

// One direction pair of bulk transfers.
class Channel {
 public:
  virtual ~Channel() = default;
  // Bytes written, or throws an error carrying TransferFailure.
  virtual std::size_t send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds timeout) = 0;
  // Bytes received (at most max_length), or throws an error carrying TransferFailure.
  virtual std::vector<std::uint8_t> receive(std::size_t max_length, std::chrono::nanoseconds timeout) = 0;
};

// The control endpoints: a Channel that can also clear both halts.
class ControlEndpoints : public Channel {
 public:
  virtual void clear_halts() = 0;
};

// (acknowledgement command id, payload) of one received answer.
std::pair<std::uint16_t, std::vector<std::uint8_t>> ack(std::span<const std::uint8_t> bytes, std::size_t length,
                                                         std::uint16_t expected_id);

// The transaction state of one opened camera.
struct ControlState {
  ControlEndpoints* endpoints = nullptr;
  std::chrono::nanoseconds timeout{std::chrono::milliseconds(20)};
  std::uint32_t max_command = 65548;
  std::uint32_t max_ack = 65548;
  std::uint16_t request_id = 0;

  std::vector<std::uint8_t> transact(std::uint16_t command, std::span<const std::uint8_t> payload);
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length);
  void write_memory(std::uint64_t address, std::span<const std::uint8_t> data);
  std::uint32_t read_u32(std::uint64_t address);
  std::uint64_t read_u64(std::uint64_t address);

 private:
  struct AttemptFailure;  // one attempt that did not succeed, and why
  using Answer = std::variant<std::vector<std::uint8_t>, AttemptFailure>;

  void advance_id();
  std::vector<std::uint8_t> command_packet(std::uint16_t command, std::span<const std::uint8_t> payload,
                                           bool resend) const;
  // Inside a handler of `e`: a transfer failure as an attempt failure; any
  // other error passes on.
  AttemptFailure transfer_failure(const Error& e, const char* text);
  Answer attempt(std::uint16_t command, std::span<const std::uint8_t> packet, std::chrono::nanoseconds limit,
                 Clock::time_point pending_deadline);
  Answer await_answer(std::uint16_t command, std::chrono::nanoseconds limit, Clock::time_point pending_deadline);
  // Whether the next attempt is a resend; throws the failure when there is
  // to be no next attempt.
  bool retry_as_resend(const AttemptFailure& failure, bool resend);
};

inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) { return le32(p) | (std::uint64_t{le32(p + 4)} << 32); }
inline void put_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_le32(std::uint8_t* p, std::uint32_t v) {
  put_le16(p, static_cast<std::uint16_t>(v));
  put_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}
inline void put_le64(std::uint8_t* p, std::uint64_t v) {
  put_le32(p, static_cast<std::uint32_t>(v));
  put_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace rudivedava::transport::usb
