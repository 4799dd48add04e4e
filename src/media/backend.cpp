/*
 * Presents a file, network stream or capture device as a camera with a small register image and
 * frames from a decoder. The XML, image() and write_memory share one register layout and must
 * change together. Accepted setting writes change the state and drop the decoder, and
 * decoder_arguments turns that state into options at the next spawn. open_input fetches a first
 * frame, whose size fills the registers and which next_frame hands out first. When a network
 * stream ends, next_frame and schedule_reconnect carry the retry state from call to call.
 */
#include "media/backend.hpp"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <tuple>

#include "media/decoder.hpp"
#include "media/diagnostics.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

namespace {

// Mode register value while no mode is selected; written back, it fails the index check in
// write_memory.
constexpr std::uint32_t kNoMode = 0xFFFFFFFF;

// Low byte first, and b must already reach at + 4: 640 (0x280) becomes 80 02 00 00.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& b) {
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// Looks at the path alone, so a query or fragment does not hide the extension: "clip.MP4?t=5"
// gives ".mp4". A dot before the last slash belongs to a directory or host and does not count.
bool video_file_url(std::string_view source) {
  auto scheme = url_scheme(source);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
  auto path = source.substr(0, source.find_first_of("?#"));
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  auto ext = ascii_lower(path.substr(dot));
  for (std::string_view e : {".avi", ".m4v", ".mkv", ".mov", ".mp4", ".mpeg", ".mpg", ".ogv", ".webm", ".wmv"}) {
    if (ext == e) return true;
  }
  return false;
}

// At either end of the mode's rate range the text comes from the frame interval, in ten-millionths
// of a second, rather than the rounded rate. The added half keeps it clear of a rounding edge:
// 333333 gives 29.999985000, and dividing 10000000 by that and truncating yields 333333 again.
// Rates between the ends are printed as they are.
std::string rate_text(const MediaSettings& s) {
  if (s.selected && *s.selected < s.modes.size()) {
    const Mode& m = s.modes[*s.selected];
    if (m.rate && m.intervals) {
      std::optional<std::uint32_t> interval;
      if (s.frame_rate >= m.rate->max) interval = m.intervals->first;
      else if (s.frame_rate <= m.rate->min) interval = m.intervals->second;
      if (interval) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9f", 10000000.0 / (*interval + 0.5));
        return buf;
      }
    }
  }
  return shortest(s.frame_rate);
}

}  // namespace

