/*
 * Takes GVSP datagrams from a socket with one recvmmsg call and hands them on singly in arrival
 * order. receive aims the first messages at their expected places in the frame, checks afterwards
 * which datagrams really belong there, and moves the rest into their own buffers. take then steps
 * through the batch, and release pulls payloads not yet taken out of a frame whose memory is about
 * to change. receive overwrites the held state, so the batch must be empty before it is called,
 * and take needs a datagram left to give.
 */
#include "transport/gige/receive_batch.hpp"

#include <algorithm>
#include <cstring>

#include "sys/fd.hpp"

namespace rudivedava::transport::gige {

ReceiveBatch::ReceiveBatch(Ipv4 camera, std::optional<Endpoint> camera_gvcp)
    : camera_(camera),
      camera_gvcp_(camera_gvcp),
      // Left as the kernel writes it: only received bytes are ever read, and
      // pages no datagram reaches are never touched.
      scratch_(std::make_unique_for_overwrite<std::uint8_t[]>(kMessages * kStride)),
      heads_(kMessages * kHeadStride, 0),
      messages_(kMessages),
      iov_(3 * kMessages),
      senders_(kMessages),
      held_(kMessages) {
  for (std::size_t m = 0; m < kMessages; ++m) {
    messages_[m] = {};
    messages_[m].msg_hdr.msg_name = &senders_[m];
    read_whole(m);
  }
}

void ReceiveBatch::read_whole(std::size_t m) {
  iov_[3 * m] = {scratch(m), kPacketBufferSize};
  messages_[m].msg_hdr.msg_iov = &iov_[3 * m];
  messages_[m].msg_hdr.msg_iovlen = 1;
}

// Header into its own small buffer, payload into the frame, anything longer
// than a payload packet into the datagram's buffer right where it would lie
// had the whole datagram been read there.
void ReceiveBatch::read_split(std::size_t m) {
  // Needs first_id of at least 1 and an offset below image_size, or the subtraction for capacity
  // wraps. With 1000 payload bytes per packet, first_id 5 and m 2, the offset is 6000; an image of
  // 6400 bytes leaves a capacity of 400.
  const std::uint64_t offset = std::uint64_t{expect_.first_id + m - 1} * expect_.payload_per_packet;
  const std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(expect_.payload_per_packet, expect_.image_size - offset));
  held_[m].slot = expect_.image + offset;
  iov_[3 * m] = {head(m), header_};
  iov_[3 * m + 1] = {held_[m].slot, capacity};
  iov_[3 * m + 2] = {scratch(m) + header_ + capacity, kPacketBufferSize - header_ - capacity};
  messages_[m].msg_hdr.msg_iov = &iov_[3 * m];
  messages_[m].msg_hdr.msg_iovlen = 3;
}

