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

std::pair<std::uint16_t, std::vector<std::uint8_t>> ack(std::span<const std::uint8_t> bytes, std::size_t length,
                                                         std::uint16_t expected_id) {
  length = std::min(length, bytes.size());
  const std::uint8_t* p = bytes.data();
  if (length < 4) throw Error("truncated USB3 Vision packet");
  if (le32(p) != kCommandPrefix) throw Error("invalid UVCP acknowledgement magic");
  if (length < 12) throw Error("truncated USB3 Vision packet");
  if (le16(p + 10) != expected_id) throw Error("unexpected UVCP request ID");
  std::uint16_t status = le16(p + 4);
  if (status & 0x8000) throw uvcp_status_error(status);
  std::size_t n = le16(p + 8);
  if (length < 12 + n) throw Error("truncated UVCP acknowledgement payload");
  return {le16(p + 6), std::vector<std::uint8_t>(p + 12, p + 12 + n)};
}

void ControlState::advance_id() {
  request_id = static_cast<std::uint16_t>(request_id + 1);
  if (request_id == 0) request_id = 1;
}

namespace {
// The outcome of one attempt that did not succeed.
struct AttemptFailure {
  Error error;
  bool disconnected = false;
  std::optional<std::uint16_t> status;
};

std::string attempts_text(int n) { return fmt::format("USB3 Vision command failed after {} attempt{}", n, n == 1 ? "" : "s"); }
}  // namespace

std::vector<std::uint8_t> ControlState::transact(std::uint16_t command, std::span<const std::uint8_t> payload) {
  if (payload.size() + 12 > max_command) throw Error("UVCP command exceeds camera transfer limit");
  auto start = Clock::now();
  auto deadline = start + timeout;
  auto pending_deadline = start + std::max<nanoseconds>(timeout, std::chrono::seconds(60));
  nanoseconds attempt_limit = timeout / 4;
  advance_id();
  Error last("USB3 Vision command was not sent");
  int attempts = 0;
  bool resend = false;

  for (;;) {
    auto remaining = deadline - Clock::now();
    if (remaining <= nanoseconds::zero()) throw last.context(attempts_text(attempts));
    ++attempts;
    nanoseconds limit = std::min<nanoseconds>(remaining, attempt_limit);

    std::vector<std::uint8_t> packet(12 + payload.size());
    put_le32(packet.data(), kCommandPrefix);
    put_le16(&packet[4], resend ? 0xC000 : 0x4000);
    put_le16(&packet[6], command);
    put_le16(&packet[8], static_cast<std::uint16_t>(payload.size()));
    put_le16(&packet[10], request_id);
    std::copy(payload.begin(), payload.end(), packet.begin() + 12);

    std::optional<AttemptFailure> failure;
    // Transfer failures become attempt failures; any other error passes.
    auto transfer_failure = [this](const Error& e, const char* text) {
      auto t = e.find<TransferFailure>();
      if (!t) throw;
      if (t->kind == TransferKind::stalled) endpoints->clear_halts();
      return AttemptFailure{e.context(text), t->kind == TransferKind::disconnected, std::nullopt};
    };
    try {
      std::size_t written = endpoints->send(packet, limit);
      if (written < packet.size()) failure = AttemptFailure{Error("short USB control write")};
    } catch (const Error& e) {
      failure = transfer_failure(e, "USB control write failed or timed out");
    }

    if (!failure) {
      auto ack_deadline = Clock::now() + limit;
      int answers_left = 64;
      for (;;) {
        auto left = ack_deadline - Clock::now();
        if (left <= nanoseconds::zero()) {
          failure = AttemptFailure{Error("USB camera control acknowledgement timed out")};
          break;
        }
        std::vector<std::uint8_t> answer;
        try {
          answer = endpoints->receive(max_ack, left);
        } catch (const Error& e) {
          failure = transfer_failure(e, "USB control read failed or timed out");
          break;
        }
        if (answer.size() >= 12 && le16(&answer[10]) != request_id) {
          if (--answers_left == 0) {
            failure = AttemptFailure{Error("too many pending or stale UVCP acknowledgements")};
            break;
          }
          continue;
        }
        std::pair<std::uint16_t, std::vector<std::uint8_t>> parsed;
        try {
          parsed = ack(answer, answer.size(), request_id);
        } catch (const Error& e) {
          auto s = e.find<UvcpStatus>();
          failure = s ? AttemptFailure{e, false, s->status} : AttemptFailure{e};
          break;
        }
        auto& [id, body] = parsed;
        if (id == uvcp::pending) {
          if (body.size() < 4) {
            failure = AttemptFailure{Error("truncated UVCP pending acknowledgement")};
            break;
          }
          std::uint16_t ms = le16(&body[2]);
          if (ms == 0) {
            failure = AttemptFailure{Error("camera sent zero pending acknowledgement timeout")};
            break;
          }
          ack_deadline = std::min(Clock::now() + milliseconds(ms), pending_deadline);
          if (--answers_left == 0) {
            failure = AttemptFailure{Error("too many pending or stale UVCP acknowledgements")};
            break;
          }
          continue;
        }
        if (id == command + 1) return std::move(body);
        failure = AttemptFailure{Error(fmt::format("unexpected UVCP acknowledgement command 0x{:04x}", id))};
        break;
      }
    }

    // One failed attempt: decide whether and how to ask again.
    if (failure->status) {
      std::uint16_t s = *failure->status;
      if (s == 0x8007) {
        std::this_thread::sleep_for(milliseconds(10));
        advance_id();
        resend = false;
      } else if (s == 0xA001 && resend) {
        advance_id();
        resend = false;
      } else {
        throw failure->error;
      }
    } else {
      if (failure->disconnected) throw failure->error;
      resend = true;
    }
    last = failure->error;
    if (attempts >= 4) throw last.context(attempts_text(attempts));
  }
}

