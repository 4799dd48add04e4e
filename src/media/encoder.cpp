/*
 * Ties codec names to FFmpeg encoders and builds the arguments each encoder needs. Names are
 * checked first: parse_codec reduces aliases to h264, hevc or av1, and the other functions that
 * take a codec compare against those exact words. The device and filter arguments are chosen by
 * the encoder's suffix and belong together, since the upload filter needs the device.
 * working_codecs and unsupported_message are the costly part, because they probe encoders with the
 * given executable.
 */
#include "media/encoder.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "error/error.hpp"
#include "media/probes.hpp"

namespace rudivedava::media {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool in(std::string_view s, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (s == w) return true;
  }
  return false;
}

// Rounds both sides up to even numbers, as 4:2:0 formats halve them for chroma: 641x480 becomes
// 642x480.
constexpr std::string_view kPad = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

}  // namespace

std::string parse_codec(std::string_view text) {
  if (text == "h264" || text == "avc") return "h264";
  if (text == "h265" || text == "hevc") return "hevc";
  if (text == "av1") return "av1";
  throw Error("unsupported forwarding codec " + std::string(text) + "; use h264, hevc or av1");
}

// Whole names are compared first, then prefixes, which cover hardware variants such as h264_vaapi.
// A name that fits neither gives nullopt, meaning unknown rather than invalid.
std::optional<std::string> encoder_family(std::string_view e) {
  if (in(e, {"h264", "libx264", "libx264rgb", "libopenh264", "nvv4l2h264enc"})) return "h264";
  if (in(e, {"hevc", "libx265", "nvv4l2h265enc"})) return "hevc";
  if (in(e, {"av1", "librav1e", "libsvtav1", "libaom-av1", "nvv4l2av1enc"})) return "av1";
  if (e.starts_with("h264_")) return "h264";
  if (e.starts_with("hevc_")) return "hevc";
  if (e.starts_with("av1_")) return "av1";
  return std::nullopt;
}

// Throws for an unknown codec, a malformed name or an encoder known to belong to another codec:
// hevc with libx264 fails. An encoder of unknown family passes, and so does auto.
void validate_encoder(std::string_view codec_setting, std::string_view encoder) {
  std::string codec = parse_codec(codec_setting);
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The first character must be a letter or digit, so a name can't begin with a dash and look like
  // an option. The empty check comes first because encoder[0] is read after it.
  bool ok = !encoder.empty() && encoder.size() <= 64 && alnum(encoder[0]);
  for (char c : encoder) ok = ok && (alnum(c) || c == '-' || c == '_');
  if (!ok) throw Error("invalid forwarding encoder name; use auto or an FFmpeg video encoder such as libx264");
  auto family = encoder_family(encoder);
  if (family && *family != codec)
    throw Error("forwarding encoder " + std::string(encoder) + " encodes " + *family +
                ", but the selected codec is " + codec);
}

// The order is the order of preference, as working_codecs stops at the first that works. Aliases
// such as h265 give an empty list, so pass the result of parse_codec.
std::vector<std::string> encoder_candidates(std::string_view codec) {
  if (codec == "h264") return {"h264_videotoolbox", "libx264"};
  if (codec == "hevc") return {"hevc_videotoolbox", "libx265"};
  if (codec == "av1") return {"libsvtav1", "libaom-av1"};
  return {};
}

std::vector<std::string> device_arguments(std::string_view encoder) {
  if (ends_with(encoder, "_vaapi")) {
    const char* dev = std::getenv("RUDIVEDAVA_VAAPI_DEVICE");
    return {"-vaapi_device", dev ? std::string(dev) : "/dev/dri/renderD128"};
  }
  // Creates a Vulkan device under the name vk and gives it to the filters, where hwupload from
  // filter_arguments uses it.
  if (ends_with(encoder, "_vulkan")) return {"-init_hw_device", "vulkan=vk", "-filter_hw_device", "vk"};
  return {};
}

std::vector<std::string> filter_arguments(std::string_view encoder, bool rgb) {
  // Frames are turned into nv12 in system memory before hwupload moves them to the device.
  std::string upload = std::string(kPad) + ",format=nv12,hwupload";
  std::vector<std::string> out;
  // The order matters: VAAPI and Vulkan need uploaded frames whether or not rgb is set, so they
  // are tested before it, and rgb in turn overrides the nv12 choice of the remaining hardware
  // encoders.
  if (ends_with(encoder, "_vaapi")) out = {"-vf", upload, "-pix_fmt", "vaapi"};
  else if (ends_with(encoder, "_vulkan")) out = {"-vf", upload, "-pix_fmt", "vulkan"};
  else if (rgb) out = {"-vf", std::string(kPad), "-pix_fmt", "bgr0"};
  else if (ends_with(encoder, "_qsv") || ends_with(encoder, "_mf") || ends_with(encoder, "_videotoolbox"))
    out = {"-vf", std::string(kPad), "-pix_fmt", "nv12"};
  else out = {"-vf", std::string(kPad), "-pix_fmt", "yuv420p"};
  // Both options ask for hardware encoding only, and they are added on top of whichever pixel
  // format was picked, including the rgb one.
  if (ends_with(encoder, "_videotoolbox")) out.insert(out.end(), {"-allow_sw", "0"});
  if (ends_with(encoder, "_mf")) out.insert(out.end(), {"-hw_encoding", "1"});
  return out;
}

// Lists the codecs other than the given one that have at least one working candidate. A probe that
// throws Error counts as not working, so one broken encoder does not end the search.
std::vector<std::string> working_codecs(const Executable& exe, std::string_view codec) {
  std::vector<std::string> out;
  for (std::string c : {"h264", "hevc", "av1"}) {
    if (c == codec) continue;
    for (const auto& candidate : encoder_candidates(c)) {
      bool works = false;
      try {
        works = encoder_works(exe, candidate, 640, 480);
      } catch (const Error&) {
      }
      if (works) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

// Building this text runs the probes of working_codecs, so it belongs on the failure path. The
// size is mentioned only when known.
std::string unsupported_message(const Executable& exe, std::string_view codec, std::optional<Size> size) {
  std::string size_text = size ? " at " + std::to_string(size->width) + "x" + std::to_string(size->height) : "";
  auto codecs = working_codecs(exe, codec);
  std::string list;
  for (const auto& c : codecs) list += (list.empty() ? "" : ", ") + c;
  if (list.empty()) list = "none";
  return std::string(codec) + " recording" + size_text + " is not supported on this host: no " + std::string(codec) +
         " encoder in FFmpeg works here; working codecs: " + list +
         ". Choose another codec, or an installed encoder with --encoder";
}

void validate_hwaccel(std::string_view name) {
  if (!in(name, {"auto", "none", "videotoolbox", "cuda", "qsv", "vaapi", "d3d11va", "dxva2", "vulkan", "drm",
                 "opencl", "off"}))
    throw Error("unsupported hardware acceleration method " + std::string(name) +
                "; use auto, none, videotoolbox, cuda, qsv, vaapi, d3d11va, dxva2, vulkan, drm or opencl");
}

// Returns the environment value as it is set; comparing it with the accepted names is left to
// validate_hwaccel.
std::string default_hwaccel() {
  if (const char* v = std::getenv("RUDIVEDAVA_HWACCEL")) return v;
  return "auto";
}

}  // namespace rudivedava::media
