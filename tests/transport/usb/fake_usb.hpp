#pragma once
// A USB3 Vision camera behind fake bulk endpoints: it speaks the control
// protocol over its register memory and streams whatever transfers a test
// queues (leader, payload, trailer).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "transport/usb/device.hpp"
#include "transport/usb/uvcp.hpp"
#include "transport/usb/wire.hpp"

namespace rdv_usb {

using namespace rudivedava::transport::usb;

// Where the fake camera keeps its technology-specific and streaming register maps.
inline constexpr std::uint64_t kSbrm = 0x20000;
inline constexpr std::uint64_t kSirm = 0x30000;

struct Command {
  std::uint16_t flags = 0, id = 0, request = 0;
  std::vector<std::uint8_t> payload;
  std::uint64_t address() const { return le64(payload.data()); }
};

struct Camera {
  std::map<std::uint64_t, std::uint8_t> memory;
  std::vector<Command> commands;
  // Returns the answers to a command (empty: nothing comes back).
  std::function<std::vector<std::vector<std::uint8_t>>(const Command&)> script;
  std::deque<std::vector<std::uint8_t>> acks;
  std::deque<std::vector<std::uint8_t>> transfers;       // what the stream endpoint delivers
  std::deque<TransferKind> transfer_errors;                // delivered before the next transfer
  int resets = 0;
  int halts_cleared = 0;
  std::size_t max_packet = 512;
  // Transfers cancelled on the stream endpoint come back with what had
  // arrived before, written into their buffers as a host controller does.
  std::vector<std::uint8_t> arrived_before_cancel;
  bool cancels_stuck = false;  // cancelled transfers do not come back (yet)
  class FakeStream* stream = nullptr;  // the stream endpoint while it exists
  bool stream_destroyed = false;
  std::size_t submit_limit = ~std::size_t{0};  // submissions accepted before the host refuses
  std::size_t submitted = 0;

  void set_u32(std::uint64_t a, std::uint32_t v);
  void set_u64(std::uint64_t a, std::uint64_t v);
  std::uint32_t u32(std::uint64_t a) const;
  void set_bytes(std::uint64_t a, const std::vector<std::uint8_t>& b);
  std::vector<std::uint8_t> bytes(std::uint64_t a, std::size_t n) const;
  // The normal answer to a command, from memory.
  std::vector<std::uint8_t> answer(const Command& c, std::uint16_t status = 0) const;
  // Bootstrap and stream registers of a well-behaved camera.
  void bootstrap(std::uint32_t max_cmd = 1024, std::uint32_t max_ack = 1024, std::uint32_t response_ms = 50);
};

std::vector<std::uint8_t> ack_bytes(std::uint16_t status, std::uint16_t command, std::uint16_t id,
                                    const std::vector<std::uint8_t>& payload);

class FakeControl final : public ControlEndpoints {
 public:
  explicit FakeControl(std::shared_ptr<Camera> c) : cam_(std::move(c)) {}
  std::size_t send(std::span<const std::uint8_t> packet, std::chrono::nanoseconds) override;
  std::vector<std::uint8_t> receive(std::size_t max_length, std::chrono::nanoseconds) override;
  void clear_halts() override { ++cam_->halts_cleared; }

 private:
  std::shared_ptr<Camera> cam_;
};

class FakeStream final : public StreamEndpoint {
 public:
  explicit FakeStream(std::shared_ptr<Camera> c) : cam_(std::move(c)) { cam_->stream = this; }
  ~FakeStream() override {
    cam_->stream = nullptr;
    cam_->stream_destroyed = true;
  }
  std::size_t max_packet_size() const override { return cam_->max_packet; }
  void submit(std::size_t buffer, std::uint8_t* data, std::size_t length) override;
  std::optional<StreamCompletion> wait(Clock::time_point deadline) override;
  void cancel_all() override { cancelled_ = queued_.size(); }
  std::size_t in_flight() const override { return queued_.size(); }
  void reset() override { ++cam_->resets; }

 private:
  struct Queued {
    std::size_t buffer;
    std::uint8_t* data;
    std::size_t length;
  };
  std::shared_ptr<Camera> cam_;
  std::deque<Queued> queued_;
  std::size_t cancelled_ = 0;  // queued transfers that come back cancelled
};

ClaimedInterfaces claimed(const std::shared_ptr<Camera>& cam);

// Image transfers.
std::vector<std::uint8_t> leader(std::uint64_t block, std::uint32_t w, std::uint32_t h, std::uint32_t format = 0x01080001,
                                 std::uint16_t payload_type = 1);
std::vector<std::uint8_t> trailer(std::uint64_t block, std::uint64_t valid_size, std::uint16_t status = 0);

}  // namespace rdv_usb
