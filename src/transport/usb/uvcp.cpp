/*
 * Turns memory reads and writes on a camera into UVCP transactions, each a command sent and an
 * acknowledgement awaited. A read or write is cut into chunks that fit the transfer limits, and
 * each chunk is one call of transact, which builds the packet, makes an attempt and, on failure,
 * lets retry_as_resend choose between a resend, a new request and giving up. The request id held
 * in ControlState ties answers to commands, so transactions on one ControlState must run one after
 * another. The endpoints pointer starts out null and must be set before the first command.
 */
#include "transport/usb/uvcp.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace rudivedava::transport::usb {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

Error transfer_error(TransferKind kind, std::string text) { return Error(TransferFailure{kind}, std::move(text)); }

Error uvcp_status_error(std::uint16_t status) {
  return Error(UvcpStatus{status}, fmt::format("camera rejected USB3 Vision command with status 0x{:04x}", status));
}

std::string UvcpStatus::debug() const { return fmt::format("UvcpStatus({})", status); }

namespace {
namespace u = wire::uvcp;

std::string attempts_text(int n) {
  return fmt::format("USB3 Vision command failed after {} attempt{}", n, n == 1 ? "" : "s");
}

// Counts the first send too, so one command goes out at most four times.
constexpr int kMostAttempts = 4;
// Pending and stale acknowledgements one attempt reads at most.
constexpr int kMostAnswers = 64;
constexpr milliseconds kBusyPause{10};
}  // namespace

// The checks run from the outside in, so no field is read before the length is known to cover it:
// 4 bytes for the prefix, 12 for the header, then header plus payload. The id is compared before
// the status, so an error status is reported only for the request it belongs to. Bytes after the
// declared payload are ignored, and a status without the error bit counts as success.
std::pair<std::uint16_t, std::vector<std::uint8_t>> ack(std::span<const std::uint8_t> bytes, std::size_t length,
                                                         std::uint16_t expected_id) {
  length = std::min(length, bytes.size());
  const std::uint8_t* p = bytes.data();
  if (length < 4) throw Error("truncated USB3 Vision packet");
  if (le32(p) != u::kPrefix) throw Error("invalid UVCP acknowledgement magic");
  if (length < u::kHeaderSize) throw Error("truncated USB3 Vision packet");
  if (le16(p + u::kRequestId) != expected_id) throw Error("unexpected UVCP request ID");
  std::uint16_t status = le16(p + u::kStatus);
  if (status & u::kErrorBit) throw uvcp_status_error(status);
  std::size_t n = le16(p + u::kLength);
  if (length < u::kHeaderSize + n) throw Error("truncated UVCP acknowledgement payload");
  return {le16(p + u::kAnswer), std::vector<std::uint8_t>(p + u::kHeaderSize, p + u::kHeaderSize + n)};
}

// A set status means the camera answered and refused, disconnected means the device is gone, and
// with neither the exchange was lost or malformed. retry_as_resend decides on these three cases.
struct ControlState::AttemptFailure {
  Error error;
  bool disconnected = false;
  std::optional<std::uint16_t> status;
};

// Zero is skipped on wrap-around, so 65535 is followed by 1. As the field starts at 0, the first
// transaction has id 1.
void ControlState::advance_id() {
  request_id = static_cast<std::uint16_t>(request_id + 1);
  if (request_id == 0) request_id = 1;
}

std::vector<std::uint8_t> ControlState::transact(std::uint16_t command, std::span<const std::uint8_t> payload) {
  if (payload.size() + u::kHeaderSize > max_command) throw Error("UVCP command exceeds camera transfer limit");
  const auto start = Clock::now();
  const auto deadline = start + timeout;
  // Two deadlines run from the same start. The first limits when a new attempt may begin; this one
  // caps how far pending acknowledgements can stretch a running attempt. With a timeout of 20 ms,
  // an attempt gets 5 ms to send and 5 ms for the answer, yet a camera that keeps reporting
  // pending can hold the call for about a minute.
  const auto pending_deadline = start + std::max<nanoseconds>(timeout, std::chrono::seconds(60));
  const nanoseconds attempt_limit = timeout / 4;
  advance_id();
  Error last("USB3 Vision command was not sent");
  int attempts = 0;
  bool resend = false;
  for (;;) {
    const auto remaining = deadline - Clock::now();
    // A pending answer may have used up the whole timeout, and then a failed first attempt ends
    // here without a retry. The latest attempt's error is thrown with the count as context.
    if (remaining <= nanoseconds::zero()) throw last.context(attempts_text(attempts));
    ++attempts;
    Answer answer = attempt(command, command_packet(command, payload, resend),
                            std::min<nanoseconds>(remaining, attempt_limit), pending_deadline);
    if (auto* body = std::get_if<std::vector<std::uint8_t>>(&answer)) return std::move(*body);
    const AttemptFailure& failure = std::get<AttemptFailure>(answer);
    resend = retry_as_resend(failure, resend);
    last = failure.error;
    if (attempts >= kMostAttempts) throw last.context(attempts_text(attempts));
  }
}

