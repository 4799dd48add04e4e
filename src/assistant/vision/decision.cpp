/*
 * Maps the vision decision to its JSON field names and words the reason when images are held back.
 * It only reads a decision already made.
 */
#include "assistant/vision/decision.hpp"

#include <fmt/format.h>

namespace rudivedava::assistant::vision {

namespace {
constexpr json::Field<VisionDecision> kFields[] = {
    json::field<&VisionDecision::images>("images"),           json::field<&VisionDecision::setting>("setting"),
    json::field<&VisionDecision::support>("support"),         json::field<&VisionDecision::source>("source"),
    json::field<&VisionDecision::image_style>("image_style"),
};
constexpr json::Record<VisionDecision> kRecord{"struct VisionDecision", kFields};
}  // namespace

// The pointer only selects the overload by type; it is not read, so null will do.
const json::Record<VisionDecision>& record_of(const VisionDecision*) { return kRecord; }

std::optional<std::string> images_withheld(const VisionDecision& decision, std::string_view provider,
                                           std::string_view model) {
  if (decision.sends_images()) return std::nullopt;
  // The setting is tested before support because a decision made with the setting off also carries
  // support 0. Testing support first would tell the user that the model cannot read images.
  if (decision.setting == 2)
    return fmt::format(
        "Camera images stay off: the vision setting of {} is off. Turn it on in the assistant settings to send "
        "them.",
        provider);
  if (decision.support == 2)
    return fmt::format(
        "Camera images stay off: it is not known whether {} reads images. If it does, set the vision setting "
        "of {} to on in the assistant settings.",
        model, provider);
  if (decision.support == 0) return fmt::format("Camera images stay off: {} does not read images.", model);
  // Reached when support is 1 but the images flag or the style still blocks sending.
  return fmt::format("Camera images stay off: {} takes no images.", provider);
}

}  // namespace rudivedava::assistant::vision
