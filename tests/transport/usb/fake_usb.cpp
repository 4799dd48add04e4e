/*
 * Plays a USB3 Vision camera in memory, with no device attached. The control side records each
 * command, stores written bytes in a shared byte map and queues acknowledgements for later
 * receives; the stream side fills submitted buffers from transfers prepared by the test. Both
 * sides hold the same Camera, which is also where a test plants failures and looks up what was
 * sent. Registers have to be filled before they are read, since memory that was not set reads as
 * zero.
 */
#include "fake_usb.hpp"

#include <algorithm>
#include <cstring>

namespace rdv_usb {

namespace u = wire::uvcp;
namespace vs = wire::u3vs;

// The bytes are laid out little-endian whatever the host, as the protocol has them.
void Camera::set_u32(std::uint64_t a, std::uint32_t v) {
  std::uint8_t b[4];
  put_le32(b, v);
  set_bytes(a, {b, b + 4});
}
void Camera::set_u64(std::uint64_t a, std::uint64_t v) {
  std::uint8_t b[8];
  put_le64(b, v);
  set_bytes(a, {b, b + 8});
}
std::uint32_t Camera::u32(std::uint64_t a) const { return le32(bytes(a, 4).data()); }
// One map entry per byte lets writes start at any address and overlap earlier ones; the later byte
// wins.
void Camera::set_bytes(std::uint64_t a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < b.size(); ++i) memory[a + i] = b[i];
}
// Addresses that were not set give zero, so a read of any range succeeds with exactly n bytes.
std::vector<std::uint8_t> Camera::bytes(std::uint64_t a, std::size_t n) const {
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = memory.find(a + i);
    if (it != memory.end()) out[i] = it->second;
  }
  return out;
}

// The length field counts the payload alone, without the header, and has 16 bits, so a payload
// must stay below 65536 bytes.
std::vector<std::uint8_t> ack_bytes(std::uint16_t status, std::uint16_t command, std::uint16_t id,
                                    const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> d(u::kHeaderSize + payload.size());
  put_le32(d.data(), u::kPrefix);
  put_le16(&d[u::kStatus], status);
  put_le16(&d[u::kAnswer], command);
  put_le16(&d[u::kLength], static_cast<std::uint16_t>(payload.size()));
  put_le16(&d[u::kRequestId], id);
  std::copy(payload.begin(), payload.end(), d.begin() + u::kHeaderSize);
  return d;
}

// The default reply: a read returns the bytes from memory, a write returns how many bytes it
// stored, and anything else or a non-zero status has an empty body. The acknowledgement's code is
// the request's plus one, and the id is repeated so that the sender can match the two.
std::vector<std::uint8_t> Camera::answer(const Command& c, std::uint16_t status) const {
  std::vector<std::uint8_t> body;
  if (status == 0 && c.request == u::kReadMemory) body = bytes(c.address(), le16(&c.payload[u::kReadCount]));
  if (status == 0 && c.request == u::kWriteMemory) {
    body.resize(u::kWrittenSize);
    // The payload also holds what comes before the data, so that part is taken off: a four-byte
    // register write reports 4.
    put_le16(&body[u::kWritten], static_cast<std::uint16_t>(c.payload.size() - u::kWriteData));
  }
  return ack_bytes(status, static_cast<std::uint16_t>(c.request + 1), c.id, body);
}

// Builds the chain of tables a driver follows: the first holds the address of the second, and that
// one the address of the third. The transfer limits are parameters so that a test can force long
// accesses to be split.
void Camera::bootstrap(std::uint32_t max_cmd, std::uint32_t max_ack, std::uint32_t response_ms) {
  set_u32(wire::abrm::kMaxResponseTime, response_ms);
  set_u64(wire::abrm::kSbrmAddress, kSbrm);
  set_u32(kSbrm + wire::sbrm::kMaxCommandTransfer, max_cmd);
  set_u32(kSbrm + wire::sbrm::kMaxAcknowledgeTransfer, max_ack);
  set_u64(kSbrm + wire::sbrm::kSirmAddress, kSirm);
  set_u32(kSirm + wire::sirm::kInfo, 0);  // alignment 2^0
  set_u64(kSirm + wire::sirm::kRequiredPayload, 4096);
  set_u32(kSirm + wire::sirm::kRequiredLeader, 0);
  set_u32(kSirm + wire::sirm::kRequiredTrailer, 0);
}

std::size_t FakeControl::send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds) {
  Command c;
  c.flags = le16(&packet[u::kFlags]);
  c.request = le16(&packet[u::kCommand]);
  c.id = le16(&packet[u::kRequestId]);
  c.payload.assign(packet.begin() + u::kHeaderSize, packet.end());
  cam_->commands.push_back(c);
  // Memory is updated before the reply is made and whatever its status, so a script that answers
  // with an error still finds the write stored.
  if (c.request == u::kWriteMemory)
    cam_->set_bytes(c.address(), std::vector<std::uint8_t>(c.payload.begin() + u::kWriteData, c.payload.end()));
  // A script replaces the default reply completely. It may return several packets, or none, in
  // which case the next receive times out if nothing else is queued.
  auto answers = cam_->script ? cam_->script(c) : std::vector<std::vector<std::uint8_t>>{cam_->answer(c)};
  for (auto& a : answers) cam_->acks.push_back(std::move(a));
  return packet.size();
}

