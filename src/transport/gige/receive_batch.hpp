#pragma once
// GVSP datagrams taken from the socket a batch per system call and held
// until the assembler takes them, one at a time and in arrival order, just
// as if they were still queued in the kernel. Payload packets expected next
// are read straight to their place in the frame under assembly, so their
// bytes are not copied again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

#include "transport/gige/socket.hpp"

namespace rudivedava::transport::gige {

// Room for any UDP datagram over IPv4.
inline constexpr std::size_t kPacketBufferSize = 65536;

// Where the next payload packets of one frame are expected: ids first_id ..
// first_id + count - 1, each at image + (id - 1) * payload_per_packet.
struct Expectation {
  std::uint8_t* image = nullptr;  // null: nothing expected
  std::uint64_t image_size = 0;
  std::uint64_t block_id = 0;
  bool extended = false;
  std::uint32_t first_id = 0;
  std::uint32_t count = 0;
  std::uint32_t payload_per_packet = 0;
  unsigned take_at_most = 64;  // datagrams to take in this call (at most ReceiveBatch::kMessages)
};

// One datagram as the assembler sees it: `size` bytes with the header at
// `head`; the payload right behind the header, or at `payload` when it was
// read into its frame.
struct Datagram {
  const std::uint8_t* head = nullptr;
  std::size_t size = 0;
  const std::uint8_t* payload = nullptr;
};

class ReceiveBatch {
 public:
  static constexpr unsigned kMessages = 64;

  // Datagrams from anyone but `camera`, or from its control endpoint, are
  // taken from the socket but never handed on.
  ReceiveBatch(Ipv4 camera, std::optional<Endpoint> camera_gvcp);

  // Only when empty: waits up to the socket's receive time-out for one
  // datagram and takes whatever else is queued, up to kMessages and the
  // expectation's limit. Returns the count, or -1 with errno set.
  int receive(int fd, const Expectation& expect);
  bool empty() const { return next_ == count_; }
  // The next held datagram; null when it came from elsewhere. Valid until
  // the next call of receive.
  const Datagram* take();

  // Before a frame's bytes are overwritten or released: held datagrams read
  // into them move to their own buffers, and the frame gets back the zeros
  // they covered. `id` limits this to the datagram expected with that id.
  void release(const std::uint8_t* image);
  void release(const std::uint8_t* image, std::uint32_t id);

 private:
  struct Held {
    Datagram datagram;
    bool accepted = false;
    bool in_place = false;  // the payload lies in the frame, where it belongs
    std::uint8_t* slot = nullptr;  // where the payload was aimed, if anywhere
  };
  std::uint8_t* scratch(std::size_t m) { return scratch_.get() + m * kStride; }
  std::uint8_t* head(std::size_t m) { return heads_.data() + m * kHeadStride; }
  const std::uint8_t* head(std::size_t m) const { return heads_.data() + m * kHeadStride; }
  void read_whole(std::size_t m);
  void read_split(std::size_t m);
  bool landed(std::size_t m) const;
  // The datagram's bytes into its own buffer, zeros where they lay in the frame.
  void move_out(Held& h, std::size_t m, std::size_t slot_bytes);

  // A cache line between the buffers keeps their first bytes from sharing
  // one cache set.
  static constexpr std::size_t kStride = kPacketBufferSize + 64;
  static constexpr std::size_t kHeadStride = 32;

  Ipv4 camera_;
  std::optional<Endpoint> camera_gvcp_;
  std::unique_ptr<std::uint8_t[]> scratch_;
  std::vector<std::uint8_t> heads_;
  std::vector<mmsghdr> messages_;
  std::vector<iovec> iov_;
  std::vector<sockaddr_in> senders_;
  std::vector<Held> held_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  unsigned split_ = 0;  // leading messages whose payload was aimed at the frame
  std::size_t header_ = 0;
  Expectation expect_;
  unsigned in_place_ = 0;
};

}  // namespace rudivedava::transport::gige
