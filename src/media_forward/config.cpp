/*
 * Turns the texts and numbers that describe one forwarding or recording into checked values: bits
 * per second, a frame-rate fraction, FFmpeg output arguments, and a container with its path.
 * ForwardSettings::validate runs these parsers mainly for the errors they throw, and the forwarder
 * calls several of them again when it builds its command lines. No state is kept between calls.
 * The output's scheme picks the path: none or file: means a recording, a supported other one a
 * network stream. check_auto_encoder goes further and tries encoders on this host.
 */
#include "media_forward/config.hpp"

#include <cmath>

#include "destination/resolve.hpp"
#include "error/error.hpp"
#include "media/encoder.hpp"
#include "media/probes.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

namespace {

const char* kFpsMessage = "forwarding FPS must be a finite number within 0.1..240";

// Besides the ASCII controls this finds U+0080..U+009F, which UTF-8 writes as the byte C2 followed
// by 80..9F.
bool has_control(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 32 || c == 127) return true;
    if (c == 0xC2 && i + 1 < s.size()) {
      auto d = static_cast<unsigned char>(s[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Works on decimal digits without floating point, so the result is exact. "2.5M" has exponent 6:
// the integer part 2 grows to 2000000, the fraction 5 is scaled by the five places left to 500000,
// and the sum is 2500000. Lower-case m and g are no suffixes and fail as non-digits.
std::uint64_t parse_bitrate(std::string_view text) {
  if (text.empty() || text.size() > 32)
    throw Error("forwarding bitrate needs a positive bit rate, for example 4M or 2500k");
  const char* invalid = "invalid forwarding bitrate; use a number with an optional k, M or G suffix (for example 4M)";
  int exponent = 0;
  char last = text.back();
  if (last == 'k' || last == 'K') exponent = 3;
  else if (last == 'M') exponent = 6;
  else if (last == 'G') exponent = 9;
  if (exponent) text.remove_suffix(1);
  // Refuses a bare "M" or ".", while ".5M" (500000) and "4." pass.
  if (text.find_first_of("0123456789") == std::string_view::npos) throw Error(invalid);
  auto dot = text.find('.');
  std::string_view integer = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  // A sign, a space or a second dot lands in one of the two parts and is refused here.
  for (auto part : {integer, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') throw Error(invalid);
    }
  }
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // Trailing zeros are gone by now, so "4.0" passes as 4, but "1.5" without a suffix and "1.0005k"
  // would leave part of a bit.
  if (static_cast<int>(fraction.size()) > exponent)
    throw Error("forwarding bitrate must resolve to a whole number of bits per second");
  // 128 bits hold ten times a 64-bit value plus a digit, so the limits can be tested after the
  // multiplication without a wrap.
  unsigned __int128 value = 0;
  for (char c : integer) {
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > ~std::uint64_t{0}) throw Error("forwarding bitrate is too large");
  }
  const char* range = "forwarding bitrate must be within 1..4294967295 bits per second";
  for (int i = 0; i < exponent; ++i) {
    value *= 10;
    if (value > 0xFFFFFFFFull) throw Error(range);
  }
  unsigned __int128 frac = 0;
  for (char c : fraction) frac = frac * 10 + static_cast<unsigned>(c - '0');
  for (int i = 0; i < exponent - static_cast<int>(fraction.size()); ++i) frac *= 10;
  value += frac;
  // The fraction can still cross the limit: "4.294967296G" passes the loop at 4000000000 and ends
  // one too high. Zero is caught here as well.
  if (value < 1 || value > 0xFFFFFFFFull) throw Error(range);
  return static_cast<std::uint64_t>(value);
}

// Walks the continued fraction of fps; h/k is the current approximation, built from the two before
// it. For 12.5 the first step takes 12 and gives 12/1; the rest 0.5 turns into 2, which gives
// (2*12+1)/(2*1+0) = 25/2, and the walk ends there as exact. Expects a finite positive rate, which
// the callers check.
std::pair<std::uint32_t, std::uint32_t> fps_fraction(double fps) {
  constexpr std::uint64_t kMax = 2147483647;
  std::uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  std::pair<std::uint32_t, std::uint32_t> nearest{1, 1};
  double x = fps;
  for (int step = 0; step < 64; ++step) {
    double fl = std::floor(x);
    // Converting a double beyond the integer's range is undefined, so a huge term becomes the
    // maximum and is then cut by the bound below.
    std::uint64_t a = fl >= 4e18 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(fl);
    bool limited = false;
    // The largest term that keeps both new parts within 31 bits. A zero h1 or k1 sets no bound and
    // must not be divided by; k1 is zero in the first step.
    std::uint64_t amax = ~std::uint64_t{0};
    if (h1) amax = std::min(amax, (kMax - h0) / h1);
    if (k1) amax = std::min(amax, (kMax - k0) / k1);
    if (a > amax) {
      a = amax;
      limited = true;
    }
    std::uint64_t h2 = a * h1 + h0, k2 = a * k1 + k0;
    const auto off = [&](std::uint64_t h, std::uint64_t k) {
      return std::abs(static_cast<double>(h) / static_cast<double>(k) - fps);
    };
    // A step cut short by the bound can land farther off than the last one.
    if (h2 != 0 && k2 != 0 && !(limited && h1 != 0 && k1 != 0 && off(h1, k1) <= off(h2, k2)))
      nearest = {static_cast<std::uint32_t>(h2), static_cast<std::uint32_t>(k2)};
    // Further steps would only follow the rounding error in x.
    if (k2 != 0 && off(h2, k2) == 0) break;
    if (limited) break;
    double frac = x - fl;
    if (!(frac > 0)) break;
    x = 1.0 / frac;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
  }
  return nearest;
}

std::pair<std::uint32_t, std::uint32_t> jetson_fps_fraction(double fps) {
  if (!std::isfinite(fps) || fps < 0.1 || fps > 240) throw Error(kFpsMessage);
  const auto fraction = fps_fraction(fps);
  // Exact means that dividing the two terms gives the same double again: 12.5 passes as 25/2.
  if (static_cast<double>(fraction.first) / static_cast<double>(fraction.second) == fps) return fraction;
  throw Error("Jetson forwarding FPS " + shortest(fps) +
              " cannot be represented exactly with 32-bit fraction fields; choose a simpler frame rate or a different "
              "encoder");
}

// The address is the last element; options for its format come before it. A local output gets no
// "-f" here, since output_tail names the muxer of a recording itself.
std::vector<std::string> output_arguments(std::string_view output) {
  if (output.empty() || output.size() > 16384 || has_control(output)) throw Error("invalid forwarding destination");
  auto scheme = url_scheme(output);
  if (scheme && *scheme != "file") validate_url(output, "forwarding destination URL");
  std::vector<std::string> args;
  if (!scheme || *scheme == "file") {
    if (ends_with(ascii_lower(output), ".m3u8"))
      throw Error("unsupported local HLS output: use MediaMTX for HLS or record a bounded .mkv/.mp4 file");
  } else if (*scheme == "rtsp" || *scheme == "rtsps") {
    args = {"-f", "rtsp", "-rtsp_transport", "tcp"};
  } else if (*scheme == "rtmp" || *scheme == "rtmps") {
    args = {"-f", "flv"};
  } else if (*scheme == "http" || *scheme == "https" || *scheme == "srt" || *scheme == "udp" || *scheme == "tcp") {
    args = {"-f", "mpegts"};
  } else {
    throw Error("unsupported forwarding destination protocol " + *scheme);
  }
  // FFmpeg would read a path such as "-clip.mkv" as an option; the file: prefix makes it a name.
  if (!scheme && output[0] == '-') args.push_back("file:" + std::string(output));
  else args.push_back(with_lower_scheme(output));
  return args;
}

std::optional<RecordingFile> recording_container(std::string_view output) {
  auto scheme = url_scheme(output);
  if (scheme && *scheme != "file") return std::nullopt;
  std::string path = local_file_path(output);
  auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The empty path is tested first, so back() is not called on an empty text.
  if (path.empty() || output.back() == '/' || name.empty() || name == "." || name == "..")
    throw Error("recording needs an output file");
  std::optional<std::string> ext;
  auto dot = name.rfind('.');
  // A single leading dot starts a hidden name, not an extension: ".clip" and "clip" are both
  // written as Matroska, ".clip.mp4" as MP4. "clip." has an empty extension and is refused.
  if (dot != std::string::npos && !(dot == 0 && name.find('.', 1) == std::string::npos)) ext = name.substr(dot + 1);
  std::string e = ext ? ascii_lower(*ext) : "mkv";
  std::string muxer;
  if (e == "mkv" || e == "matroska") muxer = "matroska";
  else if (e == "mp4" || e == "mov") muxer = "mp4";
  else if (e == "ts" || e == "mpegts") muxer = "mpegts";
  else if (e == "webm") muxer = "webm";
  else throw Error("unsupported recording container: use .mkv, .mp4, .mov, .ts or .webm");
  return RecordingFile{path, muxer};
}

bool is_recording(std::string_view output) {
  auto scheme = url_scheme(output);
  return !scheme || *scheme == "file";
}

// RTSP and HTTP(S) outputs give none even with a sign-in, because Forwarder::spawn has a relay and
// a handover for theirs.
VisibleSecret visible_secret(std::string_view output) {
  const auto scheme = url_scheme(output);
  if (!scheme) return VisibleSecret::none;
  const bool needed = *scheme == "rtmp" || *scheme == "rtmps" || *scheme == "srt";
  if (!needed && *scheme != "tcp" && *scheme != "udp") return VisibleSecret::none;
  std::string address(output);
  // UDP's listening form (udp://@:5004) has an empty sign-in: nothing to hide.
  if (const auto sep = address.find("://");
      *scheme == "udp" && sep != std::string::npos && address.compare(sep + 3, 1, "@") == 0)
    address.erase(sep + 3, 1);
  // Whatever redaction would change counts as a secret, so this check and the shown texts follow
  // the same rules.
  if (redact_url(address) == address) return VisibleSecret::none;
  return needed ? VisibleSecret::needed : VisibleSecret::unused;
}

bool secret_stays_visible(std::string_view output) { return visible_secret(output) != VisibleSecret::none; }

void validate_forward_output(std::string_view output) {
  (void)output_arguments(output);
  (void)recording_container(output);
}

void ForwardSettings::validate() const {
  if (!std::isfinite(fps) || fps < 0.1 || fps > 240) throw Error(kFpsMessage);
  auto parsed = parse_codec(codec);
  validate_encoder(codec, encoder);
  // A Jetson pipeline takes the frame rate as an exact fraction, so a rate without one is refused
  // before anything is launched.
  if (is_gstreamer_encoder(encoder)) (void)jetson_fps_fraction(fps);
  (void)parse_bitrate(bitrate);
  (void)output_arguments(output);
  // The messages below name the output in its redacted form, so the refusal does not print the
  // secret itself.
  if (!allow_visible_secret) {
    switch (visible_secret(output)) {
      case VisibleSecret::none: break;
      case VisibleSecret::needed:
        throw Error::usage(redact_url(output) +
                           " carries a stream key, passphrase or password, which FFmpeg takes for an RTMP or SRT "
                           "output only on its command line, where every user of this computer can read it; stream "
                           "to an RTSP or HTTP(S) address instead, or pass --allow-visible-secret to send it all the "
                           "same");
      case VisibleSecret::unused:
        throw Error::usage(redact_url(output) +
                           " carries a user name, password, key or token, which FFmpeg does not use for a TCP or UDP "
                           "output: it would only stand on FFmpeg's command line, where every user of this computer "
                           "can read it; take it out of the address, or pass --allow-visible-secret to send it all "
                           "the same");
    }
  }
  destination::validate_output(destination, output);
  auto recording = recording_container(output);
  storage.validate();
  if (max_file_bytes == 0) throw Error("recording reservation must be positive");
  // The size budget and the WebM codec rule below concern files; a stream is done here, although
  // its storage settings were checked too.
  if (!recording) return;
  if (max_file_bytes > storage.max_bytes)
    throw Error("recording reservation must be no greater than the storage byte budget");
  if (recording->muxer == "webm" && parsed != "av1")
    throw Error::usage("WebM recordings require the av1 codec; use .mkv or .mp4 for h264 or hevc");
}

// Passes without a verdict when FFmpeg cannot be found or a test itself throws; the launch then
// looks for FFmpeg and an encoder again and reports its own error. Only when each candidate has
// been tried and found not to work does this throw.
void check_auto_encoder(const ForwardConfig& config) {
  SharedExecutable exe;
  try {
    exe = config.work.programs->ffmpeg_path();
  } catch (const Error&) {
    return;
  }
  std::string codec = parse_codec(config.codec);
  if (config.encoder != "auto") return;
  for (const auto& candidate : encoder_candidates(codec)) {
    try {
      // The frame size is not known before the first frame, so a modest one stands in;
      // choose_encoder tests again at the real size.
      if (encoder_works(*exe, candidate, 640, 480)) return;
    } catch (const Error&) {
      return;
    }
  }
  throw Error(unsupported_message(*exe, codec, std::nullopt));
}

}  // namespace rudivedava::media
