// The FFmpeg child that encodes the virtual RTSP camera's frames, and the
// three threads around it: frame feeder, encoder reader and diagnostics.

#include <algorithm>
#include <cmath>

#include "frame/convert.hpp"
#include "media/program.hpp"
#include "media/url.hpp"
#include "simulation/server/rtsp/encoder.hpp"
#include "process/process.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::simulation::server::rtsp {

unsigned encoder_threads(runtime::Settings& settings) {
  return std::min(2u, media::ffmpeg_threads(settings.cpu_threads(), settings.pressure()));
}

std::vector<std::string> encoder_arguments(const std::string& bitrate, std::uint32_t width, std::uint32_t height,
                                           double rate, unsigned threads) {
  // A rate of 29.97 is rounded up to 30, so a key frame falls about once a second. The same number
  // goes to -g and -keyint_min, and with scene cuts off the spacing stays fixed, which bounds how
  // long a client can wait for a key frame.
  std::string gop = media::shortest(std::ceil(rate));
  // Raw video on standard input has no framing, so -video_size must match the frames written by
  // feed. yuv420p needs even sides, hence the pad: a width of 641 becomes ceil(320.5) * 2 = 642.
  // aud=1 makes x264 write the delimiters at which AnnexBSplitter cuts, and repeat-headers=1 puts
  // the parameter sets before key frames.
  return {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "rawvideo", "-pixel_format", "rgb24",
          "-video_size", std::to_string(width) + "x" + std::to_string(height), "-framerate", media::shortest(rate),
          "-i", "pipe:0", "-an", "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "ultrafast",
          "-tune", "zerolatency", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-b:v", bitrate, "-g", gop,
          "-keyint_min", gop, "-sc_threshold", "0", "-x264-params", "repeat-headers=1:aud=1", "-threads", std::to_string(threads),
          "-flush_packets", "1", "-f", "h264", "pipe:1"};
}

std::vector<std::string> encoder_environment(const std::vector<std::string>& env) {
  return process::without_secrets(env);
}

void Encoder::feed(sys::Fd input, std::shared_ptr<LatestFrame> latest, std::uint32_t width, std::uint32_t height,
                   const Flags& flags, std::shared_ptr<EncodedStream> stream, runtime::Settings& settings) {
  std::uint64_t last = 0;
  try {
    while (!flags.stopped()) {
      // The 100 ms limit lets the loop look at the stop flags even when no source frame arrives.
      auto taken = latest->wait(last, std::chrono::milliseconds(100));
      if (!taken.frame) continue;
      // The child was started for one size; a frame of another length would shift the boundaries
      // of the frames after it.
      if (taken.frame->width != width || taken.frame->height != height) {
        throw Error("RTSP camera dimensions changed during playback");
      }
      auto rgb = frame::rgb(*taken.frame, frame::work_of(settings));
      int err = 0;
      if (!sys::try_write_all(input.get(), rgb.data(), rgb.size(), &err)) {
        throw Error::os(err ? err : EIO).context("RTSP encoder stopped accepting frames");
      }
      last = taken.sequence;
    }
  } catch (const std::exception& e) {
    // Stopping kills the child, so a broken pipe is expected then and is not reported as a
    // failure.
    if (!flags.stopped()) stream->fail(error_text(e));
  }
}

void Encoder::read(sys::Fd output, const Flags& flags, std::shared_ptr<EncodedStream> stream, double rate,
                   std::shared_ptr<Diagnostics> diagnostics) {
  AnnexBSplitter splitter;
  std::vector<std::uint8_t> chunk(16384);
  for (;;) {
    std::size_t n = 0;
    try {
      n = sys::read_some(output.get(), chunk.data(), chunk.size());
    } catch (const Error&) {
      break;
    }
    if (n == 0 || flags.stopped()) break;
    if (auto failure = splitter.feed(chunk.data(), n, *stream, rate)) {
      stream->fail(*failure);
      return;
    }
  }
  if (flags.stopped()) return;
  std::string text;
  {
    // The child's last words may still be on their way through its standard error.
    std::unique_lock g(diagnostics->mutex);
    // The wait releases the mutex, so collect can still append meanwhile; after one second the
    // text goes out with whatever has arrived.
    diagnostics->ended.wait_for(g, std::chrono::seconds(1), [&] { return diagnostics->done; });
    text = utf8::lossy(std::string_view(reinterpret_cast<const char*>(diagnostics->bytes.data()), diagnostics->bytes.size()));
  }
  stream->fail("RTSP H.264 encoder exited: " + std::string(sys::trim(text)));
}

void Encoder::collect(sys::Fd errors, std::shared_ptr<Diagnostics> diagnostics) {
  std::uint8_t chunk[1024];
  auto finish = [&] {
    {
      // done changes under the mutex, or read could test it, miss the notification and sleep out
      // its full second.
      std::lock_guard g(diagnostics->mutex);
      diagnostics->done = true;
    }
    diagnostics->ended.notify_all();
  };
  for (;;) {
    std::size_t n = 0;
    try {
      n = sys::read_some(errors.get(), chunk, sizeof chunk);
    } catch (const Error&) {
      return finish();
    }
    if (n == 0) return finish();
    std::lock_guard g(diagnostics->mutex);
    // Once the limit is reached room is 0 and nothing more is stored, but reading goes on: a full
    // pipe would block the child on its error output.
    std::size_t room = Diagnostics::kLimit - diagnostics->bytes.size();
    diagnostics->bytes.insert(diagnostics->bytes.end(), chunk, chunk + std::min(room, n));
  }
}

}  // namespace rudivedava::simulation::server::rtsp
