#pragma once
// An FFmpeg child that decodes the first video stream of a source into raw
// PPM images on its standard output, and the reader that turns them into
// RGB8 frames through a queue of at most two.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "error/error.hpp"
#include "media/program.hpp"
#include "media/relay.hpp"
#include "sys/secret.hpp"
#include "types/types.hpp"

namespace rudivedava::media {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

inline constexpr std::uint32_t kRgb8 = 0x02180014;
inline constexpr std::uint64_t kMaxFrameBytes = 268435456;  // 256 MiB
// The most pixels an RGB frame may have within kMaxFrameBytes (89478485).
inline constexpr std::uint64_t kMaxFramePixels = kMaxFrameBytes / 3;

// FFmpeg's images reach us through a stream socket: through a pipe its
// copy in and our copy out would take turns on the pipe's lock, and FFmpeg
// would wait for each of ours. A send buffer of 4 MiB (the kernel doubles
// it, where the system allows that much) holds a whole 1080p image, so
// FFmpeg writes one without waiting while we make the storage for the
// next; a system that allows less caps it.
inline constexpr int kOutputSocketBytes = 4 << 20;

// The decoder's end of stream: its message names the cause with FFmpeg's
// own last words.
inline constexpr ErrorCode stream_ended_code{"media.stream_ended"};
Error stream_ended(std::string message);
bool is_stream_ended(const Error& e);

struct DecoderQueue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<types::Frame> frames;
  std::optional<std::string> end;
  bool closed = false;
};

// Reads PPM header tokens through a small buffer.
class PpmReader {
 public:
  explicit PpmReader(int fd) : fd_(fd) {}
  // One header token; throws "media stream ended" at the end of the output.
  std::string token();
  // Reads exactly n bytes into out.
  void read_exact(std::uint8_t* out, std::size_t n);
  bool at_end();

 private:
  bool fill();
  int fd_;
  std::vector<char> buf_ = std::vector<char>(8192);
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
};

std::string read_ppm_token(PpmReader& reader);
std::uint32_t parse_ppm_number(std::string_view token);

struct DecoderCommand {
  std::vector<std::string> args;
  bool live = false;
  // What FFmpeg reads on its standard input before anything else: the
  // address of an input whose secret must stay off the command line.
  std::optional<sys::SecretBuffer> script;
};

// A network source other than RTSP whose address carries what redaction
// hides (a sign-in, a stream key, a passphrase): FFmpeg reads such an
// address from a concat script on its standard input, which only this
// user's processes can reach, instead of its arguments.
bool reads_address_from_script(std::string_view source);
// The concat script that opens `source` with the network options FFmpeg
// would otherwise take on its command line.
sys::SecretBuffer address_script(std::string_view source, Nanos open_timeout);

// The whole FFmpeg argument list of a decoder; hwaccel and threads are the
// resolved choices (none: the caller's options carry them or none apply);
// local_formats, when given, are the only demuxers a local file may use
// (unless the input options name the demuxer). A relayed source is the
// one-time address of an RtspRelay, which carries RTP interleaved only; a
// source that reads_address_from_script becomes a script (its `script`).
DecoderCommand decoder_command_line(const std::string& source, Nanos open_timeout,
                                    const std::vector<std::string>& input_options,
                                    const std::vector<std::string>& output_options,
                                    const std::optional<std::string>& hwaccel_method,
                                    std::optional<unsigned> threads,
                                    const std::optional<std::string>& local_formats = std::nullopt,
                                    bool relayed = false);

// The format FFmpeg refused under the local-file demuxer list, from its log.
std::optional<std::string> refused_list_format(std::string_view log);

// Threads per decoder: 1 when efficient or when decoders outnumber the
// budget, else budget / active at most 4.
unsigned decoder_threads(bool efficient, unsigned budget, unsigned active);

class Decoder {
 public:
  static std::unique_ptr<Decoder> spawn_with_output(const std::string& source, Nanos open_timeout,
                                                    const std::vector<std::string>& input_options,
                                                    const std::vector<std::string>& output_options,
                                                    const Work& work);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // A frame; a time-out or the stream's end (its error carrying
  // stream_ended_code) come back as misses.
  types::FrameResult next_frame(Nanos timeout);
  // Takes a queued frame without waiting.
  std::optional<types::Frame> try_frame();
  void stop();
  bool exited_cleanly();
  // The child's status once it has exited, polled without waiting.
  std::optional<int> exit_status();
  // The reader recorded an end (the queue may still hold frames).
  bool ended();
  std::optional<std::string> end_text();
  const std::string& source() const { return source_; }
  const Log& log() const { return *log_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  Decoder() = default;
  std::string build_end_message();

  std::string source_;
  Child child_;
  std::optional<std::string> end_message_;
  std::shared_ptr<DecoderQueue> queue_;
  std::shared_ptr<Log> log_;
  SharedExecutable exe_;
  std::thread reader_, collector_;
  std::optional<ActivitySlot> slot_;
  // FFmpeg's way to a camera that needs a sign-in (needs_relay); it goes
  // once FFmpeg has.
  std::unique_ptr<RtspRelay> relay_;
  std::vector<std::string> arguments_;
  bool stopped_ = false;
};

}  // namespace rudivedava::media
