/*
 * Sends camera frames through an encoder to a network address or into a bounded recording. The
 * first push launches the run: frames are converted, offered to a queue and written by a thread to
 * FFmpeg, or to a GStreamer pipeline whose MPEG-TS output FFmpeg repacks. A recording comes back
 * through FFmpeg's standard output to a second thread, which feeds the storage writer. Later
 * pushes must keep the first frame's size and pixel format. stop closes the queue, waits for the
 * processes, joins the threads and then keeps or discards the file; the outcome stays readable
 * through stats.
 */
#include "media_forward/forwarder.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "error/error.hpp"
#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "media/handover.hpp"
#include "media/probes.hpp"
#include "media/relay.hpp"
#include "media/url.hpp"
#include "media_forward/nut.hpp"
#include "storage/admission.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::media {

namespace {

using Clock = std::chrono::steady_clock;

// FFmpeg connects once its encoder has the first frame, and the relay then
// reaches the server: both within this.
constexpr std::chrono::seconds kRelayTimeout{30};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Two seconds of frames, used as the keyframe distance: 30 fps gives 60 and 29.97 gives 59.94,
// rounded to 60. At 0.1 fps the 0.2 rounds to 0 and is raised to 1.
std::uint64_t rounded_interval(double fps) {
  double v = std::round(2 * fps);
  if (v < 1) return 1;
  if (v > 4294967295.0) return 4294967295ull;
  return static_cast<std::uint64_t>(v);
}

// Shared by the recording thread and its Run. The thread writes the fields without a lock, so they
// may be read only after it is joined.
struct RecorderResult {
  // The writer until the recording thread takes it: a thread that cannot
  // start leaves it here for the failure path.
  std::unique_ptr<storage::StorageWriter> pending;
  EncodedOutput output;
  bool abnormal = false;
};

// Removes the output of a recording that never reached its caller; a writer
// already settled is left as it is.
void abort_unsettled(std::unique_ptr<storage::StorageWriter>& writer) noexcept {
  if (!writer) return;
  // This runs from a destructor and while another error is on its way, so a failed removal must
  // not throw.
  try {
    writer->abort();
  } catch (...) {
  }
}

}  // namespace

// One launch with its processes, pipes, threads and log. Members are destroyed in reverse order,
// so the relay and the handover, declared before the processes, go after them.
struct Forwarder::Run {
  std::string encoder;
  // FFmpeg's way to an RTSP server that needs a sign-in, or to the address
  // of an HTTP(S) output with a secret; each outlives FFmpeg.
  std::unique_ptr<RtspRelay> relay;
  std::unique_ptr<HttpHandover> handover;
  Child ffmpeg;
  std::optional<Child> gstreamer;
  // Steady time, for the ten-second window in which push may change the encoder; started_ms holds
  // the wall time that is reported for the recording.
  Clock::time_point started;
  RawLayout layout;
  std::shared_ptr<WriterQueue> queue;
  std::shared_ptr<Log> log;
  SharedExecutable exe;
  std::thread input_writer, recording_writer, ffmpeg_log, gstreamer_log;
  // Set by the input thread when its writer throws; read once that thread is joined.
  std::shared_ptr<bool> input_abnormal = std::make_shared<bool>(false);
  std::shared_ptr<RecorderResult> recorder;
  std::uint64_t started_ms = 0;
  std::uint32_t width = 0, height = 0;
  // Held as long as the run lives, so that other encodes in the count share the processor threads
  // with this one.
  std::optional<ActivitySlot> encode_slot;
  Pipeline pipeline = Pipeline::ffmpeg;
  bool has_recording = false;

  ~Run() {
    // Only reached on failure paths that did not shut down: end everything.
    if (queue) queue->close();
    // The processes end before the joins: a thread waiting on one of their pipes would otherwise
    // hold up the destructor, and a std::thread destroyed while joinable terminates the program.
    ffmpeg.kill();
    if (gstreamer) gstreamer->kill();
    for (auto* t : {&input_writer, &recording_writer, &ffmpeg_log, &gstreamer_log}) {
      if (t->joinable()) t->join();
    }
    // The recording thread is joined by now, so its result can be touched. After an orderly
    // shutdown the writer has already moved out and nothing is removed here.
    if (recorder) {
      abort_unsettled(recorder->pending);
      abort_unsettled(recorder->output.writer);
    }
  }
};

