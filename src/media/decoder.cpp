#include "media/decoder.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "frame/buffer.hpp"
#include "media/encoder.hpp"
#include "media/native.hpp"
#include "media/probes.hpp"
#include "media/url.hpp"
#include "utf8/utf8.hpp"
#include "sys/fd.hpp"

namespace rudivedava::media {

namespace {

// One SPS, one PPS and one IDR slice of a 64x64 Baseline level 1.0
// picture, padded with trailing zero bytes: enough for FFmpeg to pick a
// hardware decoder when it can.
constexpr unsigned char kProbeStream[65] = {
    0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x0a, 0xd9, 0x04, 0x26, 0xc0, 0x44, 0x00, 0x00, 0x03, 0x00,
    0x04, 0x00, 0x00, 0x03, 0x00, 0xc8, 0x3c, 0x48, 0x99, 0x20, 0x00, 0x00, 0x00, 0x01, 0x68, 0xcb, 0x80,
    0x65, 0x2c, 0x80, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x3f, 0x27, 0x27, 0x27, 0x27, 0x5d, 0x75, 0xd7,
    0x5d, 0x75, 0xd7, 0x5d, 0x75, 0xd7, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool contains(const std::vector<std::string>& args, std::string_view a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whole microseconds, at least 1.
std::uint64_t micros(Nanos d) {
  auto us = d.count() / 1000;
  return us < 1 ? 1 : static_cast<std::uint64_t>(us);
}

// Resolves "auto" with the probe record, testing when it holds no trusted answer.
bool auto_hwaccel_works(const Executable& exe) {
  std::optional<Found> verdict;
  with_probes(exe, [&](Probes& p) { verdict = p.hwaccel; });
  auto now = wall_ms();
  if (verdict && verdict->works) return true;
  if (verdict && trusted(*verdict, now)) return false;
  std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "verbose", "-hwaccel", "auto",
                                   "-f", "h264", "-i", "pipe:0", "-f", "null", "-"};
  TimedOutput r;
  try {
    r = timed_output(exe.path.string(), args,
                     std::string_view(reinterpret_cast<const char*>(kProbeStream), sizeof kProbeStream),
                     std::chrono::seconds(5));
  } catch (const Error&) {
    return true;
  }
  if (r.timed_out) return true;
  bool works = r.output.find("Using auto hwaccel type") != std::string::npos;
  with_probes(exe, [&](Probes& p) {
    p.hwaccel = Found{works, wall_ms()};
    save_probes(exe, p);
  });
  return works;
}

std::uint64_t since(Clock::time_point start) {
  auto now = Clock::now();
  if (now < start) return 0;
  auto ns = std::chrono::duration_cast<Nanos>(now - start).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Storage of exactly `size` bytes: `have` when it fits, else a new block.
// (A vector zero-fills what it allocates; that pass is what reuse saves.)
// A new block of an image's size comes fresh from the kernel, as the one
// handed on is freed by its reader: on 2 MiB pages it faults in a few
// times instead of once per 4 KiB, which took the reader's thread about as
// long as reading the image itself.
void size_storage(std::vector<std::uint8_t>& have, std::size_t size) {
  if (have.size() == size) return;
  std::vector<std::uint8_t>().swap(have);
  have = frame::output_bytes(size);
}

void reader_loop(int fd, std::shared_ptr<DecoderQueue> q, Clock::time_point start, bool live) {
  {
    std::lock_guard lock(q->mutex);
    if (q->closed) return;
  }
  PpmReader in(fd);
  std::uint64_t count = 0;
  // The storage the next image is read into. It is made ready as soon as
  // an image has been handed on, while FFmpeg is still decoding the next
  // one: allocating and zero-filling it between the header and the raster
  // would stall FFmpeg's write with the pipe full. A live frame dropped
  // unseen gives its storage back here.
  std::vector<std::uint8_t> storage;
  while (true) {
    types::Frame frame;
    try {
      ++count;
      if (read_ppm_token(in) != "P6") throw Error("FFmpeg emitted an unsupported image format");
      std::uint32_t w = parse_ppm_number(read_ppm_token(in));
      std::uint32_t h = parse_ppm_number(read_ppm_token(in));
      std::uint32_t maxval = parse_ppm_number(read_ppm_token(in));
      if (maxval != 255) throw Error("unsupported PPM sample depth");
      unsigned __int128 size = static_cast<unsigned __int128>(w) * h * 3;
      if (size > ~std::uint64_t{0}) throw Error("media frame dimension overflow");
      if (w == 0 || h == 0 || size > kMaxFrameBytes) throw Error("media frame exceeds 256 MiB limit");
      size_storage(storage, static_cast<std::size_t>(size));
      frame.data = std::move(storage);
      in.read_exact(frame.data.data(), frame.data.size());
      frame.frame_id = count;
      frame.timestamp_ns = since(start);
      frame.width = w;
      frame.height = h;
      frame.pixel_format = kRgb8;
    } catch (const Error& e) {
      std::lock_guard lock(q->mutex);
      q->end = e.text();
      q->cv.notify_all();
      return;
    }
    const std::size_t size = frame.data.size();
    std::vector<std::uint8_t> dropped;  // freed outside the queue's lock
    {
      std::unique_lock lock(q->mutex);
      if (live) {
        while (q->frames.size() > 1) {
          dropped = std::move(q->frames.front().data);
          q->frames.pop_front();
        }
      } else {
        q->cv.wait(lock, [&] { return q->frames.size() < 2 || q->closed; });
      }
      if (q->closed) return;
      q->frames.push_back(std::move(frame));
      q->cv.notify_all();
    }
    if (!dropped.empty()) storage = std::move(dropped);
    size_storage(storage, size);
  }
}

}  // namespace

Error stream_ended(std::string message) { return Error(stream_ended_code, std::move(message)); }
bool is_stream_ended(const Error& e) { return e.has(stream_ended_code); }

bool PpmReader::fill() {
  if (eof_) return false;
  std::size_t n = sys::read_some(fd_, buf_.data(), buf_.size());
  if (n == 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  len_ = n;
  return true;
}

bool PpmReader::at_end() { return pos_ >= len_ && !fill(); }

std::string PpmReader::token() {
  std::string tok;
  auto next = [&](char& c) -> bool {
    if (pos_ >= len_ && !fill()) return false;
    c = buf_[pos_++];
    return true;
  };
  char c = 0;
  while (true) {
    if (!next(c)) throw Error("media stream ended");
    if (is_space(c)) continue;
    if (c == '#') {
      std::size_t n = 0;
      while (true) {
        if (!next(c)) throw Error("media stream ended");
        if (++n > 4096) throw Error("PPM comment is too long");
        if (c == '\n') break;
      }
      continue;
    }
    break;
  }
  tok.push_back(c);
  while (true) {
    if (!next(c)) throw Error("media stream ended");
    if (is_space(c)) return tok;
    tok.push_back(c);
    if (tok.size() > 32) throw Error("PPM header token is too long");
  }
}

void PpmReader::read_exact(std::uint8_t* out, std::size_t n) {
  std::size_t have = std::min(n, len_ - pos_);
  std::memcpy(out, buf_.data() + pos_, have);
  pos_ += have;
  if (have == n) return;
  std::size_t got = 0;
  try {
    got = sys::read_full(fd_, out + have, n - have);
  } catch (const Error& e) {
    throw e.context("truncated FFmpeg RGB frame");
  }
  if (got < n - have) throw Error("failed to fill whole buffer").context("truncated FFmpeg RGB frame");
}

std::string read_ppm_token(PpmReader& reader) { return reader.token(); }

std::uint32_t parse_ppm_number(std::string_view token) {
  auto v = try_parse_u32(token);
  if (!v) throw Error("invalid PPM dimensions");
  return *v;
}

unsigned decoder_threads(bool efficient, unsigned budget, unsigned active) {
  if (efficient) return 1;
  if (active > budget) return 1;
  return std::max(1u, std::min(budget / std::max(active, 1u), 4u));
}

std::optional<std::string> refused_list_format(std::string_view log) {
  // FFmpeg: "[hls @ 0x55d0c0ffee00] Format not on whitelist '...'"
  auto at = log.find("] Format not on whitelist");
  if (at == std::string_view::npos) return std::nullopt;
  auto open = log.rfind('[', at);
  if (open == std::string_view::npos) return "playlist";
  auto name = log.substr(open + 1, at - open - 1);
  name = name.substr(0, name.find(" @"));
  if (name.empty() || name.size() > 32) return "playlist";
  return std::string(name);
}

// What the inner input of an address script may use: the network
// protocols of the sources, never a local file.
constexpr const char* kScriptProtocols =
    "pipe,http,https,httpproxy,tls,tcp,udp,rtp,srtp,rtmp,rtmps,rtmpt,rtmpts,ffrtmphttp,srt,crypto,data";

// The first video stream as PPM images on standard output.
constexpr const char* kImageOutput[] = {"-map", "0:v:0",      "-an",  "-sn", "-dn",      "-fps_mode", "passthrough",
                                        "-f",   "image2pipe", "-c:v", "ppm", "-pix_fmt", "rgb24",     "pipe:1"};

bool reads_address_from_script(std::string_view source) {
  if (!is_network_source(source) || native_input(std::string(source))) return false;
  const auto scheme = url_scheme(source);
  if (*scheme == "rtsp" || *scheme == "rtsps") return false;  // the relay's
  if (*scheme == "udp" || *scheme == "rtp") {
    // No sign-in there: the "@" of a listening address (udp://@:5004) is none.
    std::string bare(source);
    if (const std::size_t at = bare.find("://@"); at != std::string::npos) bare.erase(at + 3, 1);
    return redact_url(bare) != bare;
  }
  return redact_url(source) != source;
}

sys::SecretBuffer address_script(std::string_view source, Nanos open_timeout) {
  sys::SecretBuffer s;
  s.append("ffconcat version 1.0\nfile '");
  // Inside quotes nothing is escaped: a quote closes them, is written
  // escaped, and opens them again.
  std::string address = with_lower_scheme(source);
  for (char c : address) {
    if (c == '\'') s.append("'\\''");
    else s.push_back(c);
  }
  sys::zero(address.data(), address.capacity());
  s.append("'\noption rw_timeout ");
  s.append(std::to_string(micros(open_timeout)));
  s.append("\n");
  return s;
}

DecoderCommand decoder_command_line(const std::string& source, Nanos open_timeout,
                                    const std::vector<std::string>& input_options,
                                    const std::vector<std::string>& output_options,
                                    const std::optional<std::string>& hwaccel_method,
                                    std::optional<unsigned> threads,
                                    const std::optional<std::string>& local_formats, bool relayed) {
  DecoderCommand c;
  auto& a = c.args;
  a = {"-nostdin", "-hide_banner", "-loglevel", "error"};
  if (hwaccel_method) a.insert(a.end(), {"-hwaccel", *hwaccel_method});
  if (threads) a.insert(a.end(), {"-threads", std::to_string(*threads)});
  auto scheme = url_scheme(source);
  std::string input;
  auto native = native_input(source);
  const bool scripted = !relayed && reads_address_from_script(source);
  if (scripted) {
    // The address and its time-out come in the script; the concat list
    // opens what it names only from this list of protocols.
    c.script = address_script(source, open_timeout);
    a.insert(a.end(), input_options.begin(), input_options.end());
    a.insert(a.end(), {"-protocol_whitelist", kScriptProtocols, "-f", "concat", "-safe", "0", "-i", "pipe:0"});
    a.insert(a.end(), output_options.begin(), output_options.end());
    a.insert(a.end(), std::begin(kImageOutput), std::end(kImageOutput));
    c.live = true;
    return c;
  }
  if (native) {
    a.insert(a.end(), {"-f", native->format});
    input = native->input;
  } else if (scheme && *scheme == "file") {
    input = "file:" + utf8::lossy(local_file_path(source));
  } else {
    input = with_lower_scheme(source);
  }
  a.insert(a.end(), input_options.begin(), input_options.end());
  bool local = !scheme || *scheme == "file";
  if (relayed) {
    a.insert(a.end(), {"-rtsp_transport", "tcp", "-timeout", std::to_string(micros(open_timeout))});
  } else if (scheme && (*scheme == "rtsp" || *scheme == "rtsps")) {
    a.insert(a.end(), {"-rtsp_flags", "prefer_tcp", "-rtsp_transport", "tcp+udp", "-timeout",
                       std::to_string(micros(open_timeout))});
  } else if (scheme && !native && !local && *scheme != "avfoundation" && *scheme != "dshow") {
    a.insert(a.end(), {"-rw_timeout", std::to_string(micros(open_timeout))});
  }
  // Both lists are a decision of ours beyond the plain command line: a local
  // file must not reach the network through a playlist or concat list inside
  // it, nor other local files. The protocol list keeps it off the network,
  // the demuxer list refuses the list formats themselves. A caller that names
  // the demuxer has chosen the format and keeps it.
  if (local && !contains(input_options, "-protocol_whitelist")) a.insert(a.end(), {"-protocol_whitelist", "file"});
  if (local && local_formats && !contains(input_options, "-format_whitelist") && !contains(input_options, "-f"))
    a.insert(a.end(), {"-format_whitelist", *local_formats});
  a.insert(a.end(), {"-i", input});
  a.insert(a.end(), output_options.begin(), output_options.end());
  a.insert(a.end(), std::begin(kImageOutput), std::end(kImageOutput));
  c.live = scheme.has_value() && !local;
  return c;
}

std::unique_ptr<Decoder> Decoder::spawn_with_output(const std::string& source, Nanos open_timeout,
                                                    const std::vector<std::string>& input_options,
                                                    const std::vector<std::string>& output_options,
                                                    const Work& work) {
  validate_source(source);
  if (open_timeout.count() <= 0 || Clock::time_point::max() - Clock::now() < open_timeout)
    throw Error("media timeout must be positive and fit in the monotonic clock");
  SharedExecutable exe;
  try {
    exe = work.programs->ffmpeg_path();
  } catch (const Error& e) {
    throw e.context("cannot start FFmpeg decoder");
  }
  std::optional<std::string> method;
  if (!contains(input_options, "-hwaccel")) {
    std::string m = work.programs->hwaccel();
    validate_hwaccel(m);
    if (m == "off") m = "none";
    if (m == "auto") {
      if (auto_hwaccel_works(*exe)) method = "auto";
    } else if (m != "none") {
      method = m;
    }
  }
  auto d = std::unique_ptr<Decoder>(new Decoder());
  std::optional<unsigned> threads;
  if (!contains(input_options, "-threads")) {
    auto [slot, active] = activity_slot("decode");
    d->slot_ = std::move(slot);
    threads = decoder_threads(work.efficient, ffmpeg_threads(work.cpu_threads, work.pressure), active);
  }
  std::optional<std::string> formats;
  if (auto scheme = url_scheme(source); !scheme || *scheme == "file") formats = local_file_formats(*exe);
  d->log_ = std::make_shared<Log>();
  // A sign-in never goes on FFmpeg's command line, where every local user
  // can read it: FFmpeg reaches such a camera through a relay of ours.
  if (needs_relay(source)) {
    d->relay_ = RtspRelay::start(source, open_timeout, d->log_);
    d->log_->show_as(d->relay_->address(), redact_url(source));
  }
  auto plan = decoder_command_line(d->relay_ ? d->relay_->address() : source, open_timeout, input_options,
                                   output_options, method, threads, formats, d->relay_ != nullptr);
  d->source_ = source;
  d->arguments_ = plan.args;
  Command cmd = ffmpeg_command(exe->path.string());
  cmd.extend(plan.args);
  cmd.out = Stdio::socket;
  cmd.socket_bytes = kOutputSocketBytes;
  cmd.err = Stdio::pipe;
  if (plan.script) {
    cmd.in = Stdio::pipe;
    // FFmpeg names its input after the script it read it from.
    d->log_->show_as("pipe:0", redact_url(source));
  }
  d->child_ = spawn(cmd);
  if (plan.script) {
    // A pipe holds far more than a script: this never waits on FFmpeg.
    int err = 0;
    const bool written = try_write_all(d->child_.in.get(), plan.script->data(), plan.script->size(), &err);
    d->child_.in.reset();
    if (!written) {
      d->child_.kill();
      throw Error::os(err, "cannot hand FFmpeg the address of " + redact_url(source));
    }
  }
  d->exe_ = exe;
  d->collector_ = Log::collect(d->log_, std::move(d->child_.err));
  d->queue_ = std::make_shared<DecoderQueue>();
  auto start = Clock::now();
  d->reader_ = std::thread([fd = std::move(d->child_.out), q = d->queue_, start, live = plan.live]() mutable {
    reader_loop(fd.get(), q, start, live);
  });
  return d;
}

Decoder::~Decoder() { stop(); }

std::optional<types::Frame> Decoder::try_frame() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->frames.empty()) return std::nullopt;
  types::Frame f = std::move(queue_->frames.front());
  queue_->frames.pop_front();
  queue_->cv.notify_all();
  return f;
}

bool Decoder::ended() {
  std::lock_guard lock(queue_->mutex);
  return queue_->end.has_value();
}

std::optional<std::string> Decoder::end_text() {
  std::lock_guard lock(queue_->mutex);
  return queue_->end;
}

std::optional<int> Decoder::exit_status() {
  try {
    return child_.try_wait();
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool Decoder::exited_cleanly() {
  auto st = exit_status();
  return st && *st == 0;
}

std::string Decoder::build_end_message() {
  if (end_message_) return *end_message_;
  auto limit = Clock::now() + std::chrono::milliseconds(200);
  while (!exit_status() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (exit_status() && reader_.joinable()) reader_.join();
  std::string message = redact_source_in(end_text().value_or("media stream ended"), source_);
  auto log = trim(redacted_log(*log_, source_));
  if (auto refused = refused_list_format(log)) {
    message += fmt::format(": {} names other files or addresses ({} list), which a local media file may not follow; "
                           "open the files it names directly",
                           redact_url(source_), *refused);
  } else if (!log.empty()) {
    message += ": " + log;
  }
  end_message_ = message;
  return message;
}

types::FrameResult Decoder::next_frame(Nanos timeout) {
  auto deadline = Clock::now() + timeout;
  std::unique_lock lock(queue_->mutex);
  while (true) {
    if (!queue_->frames.empty()) {
      types::Frame f = std::move(queue_->frames.front());
      queue_->frames.pop_front();
      queue_->cv.notify_all();
      return f;
    }
    if (queue_->end) {
      lock.unlock();
      return types::frame_miss(types::FrameMissKind::ended, stream_ended(build_end_message()));
    }
    if (Clock::now() >= deadline)
      return types::frame_miss(types::FrameMissKind::timed_out, "media frame capture timed out: " + redact_url(source_));
    queue_->cv.wait_until(lock, deadline);
  }
}

void Decoder::stop() {
  if (stopped_ || !queue_) return;
  stopped_ = true;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    queue_->cv.notify_all();
  }
  if (!exit_status()) {
    child_.kill();
    try {
      child_.wait();
    } catch (const Error&) {
    }
  }
  if (reader_.joinable()) reader_.join();
  if (collector_.joinable()) collector_.join();
  relay_.reset();
}

}  // namespace rudivedava::media