std::vector<std::uint8_t> ControlState::read_memory(std::uint64_t address, std::size_t length) {
  if (length > 0x10000000) throw Error("USB memory request exceeds size limit");
  std::uint64_t end;
  if (__builtin_add_overflow(address, std::uint64_t{length}, &end)) throw Error("USB memory range overflow");
  if (max_ack <= 12) throw Error("invalid USB read transfer limit");
  std::vector<std::uint8_t> out;
  out.reserve(length);
  while (out.size() < length) {
    std::size_t chunk = std::min<std::size_t>({std::size_t{max_ack} - 12, length - out.size(), std::size_t{65535}});
    std::uint8_t p[12] = {};
    put_le64(p, address + out.size());
    put_le16(p + 10, static_cast<std::uint16_t>(chunk));
    auto data = transact(uvcp::read_mem, p);
    if (data.size() != chunk) throw Error("camera returned short UVCP memory data");
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

void ControlState::write_memory(std::uint64_t address, std::span<const std::uint8_t> data) {
  if (data.size() > 0x10000000) throw Error("USB memory write exceeds size limit");
  std::uint64_t end;
  if (__builtin_add_overflow(address, std::uint64_t{data.size()}, &end)) throw Error("USB memory range overflow");
  if (max_command <= 20) throw Error("invalid USB write transfer limit");
  std::size_t step = std::min<std::size_t>(max_command - 20, 65527);
  for (std::size_t off = 0; off < data.size(); off += step) {
    std::size_t n = std::min(step, data.size() - off);
    std::vector<std::uint8_t> p(8 + n);
    put_le64(p.data(), address + off);
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(off), data.begin() + static_cast<std::ptrdiff_t>(off + n),
              p.begin() + 8);
    auto body = transact(uvcp::write_mem, p);
    if (!(body.empty() || (body.size() == 4 && le16(&body[2]) == n))) {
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