// What shut_down found, for finish to judge. The output is empty for a stream and after a
// recording thread that threw; in_time is false once FFmpeg had to be killed.
struct Forwarder::Shutdown {
  std::unique_ptr<EncodedOutput> output;
  bool in_time = true;
  std::optional<int> status;
  std::optional<std::string> error;
};

std::string gop_text(double fps) { return std::to_string(rounded_interval(fps)); }

// Picks a faster preset as the pixels per second on one thread rise. 1920x1080 at 30 fps is
// 62208000; over 8 threads that is 7776000 and gives veryfast, over 4 it is 15552000 and gives
// superfast. Efficient mode moves one step faster, at most to ultrafast.
std::string x26x_preset(std::uint32_t width, std::uint32_t height, double fps, unsigned threads, bool efficient) {
  double load = static_cast<double>(width) * height * fps / std::max(threads, 1u);
  int level = load <= 12000000 ? 0 : load <= 24000000 ? 1 : 2;
  if (efficient) level = std::min(level + 1, 2);
  return level == 0 ? "veryfast" : level == 1 ? "superfast" : "ultrafast";
}

// A recording goes to standard output, where the recording thread counts and stores it, and not
// straight to its path. A pipe has no file name to take the format from, so the muxer is named.
std::vector<std::string> output_tail(const EncoderPlan& plan) {
  std::vector<std::string> a;
  if (plan.recording) {
    // Fragments of at most half a second: a recording stopped by its size
    // bound ends on a whole fragment, so it loses at most that much.
    if (plan.recording->muxer == "mp4")
      a.insert(a.end(), {"-movflags", "frag_keyframe+empty_moov", "-frag_duration", "500000"});
    a.insert(a.end(), {"-f", plan.recording->muxer, "pipe:1"});
  } else {
    a.insert(a.end(), plan.network_output.begin(), plan.network_output.end());
  }
  return a;
}

// FFmpeg applies options to the next input or output named after them, so everything that
// describes the raw frames must stand before "-i" and the encoder's options after it.
std::vector<std::string> encoder_command_line(const EncoderPlan& p) {
  std::vector<std::string> a = device_arguments(p.encoder);
  a.insert(a.end(), {"-hide_banner", "-loglevel", "error", "-n"});
  // A recording's frames carry their times, so those that wait while the
  // encoder starts keep their spacing; a stream's take the moment FFmpeg
  // reads them, as a live stream should.
  if (p.recording) {
    a.insert(a.end(), {"-f", "nut"});
  } else {
    a.insert(a.end(), {"-f", "rawvideo", "-pix_fmt", p.pix_fmt, "-video_size",
                       std::to_string(p.width) + "x" + std::to_string(p.height), "-framerate", shortest(p.fps),
                       "-use_wallclock_as_timestamps", "1"});
  }
  // Raw frames carry no colour description, so this layout's full range and matrix are stated for
  // the input.
  if (p.yuv422) a.insert(a.end(), {"-color_range", "pc", "-colorspace", "bt470bg"});
  a.insert(a.end(), {"-i", "pipe:0", "-an", "-c:v", p.encoder, "-b:v", p.bitrate, "-g", gop_text(p.fps)});
  auto filters = filter_arguments(p.encoder, p.rgb_input);
  a.insert(a.end(), filters.begin(), filters.end());
  // Keeps the frames' own times instead of repeating or dropping frames to reach a constant rate.
  a.insert(a.end(), {"-fps_mode", "vfr"});
  if (p.preset_threads) {
    a.insert(a.end(), {"-preset", p.preset_threads->first, "-threads", std::to_string(p.preset_threads->second)});
    // In x264 the zerolatency tune also assumes a constant frame rate; force-cfr=0 takes that part
    // back, as frames here come at varying times.
    if (p.encoder == "libx264") a.insert(a.end(), {"-tune", "zerolatency", "-x264-params", "force-cfr=0"});
  }
  if (ends_with(p.encoder, "_videotoolbox")) a.insert(a.end(), {"-realtime", "1"});
  auto tail = output_tail(p);
  a.insert(a.end(), tail.begin(), tail.end());
  return a;
}

