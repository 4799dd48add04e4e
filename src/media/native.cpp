#include "media/native.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "error/error.hpp"
#include "json/fields.hpp"
#include "media/program.hpp"

namespace rudivedava::media {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    auto line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::optional<Size> parse_size_text(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = try_parse_u32(text.substr(0, x));
  auto h = try_parse_u32(text.substr(x + 1));
  if (!w || !h || *w < 16 || *w > 8192 || *h < 16 || *h > 8192) return std::nullopt;
  return Size{*w, *h};
}

using Key = std::tuple<bool, std::uint64_t, std::uint64_t, std::uint64_t, std::uint32_t>;

Key key_of(const Mode& m) {
  auto rh = rate_hundredths(m);
  bool fast = rh >= 2500;
  std::uint64_t area = std::uint64_t{m.width} * m.height;
  return {fast, fast ? area : 0, rh, area, m.width};
}

constexpr json::Field<NativeDevice> kNativeDeviceFields[] = {
    json::field<&NativeDevice::backend>("backend"),
    json::field<&NativeDevice::id>("id"),
    json::field<&NativeDevice::name>("name"),
};
constexpr json::Record<NativeDevice> kNativeDevice{"struct NativeDevice", kNativeDeviceFields};

constexpr json::Field<NativeDevices> kNativeDevicesFields[] = {
    json::field<&NativeDevices::devices>("devices"),
    json::field<&NativeDevices::diagnostic>("diagnostic"),
    json::field<&NativeDevices::platform>("platform"),
};
constexpr json::Record<NativeDevices> kNativeDevices{"struct NativeDevices", kNativeDevicesFields};

}  // namespace

const json::Record<NativeDevice>& record_of(const NativeDevice*) { return kNativeDevice; }
const json::Record<NativeDevices>& record_of(const NativeDevices*) { return kNativeDevices; }

std::optional<NativeInput> native_input(std::string_view source) {
  if (starts_with_ci(source, "avfoundation:")) throw Error("AVFoundation capture is available on macOS");
  if (starts_with_ci(source, "dshow:")) throw Error("DirectShow capture is available on Windows");
  if (starts_with_ci(source, "v4l2:")) return NativeInput{"v4l2", std::string(source.substr(5))};
  return std::nullopt;
}

NativeDevices parse_v4l2_sources(std::string_view text) {
  NativeDevices out;
  for (auto line : split_lines(text)) {
    auto t = trim(line);
    std::string_view v = t;
    if (v.starts_with("* ")) v.remove_prefix(2);
    if (!v.starts_with("/dev/")) continue;
    auto open = v.find(" [");
    std::string path(v.substr(0, open));
    std::string name = path;
    if (open != std::string_view::npos && v.back() == ']') name = trim(v.substr(open + 2, v.size() - open - 3));
    out.devices.push_back(NativeDevice{"v4l2", "v4l2:" + path, std::move(name)});
  }
  out.diagnostic = std::string(text);
  out.platform = "linux";
  return out;
}

NativeDevices native_devices_with_timeout(std::chrono::nanoseconds timeout, Programs& programs) {
  auto exe = programs.ffmpeg_path();
  auto r = timed_output(exe->path.string(), {"-hide_banner", "-sources", "v4l2"}, {}, timeout);
  if (r.timed_out)
    throw Error("native camera discovery timed out after " +
                shortest(std::chrono::duration<double>(timeout).count()) +
                " s; check camera permissions and host drivers, or retry with a larger --timeout-ms");
  if (r.output.find("Unknown input format") != std::string::npos)
    throw Error("FFmpeg does not support the v4l2 native camera input; use a build containing this host camera backend");
  return parse_v4l2_sources(r.output);
}

bool is_camera_access_denied(std::string_view text) {
  auto line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return ascii_lower(line).find("camera access denied") != std::string::npos;
}

ProbedModes parse_v4l2_formats(std::string_view text) {
  ProbedModes out;
  for (auto line : split_lines(text)) {
    auto close = line.find("] ");
    if (line.empty() || line[0] != '[' || close == std::string_view::npos) continue;
    auto body = line.substr(close + 2);
    // "Raw       :     yuyv422 :           YUYV 4:2:2 : 640x480 320x240"
    auto kind_end = body.find(':');
    if (kind_end == std::string_view::npos) continue;
    std::vector<std::string> parts = {trim(body.substr(0, kind_end))};
    std::string_view rest = body.substr(kind_end + 1);
    for (int k = 0; k < 2; ++k) {
      auto sep = rest.find(" : ");
      if (sep == std::string_view::npos) break;
      parts.push_back(trim(rest.substr(0, sep)));
      rest = rest.substr(sep + 3);
    }
    parts.push_back(trim(rest));
    if (parts.size() != 4 || (parts[0] != "Raw" && parts[0] != "Compressed") || parts[1].empty()) continue;
    std::size_t index = out.input_formats.size();
    out.input_formats.push_back(parts[1]);
    std::string_view sizes = parts[3];
    if (sizes.starts_with("{")) {
      // Stepwise: {min-max, step}x{min-max, step}
      unsigned a = 0, b = 0, s1 = 0, c = 0, d = 0, s2 = 0;
      if (std::sscanf(std::string(sizes).c_str(), "{%u-%u, %u}x{%u-%u, %u}", &a, &b, &s1, &c, &d, &s2) == 6 &&
          b >= 16 && d >= 16 && b <= 8192 && d <= 8192) {
        Mode m;
        m.width = b;
        m.height = d;
        m.input_format = index;
        m.size_range = SizeRange{std::max(a, 16u), std::max(c, 16u), 0.1};
        out.modes.push_back(m);
      }
      continue;
    }
    std::size_t i = 0;
    while (i < sizes.size()) {
      while (i < sizes.size() && sizes[i] == ' ') ++i;
      std::size_t s = i;
      while (i < sizes.size() && sizes[i] != ' ') ++i;
      if (auto size = parse_size_text(sizes.substr(s, i - s))) {
        Mode m;
        m.width = size->width;
        m.height = size->height;
        m.input_format = index;
        out.modes.push_back(m);
      }
    }
  }
  return out;
}

