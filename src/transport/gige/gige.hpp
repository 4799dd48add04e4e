#pragma once
// An opened GigE Vision camera: controller privilege kept alive by a
// heartbeat thread, register and memory access, device XML and the stream.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "transport/gige/family.hpp"
#include "transport/gige/gvcp.hpp"
#include "transport/gige/receiver.hpp"
#include "types/types.hpp"

namespace rudivedava::transport::gige {

// The camera's Control under one lock, shared with the heartbeat thread.
// A holder that fails with anything but an Error leaves it broken.
class SharedControl {
 public:
  explicit SharedControl(Control c) : control_(std::move(c)) {}

  // Runs f with the control locked; throws "GVCP mutex poisoned" when broken.
  template <class F>
  auto with(F&& f) -> decltype(f(std::declval<Control&>())) {
    std::lock_guard lock(mutex_);
    if (broken_) throw Error("GVCP mutex poisoned");
    return guarded(f);
  }
  // The heartbeat uses the control even when broken.
  template <class F>
  auto with_even_broken(F&& f) -> decltype(f(std::declval<Control&>())) {
    std::lock_guard lock(mutex_);
    return guarded(f);
  }
  bool broken() const {
    std::lock_guard lock(mutex_);
    return broken_;
  }
  // Lets tests show the behaviour of a broken lock.
  void mark_broken() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }

 private:
  template <class F>
  auto guarded(F& f) -> decltype(f(std::declval<Control&>())) {
    try {
      return f(control_);
    } catch (const Error&) {
      throw;
    } catch (...) {
      broken_ = true;
      throw;
    }
  }
  mutable std::mutex mutex_;
  bool broken_ = false;
  Control control_;
};

// Reads the privilege register about once per interval. The thread beats
// when the control is free; whoever holds it for long beats in its place
// through the control's keep-alive, so the beats go on through long
// sequences.
class Heartbeat {
 public:
  // `lapse`: the camera's heartbeat time-out, after which a camera that
  // heard no beat has dropped this controller.
  static std::unique_ptr<Heartbeat> start(std::shared_ptr<SharedControl> control, std::chrono::nanoseconds interval,
                                          std::chrono::nanoseconds lapse = std::chrono::nanoseconds::max());
  ~Heartbeat();
  void check() const;
  // As check, for the stream: a camera that has stopped answering for less
  // than the lapse still holds this controller (it may be restarting, or a
  // cable was moved), so the stream waits for it instead of failing; one
  // that has forgotten the controller fails at once.
  void check_stream() const;
  // The camera has forgotten this controller; it stays forgotten.
  bool privilege_lost() const { return privilege_lost_; }
  void stop();
  // With the control locked: reads the privilege register when an interval
  // has passed since the last read, and records the outcome.
  void beat_if_due(Control& c);

 private:
  Heartbeat() = default;
  void run();
  std::chrono::steady_clock::time_point last_beat() const;
  std::shared_ptr<SharedControl> control_;
  std::chrono::nanoseconds interval_{};
  std::chrono::nanoseconds lapse_{};
  std::atomic<std::chrono::steady_clock::rep> last_beat_{0};
  std::atomic<bool> beats_stopped_{false};
  std::atomic<bool> privilege_lost_{false};
  bool beating_ = false;  // under the control lock
  std::mutex stop_mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  mutable std::mutex failure_mutex_;
  std::optional<Error> failure_;
  std::chrono::steady_clock::time_point failing_since_;  // of the unanswered beats in a row
  std::thread thread_;
};

enum class StreamSourceState { not_looked_up, none, known };

// Unverified: test packets came, but never three in a row; untested: the
// camera answered none. Both keep the conservative size until the next
// network optimisation.
enum class TuningState { not_tuned, verified, unverified, untested };
struct StreamTuning {
  TuningState state = TuningState::not_tuned;
  std::uint32_t size = 0;
};

struct ChannelSetup {
  std::uint16_t packet_size = 0;
  PacketTest test = PacketTest::untested;
  bool big_endian = false;
};

class GigE final : public types::Backend {
 public:
  ~GigE() override;

  types::Capabilities capabilities() const override { return gige::capabilities; }

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;
  types::NetworkTuning optimize_network(std::uint64_t payload_size) override;
  std::optional<types::TransportStats> stats() override;
  bool left_streaming() const override { return left_streaming_; }

  Ipv4 camera_address() const { return camera_; }
  Ipv4 host_address() const { return host_; }
  std::uint64_t tick_frequency() const { return tick_frequency_; }
  bool resend_capable() const { return resend_capable_; }
  bool byte_order_quirk() const { return quirk_; }
  std::uint32_t previous_heartbeat_timeout() const { return previous_heartbeat_; }
  SharedControl& control() { return *control_; }

 private:
  friend std::unique_ptr<types::Backend> open(const types::CameraInfo& info, std::chrono::nanoseconds timeout);
  GigE() = default;
  std::optional<Endpoint> stream_source(Control& c);
  ChannelSetup configure_channel(Control& c, int socket, std::uint16_t port, std::uint32_t cap, bool mtu_known);

  std::shared_ptr<SharedControl> control_;
  std::unique_ptr<Heartbeat> heartbeat_;
  Ipv4 camera_;
  Ipv4 host_;
  std::uint32_t previous_heartbeat_ = 0;
  std::uint64_t tick_frequency_ = 0;
  bool resend_capable_ = false;
  bool quirk_ = false;
  bool left_streaming_ = false;
  StreamSourceState source_state_ = StreamSourceState::not_looked_up;
  std::optional<Endpoint> source_;
  StreamTuning tuning_;
  // A test packet of this camera has arrived since it was opened: it fires
  // them, so one that does not come is lost on the way.
  bool fires_test_packets_ = false;
  types::TransportStats saved_stats_;
  std::optional<StreamReceiver> receiver_;
  std::optional<std::string> xml_;
};

std::unique_ptr<types::Backend> open(const types::CameraInfo& info, std::chrono::nanoseconds timeout);

// One hexadecimal field of a Local URL.
std::uint64_t parse_local_hex(std::string_view field);

// Whether 4-byte memory accesses of a device with this description go
// through register commands.
bool word_by_register_for(std::string_view description);

// MTU of the host interface carrying `host`, when it reports one.
std::optional<std::uint32_t> interface_mtu(Ipv4 host);

}  // namespace rudivedava::transport::gige
