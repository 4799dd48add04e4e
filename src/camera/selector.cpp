#include "camera/selector.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "camera/selector_text.hpp"
#include "hint/hint.hpp"
#include "hint/unicode.hpp"
#include "sys/text.hpp"

namespace rudivedava::camera {

namespace {

constexpr std::string_view kMediaExtensions[] = {"ts",  "mp4", "mov", "mkv",  "avi",  "m4v",  "jpg",
                                                 "png", "tif", "bmp", "gif",  "webm", "jpeg", "tiff"};

bool has_control_character(std::string_view selector) {
  for (char32_t c : hint::code_points(selector)) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The id without its family prefix: everything after the first ":".
std::string_view id_suffix(std::string_view id) {
  std::size_t colon = id.find(':');
  return colon == std::string_view::npos ? id : id.substr(colon + 1);
}

Error usage(std::string message) { return Error::usage(std::move(message)); }

// Five names at most, then ", ..." when the list went on.
template <class Fn>
std::string first_five(std::size_t total, Fn&& item) {
  std::string out;
  for (std::size_t i = 0; i < std::min<std::size_t>(total, 5); ++i) {
    if (i) out += ", ";
    out += item(i);
  }
  if (total >= 6) out += ", ...";
  return out;
}

}  // namespace

bool is_strict_ipv4(std::string_view text) {
  std::vector<std::string_view> parts = split_dots(text);
  if (parts.size() != 4) return false;
  for (std::string_view p : parts) {
    if (!all_digits(p) || p.size() > 3) return false;
    if (p.size() > 1 && p[0] == '0') return false;
    if (std::stoi(std::string(p)) > 255) return false;
  }
  return true;
}

bool is_invalid_ipv4_literal(std::string_view selector) {
  std::vector<std::string_view> parts = split_dots(selector);
  if (parts.size() != 4) return false;
  if (!std::all_of(parts.begin(), parts.end(), all_digits)) return false;
  return !is_strict_ipv4(selector);
}

bool looks_like_media_path(std::string_view selector) {
  if (selector.find('/') != std::string_view::npos || selector.find('\\') != std::string_view::npos) return true;
  if (selector == "..") return false;
  std::size_t dot = selector.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext = sys::ascii_lower(selector.substr(dot + 1));
  return std::find(std::begin(kMediaExtensions), std::end(kMediaExtensions), ext) != std::end(kMediaExtensions);
}

bool needs_no_discovery(std::string_view selector) {
  return looks_like_media_path(selector) || is_invalid_ipv4_literal(selector);
}

Error missing_family(const SourceFamilies& families, std::string_view selector, std::string_view family) {
  return Error::categorized(Category::unsupported,
                            fmt::format("camera selector '{}' needs the {} source, which this build does not include",
                                        redact(families, selector), family));
}

const SourceFamily* claimant(const SourceFamilies& families, std::string_view selector, Step step) {
  const SourceFamily* family = families.claimant(selector, step);
  if (family) {
    if (const auto& name = family->facts().unbuilt_name) throw missing_family(families, selector, *name);
  }
  return family;
}

const SourceFamily& owner(const SourceFamilies& families, std::string_view selector, const CameraInfo& record) {
  const SourceFamily* family = families.owner(record);
  if (!family) {
    throw missing_family(families, selector, record.transport.display());
  }
  if (const auto& name = family->facts().unbuilt_name) throw missing_family(families, selector, *name);
  return *family;
}

namespace {
void check_selector_text(std::string_view selector) {
  if (hint::trim_white_space(selector).empty() || has_control_character(selector)) {
    throw usage("camera selector must be nonempty and contain no control characters");
  }
}
}  // namespace

// The one maker of checked selectors.
struct SelectorChecks {
  static CheckedSelector shape(const SourceFamilies& families, std::string_view selector) {
    check_selector_text(selector);
    CheckedSelector out;
    out.text_ = std::string(selector);
    if (const SourceFamily* family = claimant(families, selector, Step::check_shape)) {
      out.parsed_ = family->parse_shape(selector);
      out.family_ = family;
      return out;
    }
    if (is_invalid_ipv4_literal(selector)) {
      throw usage(
          fmt::format("'{}' is not a valid IPv4 address; use A.B.C.D or gige:A.B.C.D", redact(families, selector)));
    }
    return out;
  }