// Reads raw frames on descriptor 0 and writes MPEG-TS to descriptor 1, which spawn connects to
// FFmpeg. The frames arrive without any header, so their size, format and rate must be stated in
// full and match what push converts to.
std::vector<std::string> gstreamer_arguments(std::uint32_t width, std::uint32_t height, bool color, double fps,
                                             std::string_view bitrate, std::string_view encoder) {
  auto [num, den] = jetson_fps_fraction(fps);
  std::string interval = std::to_string(rounded_interval(fps));
  // The encoder element gets a plain number: "4M" becomes bitrate=4000000.
  auto bps = parse_bitrate(bitrate);
  std::string parser = encoder == "nvv4l2h264enc" ? "h264parse" : encoder == "nvv4l2h265enc" ? "h265parse" : "av1parse";
  return {"-q", "fdsrc", "fd=0", "!", "rawvideoparse", "width=" + std::to_string(width),
          "height=" + std::to_string(height), std::string("format=") + (color ? "rgba" : "i420"),
          "framerate=" + std::to_string(num) + "/" + std::to_string(den), "!", "nvvidconv", "!",
          "video/x-raw(memory:NVMM),format=NV12", "!", std::string(encoder), "bitrate=" + std::to_string(bps),
          "iframeinterval=" + interval, "idrinterval=" + interval, "insert-sps-pps=true", "!", parser,
          "config-interval=-1", "!", "mpegtsmux", "!", "fdsink", "fd=1"};
}

// The input half of the FFmpeg that follows GStreamer: it copies the encoded video without
// encoding it again. spawn adds the output half from output_tail.
std::vector<std::string> relay_arguments() {
  return {"-hide_banner", "-loglevel", "error", "-n", "-f", "mpegts", "-i", "pipe:0", "-an", "-c:v", "copy"};
}

// Checks first and resolves the destination after, so a bad setting fails before that. No process
// is left running for the forwarding yet; the first frame brings the size that a launch needs.
std::unique_ptr<Forwarder> Forwarder::create(storage::Ledgers& ledgers, ForwardConfig config) {
  config.validate();
  check_auto_encoder(config);
  std::optional<destination::Resolved> resolved;
  if (config.destination) {
    resolved = destination::resolve(config.destination, config.output);
    config.output = resolved->path;
  }
  auto f = std::unique_ptr<Forwarder>(new Forwarder(ledgers, std::move(config)));
  f->destination_ = std::move(resolved);
  return f;
}

// For a caller that has already resolved the destination and may have opened the recording. The
// writer belongs to this function from the start, so if a check fails its unused file is discarded
// before the error goes on.
std::unique_ptr<Forwarder> Forwarder::with_resolved(storage::Ledgers& ledgers, ForwardConfig config,
                                                    std::optional<destination::Resolved> resolved,
                                                    std::unique_ptr<storage::StorageWriter> writer) {
  try {
    config.validate();
    check_auto_encoder(config);
  } catch (const Error& e) {
    if (writer) {
      try {
        storage::discard_output(*writer);
      } catch (const Error& d) {
        throw d.context("remove unused recording output");
      }
    }
    throw;
  }
  auto f = std::unique_ptr<Forwarder>(new Forwarder(ledgers, std::move(config)));
  f->destination_ = std::move(resolved);
  // Noted here because spawn adds this list only for a writer it creates itself.
  if (writer) f->removed_ = writer->removed();
  f->writer_ = std::move(writer);
  return f;
}

Forwarder::Forwarder(storage::Ledgers& ledgers, ForwardConfig config) : ledgers_(ledgers), config_(std::move(config)) {}

// A destructor must not throw, so an error while ending is lost here. Call stop first to learn how
// the recording ended.
Forwarder::~Forwarder() {
  try {
    stop();
  } catch (...) {
  }
}

std::optional<std::string> Forwarder::recording_path() const {
  try {
    auto r = recording_container(config_.output);
    if (r) return r->path;
  } catch (const Error&) {
  }
  return std::nullopt;
}

std::string Forwarder::log_text(const Run& run) const { return trim(redacted_log(*run.log, config_.output)); }

