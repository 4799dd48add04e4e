#pragma once
// USB3 Vision cameras: discovery by class codes, opening with their
// endpoints and limits, the control channel and bulk streaming.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/usb/device.hpp"
#include "transport/usb/uvcp.hpp"
#include "types/types.hpp"

namespace rudivedava::transport::usb {

std::vector<types::CameraInfo> discover();
std::vector<types::CameraInfo> discover_from(DeviceList& devices);

std::unique_ptr<types::Backend> open(const types::CameraInfo& info, std::chrono::nanoseconds timeout);
std::unique_ptr<types::Backend> open_from(DeviceList& devices, const types::CameraInfo& info,
                                          std::chrono::nanoseconds timeout);

types::CameraInfo camera_info(ListedDevice& device);
std::optional<std::string> string_descriptor(OpenedDevice& device, std::uint8_t index);

struct StreamPlan {
  std::uint64_t transfer_size = 0;
  std::uint64_t transfer_count = 0;
  std::uint64_t final_size = 0;
  std::uint64_t buffer_size = 0;
  std::uint64_t in_flight = 0;
};
StreamPlan stream_plan(std::uint64_t payload, std::uint64_t leader, std::uint64_t trailer, std::uint64_t alignment);
std::uint64_t align_up(std::uint64_t size, std::uint64_t alignment);

struct ManifestEntry {
  std::uint32_t version = 0;
  std::uint32_t type = 0;
  std::uint64_t address = 0;
  std::uint64_t size = 0;
};
// Raw and ZIP device XML entries, newest version first.
std::vector<ManifestEntry> device_xml_entries(std::span<const std::uint8_t> table, std::uint64_t count);

class UsbBackend final : public types::Backend {
 public:
  // Reads the bootstrap registers; throws what opening reports.
  static std::unique_ptr<UsbBackend> create(ClaimedInterfaces claimed, std::chrono::nanoseconds timeout);
  ~UsbBackend() override;

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;

  std::uint32_t read_u32(std::uint64_t address) { return control_.read_u32(address); }
  std::uint64_t read_u64(std::uint64_t address) { return control_.read_u64(address); }
  void write_stream_register(std::uint64_t offset, std::uint64_t value);
  const ControlState& control() const { return control_; }
  std::uint64_t sirm() const { return sirm_; }
  bool streaming() const { return state_.has_value(); }

 private:
  UsbBackend() = default;
  struct Buffer {
    std::vector<std::uint8_t> data;
    bool idle = true;
  };
  struct InProgress {
    std::vector<std::uint8_t> bytes;
    std::uint64_t block_id = 0, timestamp = 0;
    std::uint32_t width = 0, height = 0, pixel_format = 0;
  };
  struct StreamState {
    std::vector<Buffer> buffers;
    std::optional<InProgress> frame;
    std::uint64_t payload = 0, leader = 0, trailer = 0;
  };
  void submit_idle();
  std::optional<types::Frame> classify(const StreamCompletion& c);
  std::optional<types::Frame> finish(std::span<const std::uint8_t> trailer);
  void begin(std::span<const std::uint8_t> leader);
  void drain(Clock::time_point deadline);
  void retire_if_in_flight(std::vector<Buffer>& buffers);
  void recover();

  std::unique_ptr<ControlEndpoints> endpoints_;
  // Buffers of transfers that did not come back when cancelled: the USB
  // library may still write into them, so they live as long as the stream
  // endpoint (declared before it, destroyed after it).
  std::vector<Buffer> retired_;
  std::unique_ptr<StreamEndpoint> stream_;
  ControlState control_;
  std::optional<StreamState> state_;
  std::uint64_t sirm_ = 0;
};

}  // namespace rudivedava::transport::usb