std::vector<std::uint8_t> ControlState::command_packet(std::uint16_t command, std::span<const std::uint8_t> payload,
                                                       bool resend) const {
  std::vector<std::uint8_t> packet(u::kHeaderSize + payload.size());
  put_le32(packet.data(), u::kPrefix);
  put_le16(&packet[u::kFlags],
           resend ? std::uint16_t{u::kAcknowledgeRequested | u::kResend} : u::kAcknowledgeRequested);
  put_le16(&packet[u::kCommand], command);
  // The field has 16 bits, so callers keep the payload within 65535 bytes: read_memory sends 12,
  // write_memory at most 8 + 65527.
  put_le16(&packet[u::kLength], static_cast<std::uint16_t>(payload.size()));
  put_le16(&packet[u::kRequestId], request_id);
  std::copy(payload.begin(), payload.end(), packet.begin() + u::kHeaderSize);
  return packet;
}

ControlState::AttemptFailure ControlState::transfer_failure(const Error& e, const char* text) {
  auto t = e.find<TransferFailure>();
  if (!t) throw;
  // A stalled endpoint refuses transfers until its halt is cleared, so this has to happen before
  // the next attempt.
  if (t->kind == TransferKind::stalled) endpoints->clear_halts();
  return AttemptFailure{e.context(text), t->kind == TransferKind::disconnected, std::nullopt};
}

ControlState::Answer ControlState::attempt(std::uint16_t command, std::span<const std::uint8_t> packet,
                                           nanoseconds limit, Clock::time_point pending_deadline) {
  try {
    std::size_t written = endpoints->send(packet, limit);
    if (written < packet.size()) return AttemptFailure{Error("short USB control write")};
  } catch (const Error& e) {
    return transfer_failure(e, "USB control write failed or timed out");
  }
  return await_answer(command, limit, pending_deadline);
}

// Reads acknowledgements until the one for this request arrives: stale ones
// (an earlier request id) are skipped, and a pending one moves the deadline.
ControlState::Answer ControlState::await_answer(std::uint16_t command, nanoseconds limit,
                                                Clock::time_point pending_deadline) {
  auto ack_deadline = Clock::now() + limit;
  int answers_left = kMostAnswers;
  for (;;) {
    const auto left = ack_deadline - Clock::now();
    if (left <= nanoseconds::zero()) return AttemptFailure{Error("USB camera control acknowledgement timed out")};
    std::vector<std::uint8_t> answer;
    try {
      answer = endpoints->receive(max_ack, left);
    } catch (const Error& e) {
      return transfer_failure(e, "USB control read failed or timed out");
    }
    // A late answer to an abandoned request can still arrive here; dropping it keeps it from being
    // taken for the current one. Skipping does not extend the deadline. Answers shorter than a
    // header go on to ack, which reports them as truncated.
    if (answer.size() >= u::kHeaderSize && le16(&answer[u::kRequestId]) != request_id) {
      if (--answers_left == 0) return AttemptFailure{Error("too many pending or stale UVCP acknowledgements")};
      continue;
    }
    std::pair<std::uint16_t, std::vector<std::uint8_t>> parsed;
    try {
      parsed = ack(answer, answer.size(), request_id);
    } catch (const Error& e) {
      auto s = e.find<UvcpStatus>();
      return s ? AttemptFailure{e, false, s->status} : AttemptFailure{e};
    }
    auto& [id, body] = parsed;
    if (id == u::kPending) {
      if (body.size() < u::kPendingSize) return AttemptFailure{Error("truncated UVCP pending acknowledgement")};
      std::uint16_t ms = le16(&body[u::kPendingMs]);
      if (ms == 0) return AttemptFailure{Error("camera sent zero pending acknowledgement timeout")};
      // The new deadline counts from now and replaces the old one. A pending time of 500 ms is
      // waited out even when the timeout is 20 ms, as long as pending_deadline is later.
      ack_deadline = std::min(Clock::now() + milliseconds(ms), pending_deadline);
      if (--answers_left == 0) return AttemptFailure{Error("too many pending or stale UVCP acknowledgements")};
      continue;
    }
    if (id == command + 1) return std::move(body);
    return AttemptFailure{Error(fmt::format("unexpected UVCP acknowledgement command 0x{:04x}", id))};
  }
}

