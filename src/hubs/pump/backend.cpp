#include "hubs/pump/backend.hpp"

#include <cstring>

#include <fmt/format.h>

#include "media/backend.hpp"

namespace rudivedava::hubs::pump {

using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kRgb8 = 0x02180014;

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Error stop_error_of(const std::pair<Category, std::string>& e) { return Error::categorized(e.first, e.second); }

}  // namespace

HubBackend::HubBackend(std::shared_ptr<Shared> shared, std::string kind_name, std::uint8_t mode, double fps,
                       std::uint32_t width, std::uint32_t height)
    : shared_(std::move(shared)), kind_name_(std::move(kind_name)), mode_(mode), fps_(fps), width_(width),
      height_(height) {}

HubBackend::~HubBackend() {
  Shared& s = *shared_;
  std::unique_lock lock(s.mutex);
  s.stop_requested = true;
  if (s.cancel) s.cancel->cancel();
  lock.unlock();
  s.changed.notify_all();
  if (s.wake) s.wake->wake();
  lock.lock();
  s.changed.wait_for(lock, 1s, [&] { return s.stopped; });
}

std::vector<std::uint8_t> HubBackend::read_memory(std::uint64_t address, std::size_t length) {
  std::vector<std::uint8_t> block(32, 0);
  put_u32(block, 0, width_);
  put_u32(block, 4, height_);
  put_u32(block, 8, kRgb8);
  put_u32(block, 12, width_ * height_ * 3u);
  put_u32(block, 16, started_ ? 1 : 0);
  std::memcpy(block.data() + 20, &fps_, 8);
  put_u32(block, 28, 0xFFFFFFFFu);
  return media::read_register(block, address, length);
}

void HubBackend::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  // AcquisitionStart and AcquisitionStop write the Control register.
  if (address == 16 && bytes.size() == 4) return;
  throw Error(fmt::format("hub camera settings are read-only; change them in {}", kind_name_));
}

std::string HubBackend::xml() { return media::xml_for_mode(false, {}, false); }

void HubBackend::start(std::uint64_t) {
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stop_error) throw stop_error_of(*s.stop_error);
    s.acquiring = true;
    s.linger_until.reset();
    s.size.reset();
    if (s.latest && Clock::now() - s.latest->received > 1s) delivered_ = std::max(delivered_, s.latest->sequence);
  }
  s.changed.notify_all();
  started_ = true;
}

void HubBackend::request_frame() {
  if (mode_ != 2) return;
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.wake->requests.fetch_add(1);
    if (!s.request || *s.request < s.frames) s.request = s.frames;
  }
  s.changed.notify_all();
  s.wake->wake();
}

types::FrameResult HubBackend::next_frame(types::Duration timeout) {
  if (!started_) throw Error("hub acquisition has not started");
  Shared& s = *shared_;
  const auto deadline = Clock::now() + timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.stop_error) throw stop_error_of(*s.stop_error);
    if (s.latest && s.latest->sequence > delivered_ && (!s.request || s.latest->sequence > *s.request)) {
      Latest taken = std::move(*s.latest);
      s.latest.reset();
      delivered_ = taken.sequence;
      s.request.reset();
      width_ = taken.frame.width;
      height_ = taken.frame.height;
      return std::move(taken.frame);
    }
    if (Clock::now() >= deadline) return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
    s.changed.wait_until(lock, deadline);
  }
}

void HubBackend::stop() {
  started_ = false;
  Shared& s = *shared_;
  {
    std::lock_guard lock(s.mutex);
    s.acquiring = false;
    s.linger_until.reset();
    s.request.reset();
    s.latest.reset();
    if (s.cancel) s.cancel->cancel();
  }
  s.changed.notify_all();
  s.wake->wake();
}

std::optional<types::TransportStats> HubBackend::stats() {
  types::TransportStats t;
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  t.notes.push_back(fmt::format("mode: {}", mode_word(mode_)));
  t.notes.push_back(fmt::format("state: {}", s.status));
  if (s.reconnects) t.notes.push_back(fmt::format("reconnects: {}", s.reconnects));
  if (s.skipped)
    t.notes.push_back(fmt::format("images skipped: {} ({})", s.skipped, s.skip_reason ? s.skip_reason : "unusable"));
  if (s.dropped_other_size)
    t.notes.push_back(fmt::format(
        "frames of another size dropped: {} (stop and start acquisition to adopt the new size)", s.dropped_other_size));
  return t;
}

}  // namespace rudivedava::hubs::pump