// With "auto" the first candidate that encodes a test at this size wins, leaving out one that
// failed in an earlier launch. A named FFmpeg encoder is only looked up in FFmpeg's listing, not
// tried, so one that is listed but cannot run shows up as an early exit.
std::string Forwarder::choose_encoder(const Executable& exe, const std::string& codec, std::uint32_t width,
                                      std::uint32_t height) const {
  if (config_.encoder == "auto") {
    for (const auto& c : encoder_candidates(codec)) {
      if (skipped_encoder_ && c == *skipped_encoder_) continue;
      if (encoder_works(exe, c, width, height)) return c;
    }
    throw Error(unsupported_message(exe, codec, Size{width, height}));
  }
  const auto& name = config_.encoder;
  validate_encoder(config_.codec, name);
  if (is_gstreamer_encoder(name)) {
    if (!gstreamer_encoder_works(exe, name))
      throw Error("forwarding encoder " + name + " is unavailable or cannot encode on this device");
  } else {
    auto line = listing_line(encoder_listing(exe), name);
    if (!line)
      throw Error("forwarding encoder " + name +
                  " is unavailable in this FFmpeg build; use auto or choose an installed encoder");
    auto first = trim(*line);
    // The first letter of a listing line is the kind of encoder, with V for video.
    if (first.empty() || first[0] != 'V') throw Error("forwarding encoder " + name + " must be a video encoder");
    std::optional<std::string> family;
    // FFmpeg ends the line with "(codec h264)" when the encoder's name differs from the codec's.
    // The seven characters skipped are "(codec ", which leaves "h264"; without that part the
    // family comes from the name.
    auto at = line->find("(codec ");
    if (at != std::string::npos) {
      auto close = line->find(')', at);
      family = line->substr(at + 7, close == std::string::npos ? std::string::npos : close - at - 7);
    } else {
      family = encoder_family(name);
    }
    if (!family || *family != codec)
      throw Error("forwarding encoder " + name + " does not encode the selected " + codec +
                  " codec; choose a matching encoder or change --codec");
  }
  return name;
}