// An empty queue fails at once without waiting for the timeout, which keeps timeout tests quick.
std::vector<std::uint8_t> FakeControl::receive(std::size_t, std::chrono::nanoseconds) {
  if (cam_->acks.empty()) throw transfer_error(TransferKind::cancelled, "Operation timed out");
  auto a = std::move(cam_->acks.front());
  cam_->acks.pop_front();
  // A single byte is not a packet but a planted failure, its value being the TransferKind to
  // throw. A real acknowledgement has at least a full header, so the two cannot be confused.
  if (a.size() == 1) {
    throw transfer_error(static_cast<TransferKind>(a[0]), a[0] == 2 ? "No such device" : "Pipe error");
  }
  return a;
}

// Only the pointer is kept, so the buffer must stay valid until wait hands it back. wait does not
// lower the count, so the limit applies to all submissions, repeated ones included.
void FakeStream::submit(std::size_t buffer, std::uint8_t* data, std::size_t length) {
  if (cam_->submitted == cam_->submit_limit) throw transfer_error(TransferKind::unknown, "Insufficient memory");
  ++cam_->submitted;
  queued_.push_back(Queued{buffer, data, length});
}

// Serves cancellations first, then planted errors, then data, each time to the oldest buffer. It
// returns nothing at once when there is nothing to deliver, without waiting for the deadline.
std::optional<StreamCompletion> FakeStream::wait(Clock::time_point) {
  if (queued_.empty()) return std::nullopt;
  if (cancelled_) {
    if (cam_->cancels_stuck) return std::nullopt;
    auto q = queued_.front();
    queued_.pop_front();
    --cancelled_;
    // A cancelled buffer can still hold data that came in before the cancel. The bytes are not
    // used up, so each cancelled buffer receives the same ones.
    std::size_t n = std::min(cam_->arrived_before_cancel.size(), q.length);
    std::copy_n(cam_->arrived_before_cancel.begin(), n, q.data);
    return StreamCompletion{q.buffer, n, TransferKind::cancelled, "cancelled"};
  }
  if (!cam_->transfer_errors.empty()) {
    auto q = queued_.front();
    queued_.pop_front();
    auto kind = cam_->transfer_errors.front();
    cam_->transfer_errors.pop_front();
    return StreamCompletion{q.buffer, 0, kind, "Pipe error"};
  }
  if (cam_->transfers.empty()) return std::nullopt;
  auto q = queued_.front();
  queued_.pop_front();
  auto t = std::move(cam_->transfers.front());
  cam_->transfers.pop_front();
  // A transfer longer than the buffer is cut and the rest dropped: 10 bytes into a buffer of 8
  // complete with a length of 8.
  std::size_t n = std::min(t.size(), q.length);
  std::memcpy(q.data, t.data(), n);
  return StreamCompletion{q.buffer, n, std::nullopt, ""};
}

// Both halves share one Camera, so it lives as long as either of them or the test holds it.
ClaimedInterfaces claimed(const std::shared_ptr<Camera>& cam) {
  ClaimedInterfaces c;
  c.control = std::make_unique<FakeControl>(cam);
  c.stream = std::make_unique<FakeStream>(cam);
  return c;
}

// The timestamp is fixed at 777, so a test can recognise it in the finished frame. Fields not set
// here stay zero.
std::vector<std::uint8_t> leader(std::uint64_t block, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                 std::uint16_t payload_type) {
  std::vector<std::uint8_t> d(vs::kLeaderMinSize, 0);
  put_le32(&d[vs::kMagic], vs::kLeaderMagic);
  put_le16(&d[vs::kSize], vs::kLeaderMinSize);
  put_le64(&d[vs::kBlockId], block);
  put_le16(&d[vs::kLeaderPayloadType], payload_type);
  put_le64(&d[vs::kLeaderTimestamp], 777);
  put_le32(&d[vs::kLeaderPixelFormat], format);
  put_le32(&d[vs::kLeaderWidth], w);
  put_le32(&d[vs::kLeaderHeight], h);
  return d;
}

// The valid size is whatever the caller states, independent of the bytes really sent, so a test
// can make the two disagree.
std::vector<std::uint8_t> trailer(std::uint64_t block, std::uint64_t valid_size, std::uint16_t status) {
  std::vector<std::uint8_t> d(32, 0);
  put_le32(&d[vs::kMagic], vs::kTrailerMagic);
  put_le16(&d[vs::kSize], 32);
  put_le64(&d[vs::kBlockId], block);
  put_le16(&d[vs::kTrailerStatus], status);
  put_le64(&d[vs::kTrailerValidPayload], valid_size);
  return d;
}

}  // namespace rdv_usb