ProbedModes v4l2_modes(const std::string& input, Programs& programs) {
  try {
    auto exe = programs.ffmpeg_path();
    auto r = timed_output(exe->path.string(), {"-hide_banner", "-f", "v4l2", "-list_formats", "all", "-i", input}, {},
                          std::chrono::seconds(5));
    return parse_v4l2_formats(r.output);
  } catch (const Error&) {
    return {};
  }
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

bool range_contains(const Mode& m, double rate) {
  return !m.rate || (m.rate->min - kRateTolerance < rate && rate < m.rate->max + kRateTolerance);
}

bool fits(const Mode& m, std::uint32_t w, std::uint32_t h) {
  if (m.width == w && m.height == h) return true;
  return m.size_range && m.size_range->min_width <= w && w <= m.width && m.size_range->min_height <= h &&
         h <= m.height;
}

bool accepts(const Mode& m, std::uint32_t w, std::uint32_t h, double rate) {
  if (!range_contains(m, rate)) return false;
  bool through_range = !(m.width == w && m.height == h) && fits(m, w, h);
  if (through_range && !(rate > m.size_range->min_fps - kRateTolerance)) return false;
  return true;
}

std::uint64_t rate_hundredths(const Mode& m) {
  if (!m.rate) return 0;
  double v = std::round(m.rate->max * 100.0);
  return v <= 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::string mode_name(const Mode& m) {
  std::string s = std::to_string(m.width) + "x" + std::to_string(m.height);
  if (m.rate) s += "@" + shortest(m.rate->max);
  return s;
}

std::string source_label(std::string_view source) {
  auto colon = source.find(':');
  std::string_view rest = colon == std::string_view::npos ? source : source.substr(colon + 1);
  if (rest.size() > 5 && rest.starts_with("video=")) rest.remove_prefix(6);
  if (try_parse_u32(rest)) return std::string(source);
  return std::string(rest);
}

std::string unsupported_text(const std::vector<Mode>& modes, std::uint32_t w, std::uint32_t h, double rate,
                             std::string_view source) {
  std::vector<const Mode*> sorted;
  for (const auto& m : modes) sorted.push_back(&m);
  std::stable_sort(sorted.begin(), sorted.end(), [&](const Mode* a, const Mode* b) {
    bool da = !(a->width == w && a->height == h), db = !(b->width == w && b->height == h);
    if (da != db) return !da;
    return key_of(*a) > key_of(*b);
  });
  std::vector<const Mode*> kept;
  for (const Mode* m : sorted) {
    bool same = m->width == w && m->height == h;
    bool seen = std::any_of(kept.begin(), kept.end(),
                            [&](const Mode* k) { return k->width == m->width && k->height == m->height; });
    if (same || !seen) kept.push_back(m);
  }
  std::string list;
  for (std::size_t i = 0; i < kept.size() && i < 8; ++i) list += (i ? ", " : "") + mode_name(*kept[i]);
  return std::to_string(w) + "x" + std::to_string(h) + "@" + shortest(round2(rate)) + " is not supported by " +
         source_label(source) + "; supported: " + list;
}

ModeChoice choose_mode(const std::vector<Mode>& modes, std::optional<Size> size, std::optional<double> fps,
                       std::string_view source) {
  ModeChoice c;
  c.fps = fps.value_or(30);
  c.size = size;
  if (modes.empty()) return c;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < modes.size(); ++i) {
    const auto& m = modes[i];
    if (size && !fits(m, size->width, size->height)) continue;
    if (fps && !(size ? accepts(m, size->width, size->height, *fps) : range_contains(m, *fps))) continue;
    if (!best || !(key_of(m) < key_of(modes[*best]))) best = i;
  }
  if (!best) {
    if (size) throw Error(unsupported_text(modes, size->width, size->height, c.fps, source));
    std::size_t top = 0;
    for (std::size_t i = 1; i < modes.size(); ++i) {
      if (!(key_of(modes[i]) < key_of(modes[top]))) top = i;
    }
    throw Error(unsupported_text(modes, modes[top].width, modes[top].height, c.fps, source));
  }
  const Mode& m = modes[*best];
  c.index = best;
  if (m.rate) c.fps = fps ? std::clamp(*fps, m.rate->min, m.rate->max) : m.rate->max;
  if (!size) c.size = Size{m.width, m.height};
  return c;
}

}  // namespace rudivedava::media
