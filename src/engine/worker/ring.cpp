/*
 * Adapts a shared-memory ring to the FrameRing interface through which the engine publishes.
 * Writing and flushing first pass the current thread limits to the ring, then translate its result
 * into the engine's own outcome. The remaining calls go straight through to the ring that the
 * adapter owns.
 */
#include "engine/worker/ring.hpp"

#include "frame/kernels.hpp"

namespace rudivedava::engine {

namespace {

FrameRing::Outcome outcome_of(shared_memory::WriteOutcome o) {
  switch (o) {
    case shared_memory::WriteOutcome::written: return FrameRing::Outcome::written;
    case shared_memory::WriteOutcome::downscaled: return FrameRing::Outcome::downscaled;
    case shared_memory::WriteOutcome::deferred: return FrameRing::Outcome::deferred;
  }
  // A value that matches no case is reported as deferred, so it is not mistaken for a written
  // frame.
  return FrameRing::Outcome::deferred;
}

class Ring final : public FrameRing {
 public:
  Ring(shared_memory::SharedRing ring, runtime::Settings& settings) : ring_(std::move(ring)), settings_(settings) {}
  Outcome write(const types::Frame& frame, types::Publish when) override {
    // Asked for again at each write and flush, so the limits are not fixed when the ring is built.
    ring_.reduce_with(frame::work_of(settings_));
    return outcome_of(ring_.write(frame, when));
  }
  Outcome flush() override {
    ring_.reduce_with(frame::work_of(settings_));
    return outcome_of(ring_.flush());
  }
  bool holds_frame() const override { return ring_.holds_frame(); }
  void hold(types::SharedFrame frame) override { ring_.hold(std::move(frame)); }
  bool pending() const override { return ring_.pending(); }
  std::uint64_t slot_capacity() const override { return ring_.capacity(); }
  std::uint64_t held_bytes() const override { return ring_.held_bytes(); }
  bool stop_requested() const override { return ring_.stop_requested(); }
  bool capture_stop_requested() const override { return ring_.capture_stop_requested(); }

 private:
  shared_memory::SharedRing ring_;
  runtime::Settings& settings_;
};

}  // namespace

std::shared_ptr<FrameRing> frame_ring(shared_memory::SharedRing ring, runtime::Settings& settings) {
  return std::make_shared<Ring>(std::move(ring), settings);
}

}  // namespace rudivedava::engine