// Whether datagram m is the payload packet its slot was meant for, in a form
// the assembler accepts as it lies. Anything else is moved out and goes the
// ordinary way.
bool ReceiveBatch::landed(std::size_t m) const {
  const Held& h = held_[m];
  const std::size_t size = h.datagram.size;
  // A payload longer than its slot has run on into scratch, so it is not in one piece in the frame
  // and cannot stay.
  if (!h.accepted || size <= header_ || size - header_ > iov_[3 * m + 1].iov_len) return false;
  const std::uint8_t* d = head(m);
  const bool extended = (d[4] & 0x80) != 0;
  const std::uint16_t status = be16(d);
  if (extended != expect_.extended || (d[4] & 0x7F) != 3 || (status != 0x0000 && status != 0x0100)) return false;
  const std::uint64_t block = extended ? be64(d + 8) : be16(d + 2);
  const std::uint32_t id = extended ? be32(d + 16) : (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
  return block == expect_.block_id && id == expect_.first_id + m;
}

int ReceiveBatch::receive(int fd, const Expectation& expect) {
  next_ = count_ = 0;
  in_place_ = 0;
  expect_ = expect;
  header_ = expect.extended ? 20 : 8;
  unsigned split = 0;
  if (expect.image && expect.count > 0 && header_ + expect.payload_per_packet <= kPacketBufferSize) {
    split = std::min(expect.count, kMessages);
  }
  // Messages aimed at a frame by the previous call but not by this one go back to whole reads,
  // otherwise the kernel would write into a frame that may be gone.
  for (std::size_t m = 0; m < std::max(split, split_); ++m) {
    if (m < split) {
      read_split(m);
    } else {
      read_whole(m);
      held_[m].slot = nullptr;
    }
  }
  split_ = split;
  // The kernel overwrites this length with that of the sender's address, so it is set again before
  // the call.
  for (auto& message : messages_) message.msg_hdr.msg_namelen = sizeof(sockaddr_in);

  const unsigned most = std::clamp(expect.take_at_most, 1u, kMessages);
  int n = sys::restart_interrupted([&] { return ::recvmmsg(fd, messages_.data(), most, MSG_WAITFORONE, nullptr); });
  if (n <= 0) return n;
  count_ = static_cast<std::size_t>(n);
  for (std::size_t m = 0; m < count_; ++m) {
    Held& h = held_[m];
    const sockaddr_in& from = senders_[m];
    bool accepted = from.sin_family == AF_INET;
    if (accepted) {
      Endpoint sender = Endpoint::from(from);
      accepted = sender.address == camera_ && !(camera_gvcp_ && sender == *camera_gvcp_);
    }
    h.accepted = accepted;
    h.in_place = false;
    h.datagram = {scratch(m), messages_[m].msg_len, nullptr};
    if (m >= split_) continue;
    if (landed(m)) {
      h.in_place = true;
      h.datagram = {head(m), h.datagram.size, h.slot};
      ++in_place_;
    } else {
      std::size_t size = h.datagram.size;
      // Only the part that reached the slot is moved: a stray 44-byte datagram with an 8-byte
      // header puts 36 bytes there, or fewer if the slot is smaller.
      move_out(h, m, size > header_ ? std::min(size - header_, iov_[3 * m + 1].iov_len) : 0);
    }
  }
  return n;
}

void ReceiveBatch::move_out(Held& h, std::size_t m, std::size_t slot_bytes) {
  std::uint8_t* own = scratch(m);
  std::memcpy(own, head(m), std::min(h.datagram.size, header_));
  if (slot_bytes) {
    std::memcpy(own + header_, h.slot, slot_bytes);
    // Frame bytes whose packet has not been handled must read as zero, as if the datagram were
    // still queued.
    std::memset(h.slot, 0, slot_bytes);
  }
  h.datagram = {own, h.datagram.size, nullptr};
  if (h.in_place) {
    h.in_place = false;
    --in_place_;
  }
}

const Datagram* ReceiveBatch::take() {
  Held& h = held_[next_++];
  if (h.in_place) {
    // Being handled now: the assembler decides what becomes of its bytes.
    h.in_place = false;
    --in_place_;
  }
  return h.accepted ? &h.datagram : nullptr;
}

void ReceiveBatch::release(const std::uint8_t* image) {
  if (in_place_ == 0 || image != expect_.image) return;
  for (std::size_t m = next_; m < count_ && in_place_ > 0; ++m) {
    Held& h = held_[m];
    if (h.in_place) move_out(h, m, h.datagram.size - header_);
  }
}

void ReceiveBatch::release(const std::uint8_t* image, std::uint32_t id) {
  if (in_place_ == 0 || image != expect_.image || id < expect_.first_id) return;
  // landed accepts only id first_id + m, so the position in the batch follows from the id.
  std::size_t m = id - expect_.first_id;
  if (m < next_ || m >= count_) return;
  Held& h = held_[m];
  if (h.in_place) move_out(h, m, h.datagram.size - header_);
}

}  // namespace rudivedava::transport::gige