void Forwarder::spawn(std::uint32_t width, std::uint32_t height, const RawLayout& layout) {
  // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > media::kMaxFramePixels)
    throw Error("invalid forwarding dimensions");
  auto recording = recording_container(config_.output);
  auto exe = config_.work.programs->ffmpeg_path();
  auto codec = parse_codec(config_.codec);

  const std::string encoder = choose_encoder(*exe, codec, width, height);

  auto run = std::make_unique<Run>();
  run->encoder = encoder;
  run->layout = layout;
  run->width = width;
  run->height = height;
  run->exe = exe;
  run->has_recording = recording.has_value();
  run->pipeline = !is_gstreamer_encoder(encoder) ? Pipeline::ffmpeg
                  : layout.color                 ? Pipeline::gstreamer_rgba
                                                 : Pipeline::gstreamer_i420;
  // FFmpeg reads a recording's frames with their times; a stream's, and
  // GStreamer's, as raw frames at the frame rate.
  const bool timed = recording && run->pipeline == Pipeline::ffmpeg;
  std::uint32_t raw_tag = 0;
  if (timed) {
    // Asked before any process or file is opened, so an unsupported layout leaves nothing to undo.
    auto tag = nut::raw_tag(layout.pix_fmt);
    if (!tag) throw Error("recording cannot carry the " + layout.pix_fmt + " frame layout");
    raw_tag = *tag;
  }
  EncoderPlan plan;
  plan.encoder = encoder;
  plan.pix_fmt = layout.pix_fmt;
  plan.width = width;
  plan.height = height;
  plan.fps = config_.fps;
  plan.bitrate = config_.bitrate;
  plan.yuv422 = layout.yuv422;
  plan.recording = recording;
  run->log = std::make_shared<Log>();
  if (!recording && needs_relay(config_.output)) {
    // A sign-in never goes on FFmpeg's command line, where every local user
    // can read it: FFmpeg publishes through a relay of ours that signs in.
    run->relay = RtspRelay::start(config_.output, kRelayTimeout, run->log);
    run->log->show_as(run->relay->address(), redact_url(config_.output));
    plan.network_output = output_arguments(run->relay->address());
  } else if (!recording && needs_handover(config_.output)) {
    // Nor does a secret of an HTTP(S) output: FFmpeg is redirected to it.
    run->handover = HttpHandover::start(config_.output, kRelayTimeout, run->log);
    run->log->show_as(run->handover->address(), redact_url(config_.output));
    plan.network_output = output_arguments(run->handover->address());
  } else if (!recording) {
    plan.network_output = output_arguments(config_.output);
  }

  Command cmd = ffmpeg_command(exe->path.string());
  std::optional<Child> gst;
  if (run->pipeline != Pipeline::ffmpeg) {
    auto args = gstreamer_arguments(width, height, layout.color, config_.fps, config_.bitrate, encoder);
    Command g;
    g.program = "gst-launch-1.0";
    g.search_path = true;
    g.args = args;
    g.env = ffmpeg_command(g.program).env;
    g.in = Stdio::pipe;
    g.out = Stdio::pipe;
    g.err = Stdio::pipe;
    try {
      gst = media::spawn(g);
    } catch (const Error& e) {
      throw e.context("cannot launch GStreamer Jetson encoder");
    }
    if (!gst->in) throw Error("GStreamer stdin");
    if (!gst->out) throw Error("GStreamer stdout");
    if (!gst->err) throw Error("GStreamer stderr");
    cmd.extend(relay_arguments());
    auto tail = output_tail(plan);
    cmd.extend(tail);
    cmd.in = Stdio::fd;
    // Only borrowed: gst->out still owns the descriptor and must stay open until FFmpeg has been
    // started.
    cmd.in_fd = gst->out.get();
  } else {
    // These encoders are given RGB input only where a test at this size shows that it works.
    if (layout.color && (ends_with(encoder, "_nvenc") || ends_with(encoder, "_amf")))
      plan.rgb_input = test_encode(*exe, encoder, true, width, height);
    if (encoder == "libx264" || encoder == "libx265") {
      auto [slot, count] = activity_slot("encode");
      run->encode_slot = std::move(slot);
      // The encodes counted as active divide the threads: 8 threads and a count of 2 leave 4 for
      // this one. Both bounds of 1 keep a zero out of the division and the result.
      unsigned threads = std::max(1u, ffmpeg_threads(config_.work.cpu_threads, config_.work.pressure) / std::max(count, 1u));
      plan.preset_threads =
          std::make_pair(x26x_preset(width, height, config_.fps, threads, config_.work.efficient), threads);
    }
    cmd.extend(encoder_command_line(plan));
    cmd.in = Stdio::pipe;
  }
  // Only a recording is read back; a stream's FFmpeg writes to the network itself.
  cmd.out = recording ? Stdio::pipe : Stdio::null;
  cmd.err = Stdio::pipe;

  // Taken as late as possible: if an earlier step throws, a writer opened by the caller is still
  // in writer_, where stop discards it. A second launch finds writer_ empty and creates a new
  // file.
  std::unique_ptr<storage::StorageWriter> writer = std::move(writer_);
  if (!writer && recording) {
    try {
      writer = std::make_unique<storage::StorageWriter>(
          storage::create_writer(ledgers_, recording->path, config_.storage, config_.max_file_bytes));
      removed_.insert(removed_.end(), writer->removed().begin(), writer->removed().end());
    } catch (...) {
      if (gst) gst->kill();
      throw;
    }
  }
  run->started_ms = wall_ms();
  // If FFmpeg does not start, the GStreamer process before it and the file made for it must both
  // go, or they would outlast the failed launch.
  try {
    run->ffmpeg = media::spawn(cmd);
  } catch (const Error& e) {
    if (gst) {
      gst->kill();
      gst->wait();
    }
    if (writer) {
      try {
        writer->abort();
      } catch (const Error& a) {
        throw a.context("remove failed recording output");
      }
    }
    throw e.context("cannot launch FFmpeg forwarder");
  }
  run->started = Clock::now();
  run->queue = std::make_shared<WriterQueue>(timed ? std::optional(recording_timing(config_.fps)) : std::nullopt);
  Fd encoder_input;
  if (gst) {
    // If this process kept the read end too, GStreamer would get no broken pipe when FFmpeg ends.
    gst->out.reset();  // FFmpeg holds it now
    encoder_input = std::move(gst->in);
  } else {
    encoder_input = std::move(run->ffmpeg.in);
  }
  try {
    if (gst) run->gstreamer_log = Log::collect(run->log, std::move(gst->err));
    run->ffmpeg_log = Log::collect(run->log, std::move(run->ffmpeg.err));
    if (writer) {
      run->recorder = std::make_shared<RecorderResult>();
      run->recorder->pending = std::move(writer);
      // The thread holds its own references to the queue and the result and owns FFmpeg's output
      // pipe. An exception must not leave it, as that would end the program; it is marked and the
      // queue closed, so that later pushes fail.
      run->recording_writer =
          std::thread([q = run->queue, r = run->recorder, fd = std::move(run->ffmpeg.out), muxer = recording->muxer]() mutable {
            try {
              r->output = run_recording_writer(q, std::move(fd), std::move(r->pending), muxer);
            } catch (...) {
              r->abnormal = true;
              q->close();
            }
          });
    }
    // The time between two frames, for example 33333333 ns at 30 fps. The pace, repeat and network
    // values serve the untimed writer alone; a timed recording takes its spacing from the arrival
    // times.
    auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(1.0 / config_.fps));
    bool network = !recording;
    bool repeat = gst.has_value() || network;
    std::vector<std::uint8_t> start;
    if (timed) start = nut::stream_start(width, height, raw_tag, config_.fps);
    run->input_writer = std::thread([q = run->queue, a = run->input_abnormal, fd = std::move(encoder_input), interval,
                                     repeat, network, timed, start = std::move(start)]() mutable {
      try {
        if (timed) run_timed_input_writer(q, std::move(fd), std::move(start));
        else run_input_writer(q, std::move(fd), interval, repeat, network);
      } catch (...) {
        *a = true;
        q->close();
      }
    });
  } catch (const std::system_error& e) {
    // Without its threads the run cannot work; the Run's destructor ends it
    // and removes the output of a recording that never started.
    abort_unsettled(writer);
    // The Run must own GStreamer before the throw, so that its destructor ends that process as
    // well.
    if (gst) run->gstreamer = std::move(gst);
    throw Error(std::string("cannot start forwarding thread: ") + e.what());
  }
  if (gst) run->gstreamer = std::move(gst);
  // Set last, so a launch that throws leaves run_ empty and the next push tries a new one.
  run_ = std::move(run);
}

