#pragma once
// Camera selectors: the one text by which every client names a camera.
// Shape checks before anything is sent or opened, full validation before
// opening, matching against discovered cameras, and the error that
// explains why a selector matched nothing or too much.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "camera/families.hpp"
#include "error/error.hpp"

namespace rudivedava::camera {

// Syntax only: no file, network or device access beyond the families' own
// shape checks. Throws Error.
void validate_selector_shape(const SourceFamilies& families, std::string_view selector);
// Shape, then the checks that touch the host (replay files, scanner
// backend, saved hub, media file or URL). Throws Error.
void validate_selector(const SourceFamilies& families, std::string_view selector);
// validate_selector_shape, keeping what the family's shape check parsed.
CheckedSelector check_selector_shape(const SourceFamilies& families, std::string_view selector);
// The checks that touch the host, of a selector whose shape passed, from
// the family's parse of it; `shaped` as it is when they ran already.
// Throws Error.
CheckedSelector check_selector(const SourceFamilies& families, CheckedSelector shaped);
// Both checks: validate_selector, keeping what the checks made of it.
CheckedSelector check_selector(const SourceFamilies& families, std::string_view selector);
// validate_selector before opening: a family that checks when it opens
// (FamilyFacts::checks_when_opening) is left to check there.
void validate_selector_to_open(const SourceFamilies& families, std::string_view selector);

// The selector names its target directly and is never matched against
// discovered cameras.
bool is_explicit_selector(const SourceFamilies& families, std::string_view selector);
// A discovery pass cannot help this selector.
bool needs_no_discovery(std::string_view selector);
bool looks_like_media_path(std::string_view selector);
// Four dot-separated digit runs that are not a strict IPv4 address.
bool is_invalid_ipv4_literal(std::string_view selector);
// Four numbers 0-255 of one to three digits, no leading zeros, single dots.
bool is_strict_ipv4(std::string_view text);

struct SelectorResolution {
  // One camera whose id, serial or address equals the selector exactly.
  struct Exact {
    CameraInfo camera;
  };
  // One camera matched without regard to case; field is "model" or "name".
  struct Matched {
    CameraInfo camera;
    std::string field;
  };
  // Two or more cameras matched at the deciding stage, in list order.
  struct Ambiguous {
    std::vector<CameraInfo> cameras;
  };
  struct Unresolved {};

  std::variant<Exact, Matched, Ambiguous, Unresolved> outcome;
};

SelectorResolution resolve_selector(const SourceFamilies& families, std::string_view selector,
                                    std::span<const CameraInfo> cameras);

// The error for an Ambiguous outcome (its cameras as `matches`) or an
// Unresolved one (`matches` empty).
Error selector_not_matched(const SourceFamilies& families, std::string_view selector,
                           std::span<const CameraInfo> cameras, std::span<const CameraInfo> matches);

struct Discovery {
  std::vector<CameraInfo> cameras;
  std::vector<std::string> warnings;
};

// Every family at once, each with `timeout`; a family that fails costs
// only its cameras and leaves a warning. Never fails as a whole.
// `settings`: the process's, handed to every family (see DiscoveryRequest).
// `stop` ends the families' waits early (see DiscoveryRequest).
Discovery discover_with(const SourceFamilies& families, Duration timeout, bool simulated, bool include_hubs,
                        runtime::Settings& settings, std::stop_token stop = {});

}  // namespace rudivedava::camera
