/*
 * Plays a hub's RTSP restream through a media decoder. RtspSource::open first probes the host and
 * port within one second, so that a dead address fails quickly, then opens the URL, starts the
 * decoder and hands it to a session. The session polls the decoder in short waits, so that it can
 * notice cancellation and a stream that has gone silent. Cancellation is reported as its own
 * failure, apart from the ones that describe the restream.
 */
#include <fmt/format.h>

#include "hubs/sources/hub_sources.hpp"
#include "media/backend.hpp"
#include "media/decoder.hpp"
#include "media/open.hpp"

namespace rudivedava::hubs::sources {

using pump::Failure;
using pump::Next;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

Failure marked(std::string message, Category category = Category::operation_failed) {
  return Failure::next_source(std::move(message), category);
}

class RtspSession final : public pump::FrameSession {
 public:
  // The silence clock starts at construction, so the wait for the first frame is limited too.
  RtspSession(std::string camera, std::unique_ptr<media::MediaBackend> decoder)
      : camera_(std::move(camera)), decoder_(std::move(decoder)), last_frame_(Clock::now()) {}

  bool continuous() const override { return true; }

  Result<Next, Failure> next(pump::Signals& signals) override {
    if (signals.cancelled()) return unexpected(pump::cancelled_failure());
    for (;;) {
      // A placeholder that the poll overwrites; when the poll throws, both paths of the handler
      // return.
      types::FrameResult got = types::frame_miss(types::FrameMissKind::timed_out, "");
      try {
        // The short wait bounds how long a cancellation can go unnoticed: it is checked after each
        // poll that times out.
        got = decoder_->next_frame(200ms);
      } catch (const Error& e) {
        if (media::is_stream_ended(e)) return unexpected(ended());
        return unexpected(marked(fmt::format("the RTSP restream of {} failed", camera_)));
      }
      if (got) {
        last_frame_ = Clock::now();
        return Next{*std::move(got)};
      }
      if (got.error().kind != types::FrameMissKind::timed_out) return unexpected(ended());
      // Measured from the last frame delivered, not from the start of this call, so time the
      // caller spends between calls counts as well. A frame that is ready still wins, because this
      // is reached only after a poll has timed out.
      if (Clock::now() - last_frame_ > 30s)
        return unexpected(marked(fmt::format("the RTSP restream of {} sent no frame for 30 s (timed out)", camera_),
                                 Category::timeout));
      if (signals.cancelled()) return unexpected(pump::cancelled_failure());
    }
  }

 private:
  Failure ended() const { return marked(fmt::format("the RTSP restream of {} ended", camera_)); }

  std::string camera_;
  std::unique_ptr<media::MediaBackend> decoder_;
  Clock::time_point last_frame_;
};

}  // namespace

// The operating-system error changes only the hint in the message; the category stays the same.
Failure rtsp_failure(std::string_view camera, const Error& error) {
  // An operating-system failure here is the FFmpeg program missing or not starting.
  const bool missing = error.os_error() != 0;
  return marked(fmt::format(
      "the RTSP restream of {} failed; use stream=snapshot (RTSP needs {} and a restream without a password)", camera,
      missing ? "FFmpeg, which this build cannot find," : "FFmpeg"));
}

Failure rtsp_start_failure(std::string_view camera) {
  return marked(fmt::format("the RTSP restream of {} could not start", camera));
}

Result<std::unique_ptr<pump::FrameSession>, Failure> RtspSource::open(pump::Signals& signals) const {
  if (signals.cancelled()) return unexpected(pump::cancelled_failure());
  // One second covers resolving and connecting together: if resolving takes 700 ms, about 300 ms
  // are left for the connection. A remainder under one millisecond is cut to zero and counts as
  // unreachable.
  const auto deadline = Clock::now() + 1s;
  auto unreachable = [&] {
    return marked(fmt::format("the RTSP restream of {} at {}:{} is not reachable; use stream=snapshot", camera, host,
                              port),
                  Category::unavailable);
  };
  auto addresses = http::resolve(host, port, deadline, 1000ms);
  if (!addresses || addresses->empty()) return unexpected(unreachable());
  if (signals.cancelled()) return unexpected(pump::cancelled_failure());
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return unexpected(unreachable());
  // The port answering is all this proves; the connection closes at once.
  if (!http::connect(*addresses, deadline, left)) return unexpected(unreachable());
  if (signals.cancelled()) return unexpected(pump::cancelled_failure());
  std::unique_ptr<media::MediaBackend> decoder;
  try {
    // A stop, a disconnect or an interrupt ends the wait for FFmpeg within
    // one of its polls.
    decoder = media::open_url_with(url, std::nullopt, 15s, work, [&signals] { return signals.cancelled(); });
  } catch (const Error& e) {
    // Tested before the general case, so that a stop requested during opening is not reported as a
    // failed restream.
    if (e.has(media::open_cancelled_code)) return unexpected(pump::cancelled_failure());
    return unexpected(rtsp_failure(camera, e));
  }
  try {
    decoder->start(0);
  } catch (const Error&) {
    return unexpected(rtsp_start_failure(camera));
  }
  return std::unique_ptr<pump::FrameSession>(std::make_unique<RtspSession>(camera, std::move(decoder)));
}

}  // namespace rudivedava::hubs::sources
