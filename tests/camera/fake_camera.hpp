#pragma once
// An in-memory camera for the camera layer's tests: a register space that
// records every write by register name, can fail chosen reads and writes,
// clears command registers like a device that finishes at once, and a
// GenICam description with the standard acquisition and trigger features.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "types/types.hpp"

namespace fake {

namespace reg {
constexpr std::uint64_t payload = 0x00;
constexpr std::uint64_t acquisition_mode = 0x04;
constexpr std::uint64_t params_locked = 0x08;
constexpr std::uint64_t acquisition_start = 0x0C;
constexpr std::uint64_t acquisition_stop = 0x10;
constexpr std::uint64_t transfer_start = 0x14;
constexpr std::uint64_t transfer_stop = 0x18;
constexpr std::uint64_t transfer_mode = 0x1C;
constexpr std::uint64_t trigger_selector = 0x20;
constexpr std::uint64_t trigger_mode = 0x24;    // + 4 × selector
constexpr std::uint64_t trigger_source = 0x2C;  // + 4 × selector
constexpr std::uint64_t trigger_software = 0x34;
constexpr std::uint64_t continuous_available = 0x38;
constexpr std::uint64_t width = 0x3C;
constexpr std::uint64_t height = 0x40;
constexpr std::uint64_t depth_available = 0x44;
constexpr std::uint64_t payload_float = 0x50;  // 8 bytes
}  // namespace reg

// Values of the enumerations above.
enum Mode : std::uint32_t { continuous = 0, single_frame = 1, multi_frame = 2 };
enum Selector : std::uint32_t { frame_start = 0, acquisition_start = 1 };
enum Source : std::uint32_t { software = 0, line1 = 1, fixed_rate = 2, freerun = 3 };

struct State {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x100, 0);
  std::set<std::uint64_t> self_clearing;
  std::set<std::uint64_t> fail_writes;
  std::set<std::uint64_t> fail_reads;
  std::vector<std::string> log;  // "Name=value", "start N", "stop", "request_frame"
  std::string xml;
  bool xml_fails = false;
  bool fail_stop = false;
  bool released = false;
  bool left_streaming = false;  // what the backend says of an earlier client

  std::uint32_t get(std::uint64_t address) const;
  void put(std::uint64_t address, std::uint32_t value);
  void put_double(std::uint64_t address, double value);
  // Log entries after index `from`.
  std::vector<std::string> since(std::size_t from) const;
};

struct Options {
  bool trigger_selector = true;
  // "int" (unsigned IntReg), "signed" (signed IntReg) or "float" (8-byte FloatReg).
  std::string payload = "int";
  bool depth_feature = false;
};

std::string camera_xml(const Options& options = {});

class Backend : public rudivedava::types::Backend {
 public:
  explicit Backend(std::shared_ptr<State> state) : s_(std::move(state)) {}
  ~Backend() override { s_->released = true; }

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  void request_frame() override;
  rudivedava::types::FrameResult next_frame(rudivedava::types::Duration) override {
    return rudivedava::types::frame_miss(rudivedava::types::FrameMissKind::timed_out, "frame timeout");
  }
  void stop() override;
  bool left_streaming() const override { return s_->left_streaming; }

 private:
  std::shared_ptr<State> s_;
};

// A state with the description and typical register values: payload 4096,
// SingleFrame mode with Continuous available, 640 × 480, selector FrameStart.
std::shared_ptr<State> make_state(const Options& options = {});

// The text of the Error a call throws, or "ok".
template <class Fn>
std::string failure(Fn&& fn) {
  return rdv_fixtures::error_of(std::forward<Fn>(fn), "ok");
}

}  // namespace fake
