#include "fake_usb.hpp"

#include <algorithm>
#include <cstring>

namespace rdv_usb {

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
void Camera::set_bytes(std::uint64_t a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < b.size(); ++i) memory[a + i] = b[i];
}
std::vector<std::uint8_t> Camera::bytes(std::uint64_t a, std::size_t n) const {
  std::vector<std::uint8_t> out(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    auto it = memory.find(a + i);
    if (it != memory.end()) out[i] = it->second;
  }
  return out;
}

std::vector<std::uint8_t> ack_bytes(std::uint16_t status, std::uint16_t command, std::uint16_t id,
                                    const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> d(12 + payload.size());
  put_le32(d.data(), kCommandPrefix);
  put_le16(&d[4], status);
  put_le16(&d[6], command);
  put_le16(&d[8], static_cast<std::uint16_t>(payload.size()));
  put_le16(&d[10], id);
  std::copy(payload.begin(), payload.end(), d.begin() + 12);
  return d;
}

std::vector<std::uint8_t> Camera::answer(const Command& c, std::uint16_t status) const {
  std::vector<std::uint8_t> body;
  if (status == 0 && c.request == 0x0800) body = bytes(c.address(), le16(&c.payload[10]));
  if (status == 0 && c.request == 0x0802) {
    body.resize(4);
    put_le16(&body[2], static_cast<std::uint16_t>(c.payload.size() - 8));
  }
  return ack_bytes(status, static_cast<std::uint16_t>(c.request + 1), c.id, body);
}

void Camera::bootstrap(std::uint32_t max_cmd, std::uint32_t max_ack, std::uint32_t response_ms) {
  set_u32(0x01CC, response_ms);
  set_u64(0x01D8, 0x20000);  // SBRM
  set_u32(0x20000 + 0x14, max_cmd);
  set_u32(0x20000 + 0x18, max_ack);
  set_u64(0x20000 + 0x20, 0x30000);  // SIRM
  set_u32(0x30000 + 0x00, 0);        // alignment 2^0
  set_u64(0x30000 + 0x08, 4096);     // required payload
  set_u32(0x30000 + 0x10, 0);
  set_u32(0x30000 + 0x14, 0);
}

std::size_t FakeControl::send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds) {
  Command c;
  c.flags = le16(&packet[4]);
  c.request = le16(&packet[6]);
  c.id = le16(&packet[10]);
  c.payload.assign(packet.begin() + 12, packet.end());
  cam_->commands.push_back(c);
  if (c.request == 0x0802) cam_->set_bytes(c.address(), std::vector<std::uint8_t>(c.payload.begin() + 8, c.payload.end()));
  auto answers = cam_->script ? cam_->script(c) : std::vector<std::vector<std::uint8_t>>{cam_->answer(c)};
  for (auto& a : answers) cam_->acks.push_back(std::move(a));
  return packet.size();
}

std::vector<std::uint8_t> FakeControl::receive(std::size_t, std::chrono::nanoseconds) {
  if (cam_->acks.empty()) throw transfer_error(TransferKind::cancelled, "Operation timed out");
  auto a = std::move(cam_->acks.front());
  cam_->acks.pop_front();
  if (a.size() == 1) {
    throw transfer_error(static_cast<TransferKind>(a[0]), a[0] == 2 ? "No such device" : "Pipe error");
  }
  return a;
}

void FakeStream::submit(std::size_t buffer, std::uint8_t* data, std::size_t length) {
  if (cam_->submitted == cam_->submit_limit) throw transfer_error(TransferKind::unknown, "Insufficient memory");
  ++cam_->submitted;
  queued_.push_back(Queued{buffer, data, length});
}

std::optional<StreamCompletion> FakeStream::wait(Clock::time_point) {
  if (queued_.empty()) return std::nullopt;
  if (cancelled_) {
    if (cam_->cancels_stuck) return std::nullopt;
    auto q = queued_.front();
    queued_.pop_front();
    --cancelled_;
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
  std::size_t n = std::min(t.size(), q.length);
  std::memcpy(q.data, t.data(), n);
  return StreamCompletion{q.buffer, n, std::nullopt, ""};
}

ClaimedInterfaces claimed(const std::shared_ptr<Camera>& cam) {
  ClaimedInterfaces c;
  c.control = std::make_unique<FakeControl>(cam);
  c.stream = std::make_unique<FakeStream>(cam);
  return c;
}

std::vector<std::uint8_t> leader(std::uint64_t block, std::uint32_t w, std::uint32_t h, std::uint32_t format,
                                 std::uint16_t payload_type) {
  std::vector<std::uint8_t> d(52, 0);
  put_le32(d.data(), 0x4C563355);
  put_le16(&d[6], 52);
  put_le64(&d[8], block);
  put_le16(&d[18], payload_type);
  put_le64(&d[20], 777);
  put_le32(&d[28], format);
  put_le32(&d[32], w);
  put_le32(&d[36], h);
  return d;
}

std::vector<std::uint8_t> trailer(std::uint64_t block, std::uint64_t valid_size, std::uint16_t status) {
  std::vector<std::uint8_t> d(32, 0);
  put_le32(d.data(), 0x54563355);
  put_le16(&d[6], 32);
  put_le64(&d[8], block);
  put_le16(&d[16], status);
  put_le64(&d[20], valid_size);
  return d;
}

}  // namespace rdv_usb