// A busy camera is asked again after a pause, and a camera that cannot
// serve a resend gets the command anew; both under a new request id. A lost
// or broken answer is asked for again with the same id, as a resend.
bool ControlState::retry_as_resend(const AttemptFailure& failure, bool resend) {
  if (failure.status) {
    const std::uint16_t s = *failure.status;
    if (s == u::kBusy) {
      std::this_thread::sleep_for(kBusyPause);
      advance_id();
      return false;
    }
    // On a command that was not a resend this status falls through to the throw, like any other
    // refusal.
    if (s == u::kResendNotSupported && resend) {
      advance_id();
      return false;
    }
    throw failure.error;
  }
  if (failure.disconnected) throw failure.error;
  return true;
}

std::vector<std::uint8_t> ControlState::read_memory(std::uint64_t address, std::size_t length) {
  if (length > 0x10000000) throw Error("USB memory request exceeds size limit");
  std::uint64_t end;
  // The sum is the exclusive end, so a range that ends exactly at 2^64 is refused as well.
  if (__builtin_add_overflow(address, std::uint64_t{length}, &end)) throw Error("USB memory range overflow");
  if (max_ack <= u::kHeaderSize) throw Error("invalid USB read transfer limit");
  std::vector<std::uint8_t> out;
  out.reserve(length);
  while (out.size() < length) {
    // The byte count field has 16 bits, hence 65535. With max_ack at 65548, a read of 100000 bytes
    // takes two transactions, of 65535 and 34465 bytes.
    std::size_t chunk =
        std::min<std::size_t>({std::size_t{max_ack} - u::kHeaderSize, length - out.size(), std::size_t{65535}});
    std::uint8_t p[u::kReadSize] = {};
    put_le64(p + u::kReadAddress, address + out.size());
    put_le16(p + u::kReadCount, static_cast<std::uint16_t>(chunk));
    auto data = transact(u::kReadMemory, p);
    if (data.size() != chunk) throw Error("camera returned short UVCP memory data");
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

void ControlState::write_memory(std::uint64_t address, std::span<const std::uint8_t> data) {
  if (data.size() > 0x10000000) throw Error("USB memory write exceeds size limit");
  std::uint64_t end;
  if (__builtin_add_overflow(address, std::uint64_t{data.size()}, &end)) throw Error("USB memory range overflow");
  constexpr std::size_t kWriteHeader = u::kHeaderSize + u::kWriteData;
  if (max_command <= kWriteHeader) throw Error("invalid USB write transfer limit");
  // 65527 data bytes plus the 8-byte address make 65535, the most the length field can hold.
  // Chunks before a failing one have already been acknowledged, so an error can leave the range
  // partly written.
  std::size_t step = std::min<std::size_t>(max_command - kWriteHeader, 65527);
  for (std::size_t off = 0; off < data.size(); off += step) {
    std::size_t n = std::min(step, data.size() - off);
    std::vector<std::uint8_t> p(u::kWriteData + n);
    put_le64(p.data(), address + off);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(off), data.begin() + static_cast<std::ptrdiff_t>(off + n),
              p.begin() + u::kWriteData);
    auto body = transact(u::kWriteMemory, p);
    // An empty body is accepted as success; otherwise the camera must confirm exactly the bytes of
    // this chunk.
    if (!(body.empty() || (body.size() == u::kWrittenSize && le16(&body[u::kWritten]) == n))) {
      throw Error("camera returned invalid UVCP write acknowledgement");
    }
  }
}

std::uint32_t ControlState::read_u32(std::uint64_t address) {
  auto b = read_memory(address, 4);
  if (b.size() < 4) throw Error("truncated USB3 Vision packet");
  return le32(b.data());
}

std::uint64_t ControlState::read_u64(std::uint64_t address) {
  auto b = read_memory(address, 8);
  if (b.size() < 8) throw Error("truncated USB3 Vision packet");
  return le64(b.data());
}

}  // namespace rudivedava::transport::usb