// Ends the run in a fixed order: close the queue, wait for FFmpeg, end GStreamer, then join the
// threads. The threads sit on pipes to these processes, so joining them earlier could wait without
// end.
Forwarder::Shutdown Forwarder::shut_down(Run& run) {
  Shutdown r;
  // Once the input writer is through, its end of the pipe closes and the encoder sees the end of
  // its input, which lets it write its last frames and exit.
  run.queue->close();
  // With GStreamer two processes have to finish one after the other, hence the longer limit.
  auto deadline = Clock::now() + (run.gstreamer ? std::chrono::seconds(6) : std::chrono::seconds(3));
  // What failed before FFmpeg had to be killed. A failure after the kill is
  // its consequence (the input writer meets the pipe it cut), not its cause:
  // the time-out is then what ended the run.
  std::optional<std::string> before_kill;
  try {
    while (!run.ffmpeg.try_wait()) {
      if (Clock::now() >= deadline) {
        before_kill = run.queue->current_error();
        run.ffmpeg.kill();
        run.ffmpeg.wait();
        r.in_time = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } catch (const Error& e) {
    r.error = "cannot inspect FFmpeg forwarding process: " + e.text();
    before_kill = run.queue->current_error();
    run.ffmpeg.kill();
    try {
      run.ffmpeg.wait();
    } catch (const Error&) {
    }
    r.in_time = false;
  }
  r.status = run.ffmpeg.status();
  // FFmpeg has ended, so nothing reads GStreamer's output any more; it gets no further time.
  if (run.gstreamer) {
    try {
      if (!run.gstreamer->try_wait()) run.gstreamer->kill();
      run.gstreamer->wait();
    } catch (const Error&) {
    }
    run.gstreamer->in.reset();
    run.gstreamer->out.reset();
    run.gstreamer->err.reset();
  }
  if (run.gstreamer_log.joinable()) run.gstreamer_log.join();
  if (run.input_writer.joinable()) run.input_writer.join();
  if (*run.input_abnormal && !r.error) r.error = "FFmpeg input writer terminated unexpectedly";
  if (run.recording_writer.joinable()) {
    run.recording_writer.join();
    if (run.recorder->abnormal) {
      if (!r.error) r.error = "FFmpeg recording writer terminated unexpectedly";
    } else {
      r.output = std::make_unique<EncodedOutput>(std::move(run.recorder->output));
    }
  }
  // A queue error replaces what was noted above. After a kill it counts only if the queue already
  // had an error before the kill.
  if (auto e = run.queue->current_error(); e && (r.in_time || before_kill)) r.error = *e;
  // Joined before returning, so the log is complete when finish quotes it.
  if (run.ffmpeg_log.joinable()) run.ffmpeg_log.join();
  return r;
}

// Settles the recording, fills last_ and returns the error to throw, if any. An error does not
// mean that the file is gone: a usable part may be kept and reported beside it.
std::optional<Error> Forwarder::finish(Run& run, Shutdown& result) {
  // Read again, because frames may have been written after stop took its statistics.
  last_.written = run.queue->written.load();
  std::optional<std::string> err = result.error;
  if (result.output && result.output->writer) {
    auto& out = *result.output;
    auto& w = *out.writer;
    if (!err) err = out.error;
    std::uint64_t bytes = w.written();
    bool clean = result.in_time && result.status && *result.status == 0 && !err && bytes >= 1;
    // A clean run is kept from its first byte. Otherwise more than 4096 bytes are needed, and no
    // output error other than one the writer itself marks as failed. So 200 bytes from an FFmpeg
    // that exited with 1 are discarded, while a megabyte from one that was killed for its time-out
    // is kept.
    bool keep = (bytes > 4096 && (!out.error || w.failed())) || clean;
    std::string sha = w.sha256();
    if (keep) {
      try {
        // A recording stopped by its size limit keeps what it wrote.
        storage::finish_kept(w);
        RecordedFile f;
        f.path = utf8::lossy(w.path().string());
        f.sha256 = sha;
        f.codec = config_.codec;
        f.encoder = run.encoder;
        if (destination_) f.destination = destination_->destination;
        f.bytes = bytes;
        f.started_ms = run.started_ms;
        f.ended_ms = wall_ms();
        f.fps = config_.fps;
        last_.recording = f;
      } catch (const Error& e) {
        if (!err) err = "recording finalization failed: " + e.text();
      }
    } else {
      try {
        storage::discard_output(w);
      } catch (const Error& e) {
        if (!err) err = "recording finalization failed: " + e.text();
      }
    }
  }
  std::string log = log_text(run);
  // The log is already part of this message, so the end of the function must not add it a second
  // time.
  bool failed_exit = false;
  if (!err) {
    if (!result.in_time) err = "FFmpeg forwarding shutdown timed out; subprocess was terminated";
    else if (result.status && *result.status != 0) {
      err = "FFmpeg forwarding failed (" + describe_status(*result.status) + "): " + log;
      failed_exit = true;
    }
  }
  last_.error = err;
  if (!err) return std::nullopt;
  if (failed_exit || log.empty()) return Error(*err);
  return Error(*err + ": " + log);
}

// While a run exists the numbers come live from its queue; afterwards last_ holds what stop and
// finish left.
ForwardStats Forwarder::stats() const {
  if (!run_) return last_;
  ForwardStats s;
  s.encoder = run_->encoder;
  s.error = run_->queue->current_error();
  s.accepted = run_->queue->accepted.load();
  s.written = run_->queue->written.load();
  s.dropped = run_->queue->dropped.load();
  s.late = run_->queue->late.load();
  auto since = run_->queue->ms_since_start();
  auto last = run_->queue->last_push_ms.load();
  // A push between the two reads can make last larger than since, and the unsigned difference
  // would then wrap to a huge value. With the last push at 5000 ms the run counts as stalled from
  // 7000 ms on.
  s.stalled = since >= last && since - last >= 2000;
  return s;
}

// Returns true when the frame was queued and false when the queue reports that it replaced one.
// The first call launches the processes and so takes longer.
bool Forwarder::push(types::Frame frame) {
  // A recording's frame is timed by its arrival, before any launch or
  // conversion holds it up.
  const auto arrived = WriterQueue::Clock::now();
  if (!run_) {
    auto layout = layout_for(frame.pixel_format);
    spawn(frame.width, frame.height, layout);
  }
  Run& run = *run_;
  if (frame.width != run.width || frame.height != run.height)
    throw Error("the camera's resolution changed from " + std::to_string(run.width) + "x" + std::to_string(run.height) +
                " to " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                "; start a new recording to continue");
  if (frame.pixel_format != run.layout.pixel_format)
    throw Error("the camera's pixel format changed; start a new recording to continue");
  // A recording with an automatic encoder gets one second choice if FFmpeg fails within ten
  // seconds and the output was not at fault. skipped_encoder_ is then set, which rules out another
  // round and limits the recursion below to one level.
  auto status = run.ffmpeg.try_wait();
  if (status && *status != 0 && config_.encoder == "auto" && !skipped_encoder_ && run.has_recording &&
      !run.queue->output_failed.load() && Clock::now() - run.started <= std::chrono::seconds(10)) {
    // Must come before run_ is moved out, since stats reads it.
    last_ = stats();
    auto taken = std::move(run_);
    auto result = shut_down(*taken);
    std::uint64_t bytes = result.output && result.output->writer ? result.output->writer->written() : 0;
    // More than 4096 bytes may already be a usable recording, so it is settled and the failure
    // reported instead of starting over.
    if (bytes > 4096) {
      auto e = finish(*taken, result);
      if (e) throw *e;
      throw Error("FFmpeg forwarding exited (" + describe_status(*status) + ")");
    }
    // The short file is removed first, because the next launch creates its output at the same
    // path.
    if (result.output && result.output->writer) {
      try {
        result.output->writer->abort();
      } catch (const Error& e) {
        throw e.context("remove failed recording output");
      }
    }
    // Notes the failure under this encoder and size, for example "h264_nvenc yuv 1280x720", so
    // that the probe result no longer stands as working.
    record_probe(*taken->exe, taken->encoder + " yuv " + std::to_string(taken->width) + "x" +
                                  std::to_string(taken->height),
                 false);
    skipped_encoder_ = taken->encoder;
    auto layout = taken->layout;
    // Frees the old run's encode slot before the new launch counts the active encodes. Its layout
    // was copied out for this reason.
    taken.reset();
    spawn(frame.width, frame.height, layout);
    return push(std::move(frame));
  }
  // Looked at before the exit status, as the queue's error tells more about the cause than the
  // exit that followed.
  if (auto e = run.queue->current_error()) {
    auto log = log_text(run);
    throw Error(log.empty() ? *e : *e + ": " + log);
  }
  // Even an exit with status 0 is an error here, because frames are still arriving.
  if (status) throw Error("FFmpeg forwarding exited (" + describe_status(*status) + "): " + log_text(run));
  std::vector<std::uint8_t> bytes = run.pipeline == Pipeline::ffmpeg
                                        ? convert_for_ffmpeg(std::move(frame), run.layout)
                                        : convert_for_gstreamer(frame, run.pipeline == Pipeline::gstreamer_rgba,
                                                                conversion_work(config_.work));
  auto offered = run.queue->offer(std::move(bytes), arrived);
  switch (offered.kind) {
    case WriterQueue::Offer::error: {
      auto log = log_text(run);
      throw Error(log.empty() ? offered.error : offered.error + ": " + log);
    }
    case WriterQueue::Offer::closed: throw Error("FFmpeg forwarding writer stopped");
    case WriterQueue::Offer::queued: return true;
    case WriterQueue::Offer::replaced: return false;
  }
  return false;
}

// May be called again: the second call finds neither writer nor run and leaves last_ as it was.
void Forwarder::stop() {
  last_ = stats();
  // Still set only if no launch got as far as taking it, so its file holds no frames.
  if (writer_) {
    auto w = std::move(writer_);
    try {
      storage::discard_output(*w);
    } catch (const Error& e) {
      throw e.context("remove unused recording output");
    }
  }
  if (!run_) return;
  // run_ is emptied before anything below can throw, so the destructor does not try to end the
  // same run twice.
  auto taken = std::move(run_);
  auto result = shut_down(*taken);
  auto e = finish(*taken, result);
  if (e) throw *e;
}

}  // namespace rudivedava::media
