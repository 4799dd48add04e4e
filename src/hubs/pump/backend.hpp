#pragma once
// A hub camera as a read-only camera back end: acquisition starts and stops
// by flags the pump thread follows, frames are taken from the newest one
// the pump stored, and every setting but the acquisition commands is
// refused. Dropping it stops the pump and waits for it at most 1 s; a pump
// still busy then ends on its own, on the thread set that started it.

#include <cstdint>
#include <memory>
#include <string>

#include "hubs/pump/pump.hpp"
#include "types/types.hpp"

namespace rudivedava::hubs::pump {

class HubBackend final : public types::Backend {
 public:
  HubBackend(std::shared_ptr<Shared> shared, std::string kind_name, std::uint8_t mode, double fps,
             std::uint32_t width, std::uint32_t height);
  ~HubBackend() override;
  HubBackend(const HubBackend&) = delete;
  HubBackend& operator=(const HubBackend&) = delete;

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override;
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override;
  std::string xml() override;
  void start(std::uint64_t payload_size) override;
  void request_frame() override;
  types::FrameResult next_frame(types::Duration timeout) override;
  void stop() override;
  std::optional<types::TransportStats> stats() override;

 private:
  std::shared_ptr<Shared> shared_;
  std::string kind_name_;
  std::uint8_t mode_;
  double fps_;
  std::uint64_t delivered_ = 0;
  std::uint32_t width_, height_;
  bool started_ = false;
};

}  // namespace rudivedava::hubs::pump