// The patterns must stay lower case, since the text is lowered first. The space after 401 and 403
// keeps longer numbers such as 4010 from matching.
bool is_auth_failure_line(std::string_view text) {
  auto l = ascii_lower(text);
  for (std::string_view p : {"401 ", "403 ", "unauthorized", "forbidden"}) {
    if (l.find(p) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::uint8_t> read_register(const std::vector<std::uint8_t>& image, std::uint64_t address,
                                        std::size_t length) {
  // Tested by subtraction because the sum could wrap: an address two below 2^64 plus length 4
  // would come out as 2 and pass the size check.
  if (address > ~std::uint64_t{0} - length) throw Error("media register range overflow");
  if (address + length > image.size()) throw Error("unknown media register");
  return {image.begin() + static_cast<std::ptrdiff_t>(address),
          image.begin() + static_cast<std::ptrdiff_t>(address + length)};
}

// A mode list takes precedence over playback, so at most one of VideoMode and PlaybackSpeed is
// described. Address 16 appears twice: reads give the acquiring flag that locks the settings,
// writes are the start and stop command.
std::string xml_for_mode(bool writable, const std::vector<Mode>& modes, bool playback) {
  std::string x =
      "<RegisterDescription><Category Name='Root'><pFeature>Width</pFeature><pFeature>Height</pFeature>"
      "<pFeature>PixelFormat</pFeature><pFeature>PayloadSize</pFeature><pFeature>AcquisitionFrameRate</pFeature>"
      "<pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>";
  if (!modes.empty()) x += "<pFeature>VideoMode</pFeature>";
  else if (playback) x += "<pFeature>PlaybackSpeed</pFeature>";
  x += "</Category>";
  const char* names[] = {"Width", "Height", "PixelFormat", "PayloadSize"};
  for (int i = 0; i < 4; ++i) {
    bool rw = writable && i < 2;
    std::string n = names[i];
    x += "<Integer Name='" + n + "'><pValue>" + n + "Reg</pValue>" +
         (rw ? "<Min>16</Min><Max>8192</Max><pIsLocked>IsAcquiring</pIsLocked>" : "") + "</Integer><IntReg Name='" +
         n + "Reg'><Address>" + std::to_string(i * 4) + "</Address><Length>4</Length><AccessMode>" +
         (rw ? "RW" : "RO") + "</AccessMode><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
  }
  x += std::string(
           "<Float Name='AcquisitionFrameRate'><pValue>FrameRateReg</pValue><Min>0.1</Min><Max>240</Max><Unit>Hz</Unit>"
           "<pIsLocked>IsAcquiring</pIsLocked></Float><FloatReg Name='FrameRateReg'><Address>20</Address><Length>8</"
           "Length><AccessMode>") +
       (writable ? "RW" : "RO") +
       "</AccessMode><Endianess>LittleEndian</Endianess></FloatReg><Integer Name='IsAcquiring'><pValue>AcquiringReg</"
       "pValue></Integer><IntReg Name='AcquiringReg'><Address>16</Address><Length>4</Length><AccessMode>RO</"
       "AccessMode><Endianess>LittleEndian</Endianess></IntReg>";
  if (!modes.empty()) {
    std::string entries;
    // The entry's value is the index into modes, which write_memory takes back at address 28; both
    // need the same list in the same order.
    for (std::size_t i = 0; i < modes.size(); ++i)
      entries += "<EnumEntry Name='" + mode_name(modes[i]) + "'><Value>" + std::to_string(i) + "</Value></EnumEntry>";
    x += "<Enumeration Name='VideoMode'><pValue>VideoModeReg</pValue>" + entries +
         "<pIsLocked>IsAcquiring</pIsLocked></Enumeration><IntReg Name='VideoModeReg'><Address>28</Address><Length>4</"
         "Length><AccessMode>RW</AccessMode><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
  } else if (playback) {
    x += "<Enumeration Name='PlaybackSpeed'><ToolTip>RealTime plays the file at its frame rate in live view and "
         "recordings, while captures read it as fast as they ask; Fastest always decodes every frame as fast as "
         "possible</ToolTip><EnumEntry Name='RealTime'><Value>1</Value></EnumEntry><EnumEntry "
         "Name='Fastest'><Value>0</Value></EnumEntry><pValue>PlaybackReg</pValue><pIsLocked>IsAcquiring</pIsLocked></"
         "Enumeration><IntReg Name='PlaybackReg'><Address>32</Address><Length>4</Length><AccessMode>RW</"
         "AccessMode><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
  }
  x += "<Command Name='AcquisitionStart'><pValue>Control</pValue><CommandValue>1</CommandValue></Command><Command "
       "Name='AcquisitionStop'><pValue>Control</pValue><CommandValue>0</CommandValue></Command><IntReg "
       "Name='Control'><Address>16</Address><Length>4</Length><AccessMode>WO</AccessMode></IntReg></"
       "RegisterDescription>";
  return x;
}

MediaBackend::MediaBackend(MediaSettings settings) : s_(std::move(settings)) {}

// Growing the string to its capacity first lets the wipe reach spare bytes left by a longer
// earlier value, and does not reallocate. explicit_bzero is used because a plain memset before
// destruction may be optimised away.
MediaBackend::~MediaBackend() {
  drop_decoder();
  // The source may carry a password.
  s_.source.resize(s_.source.capacity());
  ::explicit_bzero(s_.source.data(), s_.source.size());
}

bool MediaBackend::local_file() const {
  auto scheme = url_scheme(s_.source);
  return !scheme || *scheme == "file";
}

// The pending frame goes too, since it was decoded under the settings being given up.
void MediaBackend::drop_decoder() {
  decoder_.reset();
  pending_.reset();
}

Error MediaBackend::unsupported(std::uint32_t width, std::uint32_t height, double rate) const {
  return Error(unsupported_text(s_.modes, width, height, rate, s_.source));
}

// Reads the pacing and the selected mode at the moment of a spawn, so a later change needs a new
// decoder. Only local files played in real time are throttled with -readrate; other sources that
// are not native get no options.
std::vector<std::string> MediaBackend::decoder_arguments() const {
  if (local_file() && real_time_ && pacing_ != Pacing::on_request) return {"-readrate", "1"};
  if (!s_.native) return {};
  std::vector<std::string> a = {"-framerate", rate_text(s_)};
  const Mode* mode = s_.selected && *s_.selected < s_.modes.size() ? &s_.modes[*s_.selected] : nullptr;
  std::optional<Size> size;
  if (mode) {
    // A size inside the mode's range is kept, otherwise the mode's own size, its upper limit, is
    // used. With a range from 640x480 to 1920x1080, 1280x720 is sent as it is.
    bool within = (s_.current.width == mode->width && s_.current.height == mode->height) ||
                  (mode->size_range && mode->size_range->min_width <= s_.current.width &&
                   s_.current.width <= mode->width && mode->size_range->min_height <= s_.current.height &&
                   s_.current.height <= mode->height);
    size = within ? s_.current : Size{mode->width, mode->height};
  } else if (s_.size_requested) {
    size = s_.current;
  }
  if (size) a.insert(a.end(), {"-video_size", std::to_string(size->width) + "x" + std::to_string(size->height)});
  if (mode && mode->input_format && *mode->input_format < s_.input_formats.size())
    a.insert(a.end(), {"-input_format", s_.input_formats[*mode->input_format]});
  else if (!s_.input_formats.empty())
    a.insert(a.end(), {"-input_format", s_.input_formats.front()});
  if (starts_with_ci(s_.source, "avfoundation:")) a.insert(a.end(), {"-pixel_format", "uyvy422"});
  return a;
}

// Opens the source and waits for one frame, because only a decoded frame proves the source works
// and tells its real size. With a cancel callback the wait is cut into kOpenPoll slices; a
// timed-out slice loops until the deadline, and other outcomes end the wait at once.
void MediaBackend::open_input(const Cancelled& cancelled) {
  auto decoder = Decoder::spawn_with_output(s_.source, s_.open_timeout, decoder_arguments(), {}, s_.work);
  Nanos wait = s_.native ? std::max<Nanos>(s_.open_timeout, std::chrono::seconds(5)) : s_.open_timeout;
  types::Frame frame;
  try {
    if (!cancelled) {
      frame = types::take(decoder->next_frame(wait));
    } else {
      // In short waits, so that a stop is noticed within one of them.
      const auto deadline = Clock::now() + wait;
      for (;;) {
        if (cancelled()) {
          decoder->stop();
          throw Error(open_cancelled_code, "cancelled");
        }
        const auto left = std::max<Nanos>(std::chrono::duration_cast<Nanos>(deadline - Clock::now()), Nanos(0));
        types::FrameResult got = decoder->next_frame(std::min<Nanos>(left, kOpenPoll));
        if (got || got.error().kind != types::FrameMissKind::timed_out || Clock::now() >= deadline) {
          frame = types::take(std::move(got));
          break;
        }
      }
    }
  } catch (const Error& e) {
    // Passed on unchanged so that the caller can tell its own cancellation from a source that
    // failed.
    if (e.has(open_cancelled_code)) throw;
    if (s_.native) {
      // Read before stop(), which would make a decoder that hung look like one that had exited by
      // itself.
      bool running = !decoder->ended();
      decoder->stop();
      auto diag = redacted_log(decoder->log(), s_.source);
      if (auto x = explain_native(s_.source, wait, diag, running)) throw *x;
      throw;
    }
    if (is_network_source(s_.source)) {
      decoder->stop();
      auto diag = redacted_log(decoder->log(), s_.source);
      if (auto x = explain_network(s_.source, s_.open_timeout, diag, e)) throw *x;
    }
    throw e.context("open media input");
  }
  Size got{frame.width, frame.height};
  // A size that was asked for must come back exactly; the check precedes the update of s_.current,
  // so the request stays in the registers. Without a request the device's size is accepted.
  if (s_.native && (s_.selected || s_.size_requested) && got != s_.current) {
    decoder->stop();
    throw Error("requested native video size " + std::to_string(s_.current.width) + "x" +
                std::to_string(s_.current.height) + " is not supported by " + source_label(s_.source) +
                "; device returned " + std::to_string(got.width) + "x" + std::to_string(got.height));
  }
  s_.current = got;
  // Adopts the first listed mode that has this size and whose rate range, widened by
  // kRateTolerance, holds the current rate. If none does, the selection stays empty.
  if (!s_.selected) {
    for (std::size_t i = 0; i < s_.modes.size(); ++i) {
      const Mode& m = s_.modes[i];
      if (m.width == got.width && m.height == got.height &&
          (!m.rate || (m.rate->min - kRateTolerance < s_.frame_rate && s_.frame_rate < m.rate->max + kRateTolerance))) {
        s_.selected = i;
        break;
      }
    }
  }
  // Stored only after the checks, so a failed open leaves no half-opened decoder behind.
  decoder_ = std::move(decoder);
  pending_ = std::move(frame);
}

void MediaBackend::start(std::uint64_t) {
  // Undoes an on_request left from an earlier run before the decoder is opened, so a real-time
  // file is throttled again.
  pacing_ = Pacing::just_started;
  if (!decoder_) open_input();
  acquiring_ = true;
}

void MediaBackend::stop() {
  acquiring_ = false;
  drop_decoder();
  reconnect_at_.reset();
}

// Counts only between start and the first next_frame, which switches the pacing to live. A
// real-time file is then respawned without -readrate and its pending frame dropped, so reading
// begins anew at full speed.
void MediaBackend::request_frame() {
  if (pacing_ != Pacing::just_started) return;
  pacing_ = Pacing::on_request;
  if (local_file() && real_time_) {
    drop_decoder();
    decoder_ = Decoder::spawn_with_output(s_.source, s_.open_timeout, decoder_arguments(), {}, s_.work);
  }
}

types::Frame MediaBackend::deliver(types::Frame f) {
  s_.current = Size{f.width, f.height};
  return f;
}

// Called after a stream ended or a spawn failed, with the decoder already gone. The first loss
// waits 1 second, later ones 2, 4, 8, 16 and then 30. A stream that delivered a frame since the
// last loss is reported as lost again, but keeps the grown delay; an attempt that delivered none
// is reported as timed out.
types::FrameMiss MediaBackend::schedule_reconnect(const std::string& reason) {
  using types::FrameMissKind;
  auto source = redact_url(s_.source);
  auto now = Clock::now();
  // Reads attempts_ when called, so it must run after the counters are updated.
  auto lost = [&] {
    return types::FrameMiss{FrameMissKind::lost,
                            Error("reconnecting to " + source + " (attempt " + std::to_string(attempts_) +
                                  "): timed out after the stream ended (" + reason + ")")};
  };
  auto advance = [&] {
    ++attempts_;
    reconnect_at_ = now + delay_;
    delay_ = std::min<Nanos>(delay_ * 2, std::chrono::seconds(30));
  };
  if (!reconnect_at_) {
    reconnect_at_ = now + std::chrono::seconds(1);
    delay_ = std::chrono::seconds(2);
    healthy_since_.reset();
    attempts_ = 1;
    auth_failures_ = 0;
    return lost();
  }
  if (healthy_since_) {
    healthy_since_.reset();
    auth_failures_ = 0;
    advance();
    return lost();
  }
  auth_failures_ = is_auth_failure_line(reason) ? auth_failures_ + 1 : 0;
  // The fifth refusal in a row gives up; the first loss is not counted, and any other reason
  // resets the count. Clearing reconnect_at_ makes the next next_frame throw, as no decoder and no
  // retry remain.
  if (auth_failures_ > 4) {
    reconnect_at_.reset();
    return {FrameMissKind::abandoned, Error("stopped reconnecting to " + source + " after " +
                                            std::to_string(attempts_) + " attempts (" + reason + ")")};
  }
  advance();
  return {FrameMissKind::timed_out,
          Error("reconnecting to " + source + " (attempt " + std::to_string(attempts_) + "): timed out")};
}

// Ends the reconnecting state only once frames have spanned ten seconds since the first one after
// the loss. A stream that drops sooner therefore continues the backoff instead of starting again
// at 1 second.
void MediaBackend::note_frame(Clock::time_point now) {
  if (!reconnect_at_) return;
  if (!healthy_since_) healthy_since_ = now;
  if (now - *healthy_since_ >= std::chrono::seconds(10)) {
    reconnect_at_.reset();
    healthy_since_.reset();
  }
}

// Returns the frame kept by open_input first, whatever the timeout. After that one deadline covers
// both the wait for a reconnect and the wait for a frame.
types::FrameResult MediaBackend::next_frame(types::Duration timeout) {
  using types::FrameMissKind;
  if (!acquiring_) throw Error("media acquisition has not started");
  if (pacing_ == Pacing::just_started) pacing_ = Pacing::live;
  if (pending_) {
    types::Frame f = std::move(*pending_);
    pending_.reset();
    return deliver(std::move(f));
  }
  auto deadline = Clock::now() + timeout;
  auto timed_out = [&] {
    return types::frame_miss(FrameMissKind::timed_out, "reconnecting to " + redact_url(s_.source) + " (attempt " +
                                                           std::to_string(attempts_) + "): timed out");
  };
  while (!decoder_) {
    if (!reconnect_at_) throw Error("media decoder stopped");
    // A retry due after the deadline is left to a later call: with 2 seconds to go and a timeout
    // of 500 ms, this sleeps 500 ms and reports a timeout.
    if (*reconnect_at_ > deadline) {
      std::this_thread::sleep_until(deadline);
      return timed_out();
    }
    std::this_thread::sleep_until(*reconnect_at_);
    try {
      decoder_ = Decoder::spawn_with_output(s_.source, s_.open_timeout, decoder_arguments(), {}, s_.work);
    } catch (const Error& e) {
      return unexpected(schedule_reconnect(e.text()));
    }
  }
  types::FrameResult got = types::frame_miss(FrameMissKind::timed_out, "");
  try {
    // Sleeping and spawning may have used up the time, so the remainder is held at zero.
    got = decoder_->next_frame(std::max<Nanos>(deadline - Clock::now(), Nanos(0)));
  } catch (const Error&) {
    // While reconnecting, a decoder that fails is one more attempt that timed out.
    if (!reconnect_at_ || healthy_since_) throw;
    return timed_out();
  }
  if (got) {
    note_frame(Clock::now());
    return deliver(*std::move(got));
  }
  types::FrameMiss& miss = got.error();
  if (miss.kind != FrameMissKind::ended) {
    // Until a frame follows the loss, a miss is reported as a reconnect timeout. The decoder is
    // kept, and the next call goes on waiting for it.
    if (!reconnect_at_ || healthy_since_) return got;
    return timed_out();
  }
  if (local_file()) {
    if (decoder_->exited_cleanly())
      return types::frame_miss(FrameMissKind::finished, "video file finished: " + local_file_path(s_.source));
    return got;
  }
  // Must come before the network case, which would reconnect and play a finished file again. An
  // unclean exit still falls through to reconnecting.
  if (video_file_url(s_.source) && decoder_->exited_cleanly())
    return types::frame_miss(FrameMissKind::finished, "video file finished: " + redact_url(s_.source));
  if (is_network_source(s_.source)) {
    decoder_.reset();
    return unexpected(schedule_reconnect(miss.error.text()));
  }
  return got;
}

// Built anew for each read, so the registers always reflect the current state. The offsets are the
// addresses given in the XML; the payload is three bytes per pixel, 6220800 for 1920x1080.
std::vector<std::uint8_t> MediaBackend::image() const {
  std::vector<std::uint8_t> b(36, 0);
  put_u32(b, 0, s_.current.width);
  put_u32(b, 4, s_.current.height);
  put_u32(b, 8, kRgb8);
  put_u32(b, 12, s_.current.width * s_.current.height * 3u);
  put_u32(b, 16, acquiring_ ? 1 : 0);
  std::memcpy(b.data() + 20, &s_.frame_rate, 8);
  put_u32(b, 28, s_.selected ? static_cast<std::uint32_t>(*s_.selected) : kNoMode);
  put_u32(b, 32, real_time_ ? 1 : 0);
  return b;
}

std::vector<std::uint8_t> MediaBackend::read_memory(std::uint64_t address, std::size_t length) {
  return read_register(image(), address, length);
}

std::string MediaBackend::xml() { return xml_for_mode(s_.native, s_.modes, local_file()); }

namespace {

// On equal keys the later candidate wins: keys 3, 5, 5 give the third. The result is empty only
// for an empty list, which callers rule out before dereferencing it.
template <class Key>
std::optional<std::size_t> best_of(const std::vector<std::size_t>& candidates, Key key) {
  std::optional<std::size_t> best;
  for (auto i : candidates) {
    if (!best || !(key(i) < key(*best))) best = i;
  }
  return best;
}

// Ranks modes of at least 25 frames per second above slower ones, then fast modes by area and slow
// ones by rate. So 1920x1080 at 30 beats 1280x720 at 60, but at 10 it loses to 1280x720 at 15.
auto mode_key(const Mode& m) {
  auto rh = rate_hundredths(m);
  bool fast = rh >= 2500;
  std::uint64_t area = std::uint64_t{m.width} * m.height;
  return std::make_tuple(fast, fast ? area : 0, rh, area, m.width);
}

double clamp_rate(const Mode& m, double r) { return m.rate ? std::clamp(r, m.rate->min, m.rate->max) : r; }

}  // namespace

void MediaBackend::write_rate(double r) {
  // The finite test is needed because a NaN passes both range comparisons.
  if (!std::isfinite(r) || r < 0.1 || r > 240) throw Error("native frame rate must be 0.1..240");
  if (s_.modes.empty()) {
    s_.frame_rate = r;
    return;
  }
  auto w = s_.current.width, h = s_.current.height;
  std::size_t chosen;
  // The selected mode is kept while it takes the size and rate, so a rate write does not switch
  // modes without need.
  if (s_.selected && *s_.selected < s_.modes.size() && fits(s_.modes[*s_.selected], w, h) &&
      accepts(s_.modes[*s_.selected], w, h, r)) {
    chosen = *s_.selected;
  } else {
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < s_.modes.size(); ++i) {
      if (fits(s_.modes[i], w, h) && accepts(s_.modes[i], w, h, r)) candidates.push_back(i);
    }
    if (candidates.empty()) throw unsupported(w, h, r);
    chosen = *best_of(candidates, [&](std::size_t i) { return mode_key(s_.modes[i]); });
    // Moves to the first listed mode of the same size that covers the rate and names an input
    // format, so that decoder_arguments need not fall back to the first format.
    for (std::size_t i = 0; i < s_.modes.size(); ++i) {
      const Mode& m = s_.modes[i];
      if (m.width == s_.modes[chosen].width && m.height == s_.modes[chosen].height && range_contains(m, r) &&
          m.input_format) {
        chosen = i;
        break;
      }
    }
  }
  s_.selected = chosen;
  s_.frame_rate = clamp_rate(s_.modes[chosen], r);
}

// Width and height arrive in separate writes, so a mode qualifies by the written side alone and
// the other side may change with it. From 1920x1080, writing width 1280 with fixed modes 1280x720
// and 1280x1024 at equal rates gives 1280x1024; writing height 720 then gives 1280x720.
void MediaBackend::write_side(bool width, std::uint32_t v) {
  if (v < 16 || v > 8192) throw Error("native dimensions must be 16..8192");
  Size n = width ? Size{v, s_.current.height} : Size{s_.current.width, v};
  if (std::uint64_t{n.width} * n.height > kMaxFramePixels) throw Error("native video mode exceeds frame memory bound");
  if (s_.modes.empty()) {
    s_.current = n;
    s_.size_requested = true;
    return;
  }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < s_.modes.size(); ++i) {
    const Mode& m = s_.modes[i];
    std::uint32_t side = width ? m.width : m.height;
    std::uint32_t low = m.size_range ? (width ? m.size_range->min_width : m.size_range->min_height) : side;
    if (v <= side && v >= low) candidates.push_back(i);
  }
  if (candidates.empty()) throw unsupported(n.width, n.height, s_.frame_rate);
  double rate = s_.frame_rate;
  std::size_t chosen = *best_of(candidates, [&](std::size_t i) {
    const Mode& m = s_.modes[i];
    bool fit = fits(m, n.width, n.height);
    bool acc = fit ? accepts(m, n.width, n.height, rate) : range_contains(m, rate);
    // Compared from left to right: fitting both sides counts most, then the rate, then staying
    // with the selected mode, and only then the general ranking.
    return std::tuple_cat(std::make_tuple(fit, acc, s_.selected == i), mode_key(m));
  });
  if (s_.selected != chosen) {
    for (std::size_t i = 0; i < s_.modes.size(); ++i) {
      const Mode& m = s_.modes[i];
      if (m.width == s_.modes[chosen].width && m.height == s_.modes[chosen].height && range_contains(m, rate) &&
          m.input_format) {
        chosen = i;
        break;
      }
    }
  }
  const Mode& m = s_.modes[chosen];
  s_.selected = chosen;
  s_.current = Size{m.width, m.height};
  s_.frame_rate = clamp_rate(m, s_.frame_rate);
  // The mode's own size stands unless the requested one fits inside its range. Only a mode with a
  // size range can fit a different size, which is what the size_range access below relies on.
  if (!(m.width == n.width && m.height == n.height) && fits(m, n.width, n.height)) {
    s_.current = n;
    s_.frame_rate = std::max(s_.frame_rate, m.size_range->min_fps);
  }
}

void MediaBackend::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  // Accepted without effect: start() and stop() are what change the acquiring state.
  if (address == 16 && bytes.size() == 4) return;
  // Handled ahead of the native check, which would otherwise refuse the playback register for a
  // file.
  if (address == 32 && bytes.size() == 4 && local_file()) {
    if (acquiring_) throw Error("stop acquisition before changing the playback speed");
    real_time_ = get_u32(bytes) != 0;
    drop_decoder();
    return;
  }
  if (!s_.native)
    throw Error("media format features are read-only; configure the source camera through ONVIF or its administration interface");
  if (acquiring_) throw Error("stop native acquisition before changing video mode");
  if (address == 20 && bytes.size() == 8) {
    double r;
    std::memcpy(&r, bytes.data(), 8);
    write_rate(r);
  } else if ((address == 0 || address == 4) && bytes.size() == 4) {
    write_side(address == 0, get_u32(bytes));
  } else if (address == 28 && bytes.size() == 4) {
    auto i = get_u32(bytes);
    if (i >= s_.modes.size()) throw Error("unknown native video mode");
    const Mode& m = s_.modes[i];
    // Selecting a mode resets the size to its own and the rate to its maximum, discarding earlier
    // writes to either.
    s_.selected = i;
    s_.current = Size{m.width, m.height};
    if (m.rate) s_.frame_rate = m.rate->max;
  } else {
    throw Error("unsupported native camera register");
  }
  // Reached only by accepted writes, since refused ones throw. The old decoder still runs with the
  // former options, so the next start must open a new one.
  drop_decoder();
  reconnect_at_.reset();
}

}  // namespace rudivedava::media
