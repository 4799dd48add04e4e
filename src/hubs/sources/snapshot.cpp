/*
 * Fetches still images from a hub at a fixed rate and decodes each into a frame.
 * SnapshotSource::open turns the rate into an interval without contacting the hub; the requests
 * happen in the session's next(), which waits until the next one is due, fetches, and then plans
 * the one after. An offline camera or an undecodable picture is a skip, while a failed request or
 * an empty body is a failure.
 */
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "hubs/image/image.hpp"
#include "hubs/sources/hub_sources.hpp"
#include "sys/text.hpp"

namespace rudivedava::hubs::sources {

using pump::Failure;
using pump::Next;
using pump::Skip;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kMaxImage = 33'554'432;

class SnapshotSession final : public pump::FrameSession {
 public:
  SnapshotSession(const SnapshotSource& source, Clock::duration interval)
      : request_(source.request), camera_(source.camera), access_(source.access),
        offline_header_(source.offline_header), interval_(interval), next_due_(Clock::now()) {}

  bool continuous() const override { return false; }
  void recycle(std::vector<std::uint8_t> pixels) override { spare_pixels_ = std::move(pixels); }

  Result<Next, Failure> next(pump::Signals& signals) override {
    signals.wake->wait_until(next_due_, [&] { return signals.cancelled(); });
    if (signals.cancelled()) return unexpected(pump::cancelled_failure());
    // Read before the fetch, so a request counted while the fetch is running still differs from
    // seen afterwards.
    signals.seen = signals.wake->requests.load();
    const auto start = Clock::now();
    auto r = fetch(signals);
    // Due times run from the start of a fetch: at a 1 s interval, a fetch of 0.3 s leaves a wait
    // of 0.7 s. One of 2.5 s makes the next due at once, with no burst to catch up.
    next_due_ = std::max(start + interval_, Clock::now());
    return r;
  }

 private:
  Result<Next, Failure> fetch(pump::Signals& signals) {
    auto answered = access_->media(request_, signals.cancel);
    if (!answered) return unexpected(std::move(answered).error());
    bool offline = false;
    if (offline_header_) {
      for (const auto& [name, value] : answered->headers) {
        // The comparison is exact, so it relies on lower-case header names; the first match
        // decides.
        if (name != *offline_header_) continue;
        offline = sys::ascii_lower(value) == "true";
        break;
      }
    }
    std::string body;
    try {
      const std::uint64_t cap = request_.limits.body_cap ? std::min(*request_.limits.body_cap, kMaxImage) : kMaxImage;
      body = answered->read_to_end(cap);
    } catch (const Error& e) {
      if (const auto* h = e.record<http::HttpError>()) return unexpected(Failure::from(*h));
      throw;
    }
    // Comes before the empty check, so an offline camera that sends no bytes is skipped rather
    // than failed.
    if (offline) return Next{Skip{"the hub reports the camera offline"}};
    if (body.empty()) {
      return unexpected(Failure::next_source(fmt::format("{} returned an empty image", camera_)));
    }
    auto decoded = image::decode(body, std::exchange(spare_pixels_, {}));
    if (!decoded) return Next{Skip{decoded.error()}};
    return Next{*std::move(decoded)};
  }

  MediaRequest request_;
  std::string camera_;
  std::shared_ptr<const Access> access_;
  std::optional<std::string> offline_header_;
  Clock::duration interval_;
  Clock::time_point next_due_;
  std::vector<std::uint8_t> spare_pixels_;  // a buffer to decode the next picture into
};

}  // namespace

Result<std::unique_ptr<pump::FrameSession>, Failure> SnapshotSource::open(pump::Signals&) const {
  // Not-a-number and rates below 0.01 poll every 100 s.
  const double rate = fps > 0.01 ? fps : 0.01;
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  return std::unique_ptr<pump::FrameSession>(std::make_unique<SnapshotSession>(*this, interval));
}

}  // namespace rudivedava::hubs::sources