  static CheckedSelector validated(const SourceFamilies& families, CheckedSelector shaped) {
    if (shaped.validated_) return shaped;
    // Unclaimed: a name for discovery.
    if (const SourceFamily* family = claimant(families, shaped.text_, Step::validate))
      shaped.read_ = family->checked(shaped);
    shaped.validated_ = true;
    return shaped;
  }
};

void validate_selector_shape(const SourceFamilies& families, std::string_view selector) {
  (void)SelectorChecks::shape(families, selector);
}

CheckedSelector check_selector_shape(const SourceFamilies& families, std::string_view selector) {
  return SelectorChecks::shape(families, selector);
}

CheckedSelector check_selector(const SourceFamilies& families, CheckedSelector shaped) {
  return SelectorChecks::validated(families, std::move(shaped));
}

CheckedSelector check_selector(const SourceFamilies& families, std::string_view selector) {
  return SelectorChecks::validated(families, SelectorChecks::shape(families, selector));
}

void validate_selector(const SourceFamilies& families, std::string_view selector) {
  (void)check_selector(families, selector);
}

void validate_selector_to_open(const SourceFamilies& families, std::string_view selector) {
  check_selector_text(selector);
  const SourceFamily* family = claimant(families, selector, Step::open);
  if (family && family->facts().checks_when_opening) return;
  validate_selector(families, selector);
}

bool is_explicit_selector(const SourceFamilies& families, std::string_view selector) {
  // A selector that some family takes by its form names its target itself.
  for (const auto& family : families.all()) {
    if (family->claims(selector, Step::check_shape) != Claim::none ||
        family->claims(selector, Step::open) != Claim::none) {
      return true;
    }
  }
  return false;
}

SelectorResolution resolve_selector(const SourceFamilies& families, std::string_view selector,
                                    std::span<const CameraInfo> cameras) {
  using R = SelectorResolution;
  std::vector<CameraInfo> exact;
  for (const auto& c : cameras) {
    if (c.id == selector || c.serial == selector || (c.address && *c.address == selector)) exact.push_back(c);
  }
  if (exact.size() == 1) return {R::Exact{std::move(exact.front())}};
  if (exact.size() > 1) return {R::Ambiguous{std::move(exact)}};
  if (is_explicit_selector(families, selector) || hint::trim_white_space(selector).empty()) return {R::Unresolved{}};

  const std::string lower = hint::lowercase(selector);
  std::vector<const CameraInfo*> candidates;
  std::vector<bool> scanners;
  // Hub cameras are matched only exactly: their names belong to the hub.
  for (const auto& c : cameras) {
    const FrameClass frames = families.describe(c.id, {}).frame_class;
    if (frames == FrameClass::hub) continue;
    candidates.push_back(&c);
    scanners.push_back(frames == FrameClass::scanner);
  }

  std::vector<CameraInfo> named;
  std::string field;
  for (const CameraInfo* c : candidates) {
    if (hint::lowercase(c->model) == lower) {
      named.push_back(*c);
      field = "model";
    } else if (hint::lowercase(id_suffix(c->id)) == lower || hint::lowercase(c->id) == lower ||
               hint::lowercase(c->serial) == lower) {
      named.push_back(*c);
      field = "name";
    }
  }
  if (named.size() == 1) return {R::Matched{std::move(named.front()), field}};
  if (named.size() > 1) return {R::Ambiguous{std::move(named)}};

  if (hint::code_points(lower).size() < 3) return {R::Unresolved{}};
  const std::vector<std::string> words = hint::split_white_space(lower);
  if (words.empty()) return {R::Unresolved{}};

  std::vector<CameraInfo> by_words;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A scanner's model is no name for a camera.
    if (scanners[i]) continue;
    const CameraInfo* c = candidates[i];
    const std::vector<std::string> model = hint::split_white_space(hint::lowercase(c->model));
    auto run = std::search(model.begin(), model.end(), words.begin(), words.end());
    if (run != model.end()) by_words.push_back(*c);
  }
  if (by_words.size() == 1) return {R::Matched{std::move(by_words.front()), "model"}};
  if (by_words.size() > 1) return {R::Ambiguous{std::move(by_words)}};
  return {R::Unresolved{}};
}

Error selector_not_matched(const SourceFamilies& families, std::string_view selector,
                           std::span<const CameraInfo> cameras, std::span<const CameraInfo> matches) {
  const std::string shown = redact(families, selector);
  if (matches.size() >= 2) {
    std::string list = first_five(matches.size(), [&](std::size_t i) {
      return fmt::format("{} ({})", redact(families, matches[i].id), matches[i].model);
    });
    return Error(fmt::format("camera '{}' is ambiguous: it matches {} cameras: {}; pass a camera ID or serial", shown,
                             matches.size(), list));
  }
  auto did_you_mean = [&](std::string_view suggestion) {
    return Error(fmt::format("camera '{}' not found; did you mean {}?", shown, suggestion));
  };
  for (const auto& family : families.all()) {
    if (!family->facts().meant) continue;
    if (auto meant = family->facts().meant(selector)) return did_you_mean(*meant);
  }
  if (looks_like_media_path(selector)) return Error(fmt::format("file not found: {}", shown));

  struct Candidate {
    const CameraInfo* camera;
    std::size_t distance;
  };
  std::vector<Candidate> close;
  for (const auto& c : cameras) {
    const std::string_view fields[] = {c.id, id_suffix(c.id), c.serial, c.model};
    std::optional<std::size_t> distance;
    for (std::string_view f : fields) {
      if (!hint::is_close(selector, f)) continue;
      std::size_t d = hint::edit_distance(selector, f);
      distance = distance ? std::min(*distance, d) : d;
    }
    if (distance) close.push_back({&c, *distance});
  }
  if (!close.empty()) {
    std::stable_sort(close.begin(), close.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    return Error(fmt::format("camera '{}' not found; did you mean {}? Run rudivedava discover to list cameras", shown,
                             hint::shell_quote(redact(families, close.front().camera->id))));
  }
  if (!cameras.empty()) {
    std::string list = first_five(cameras.size(), [&](std::size_t i) { return redact(families, cameras[i].id); });
    return Error(
        fmt::format("camera '{}' not found. Found: {}; run rudivedava discover to list cameras", shown, list));
  }
  return Error(fmt::format("camera '{}' not found; run rudivedava discover to list cameras", shown));
}

}  // namespace rudivedava::camera
