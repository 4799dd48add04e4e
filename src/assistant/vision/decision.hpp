#pragma once
// Whether camera images go to the model of one session, and how the wire
// protocols place them. The conversation and the protocols read it when
// they encode tool results; the session decides it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/fields.hpp"

namespace rudivedava::assistant::vision {

// The image style that means the model takes no images.
inline constexpr std::uint8_t kNoImages = 4;

struct VisionDecision {
  bool images = false;
  std::uint8_t setting = 0;  // 0 auto, 1 on, 2 off
  std::uint8_t support = 2;  // 0 cannot read images, 1 can, 2 no answer
  std::uint8_t source = 3;   // 0 setting, 1 metadata or cache, 2 model-id rules, 3 no answer
  std::uint8_t image_style = kNoImages;

  // Images go out only with the flag set and a style that takes them.
  bool sends_images() const { return images && image_style != kNoImages; }
  bool operator==(const VisionDecision&) const = default;
};

const json::Record<VisionDecision>& record_of(const VisionDecision*);

// Why camera images the person allowed will not reach the model (named by
// the provider's display name and the model), with what would send them;
// none when they go.
std::optional<std::string> images_withheld(const VisionDecision& decision, std::string_view provider,
                                           std::string_view model);

}  // namespace rudivedava::assistant::vision
