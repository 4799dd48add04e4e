#include "assistant/vision/decision.hpp"

namespace rudivedava::assistant::vision {

namespace {
constexpr json::Field<VisionDecision> kFields[] = {
    json::field<&VisionDecision::images>("images"),           json::field<&VisionDecision::setting>("setting"),
    json::field<&VisionDecision::support>("support"),         json::field<&VisionDecision::source>("source"),
    json::field<&VisionDecision::image_style>("image_style"),
};
constexpr json::Record<VisionDecision> kRecord{"struct VisionDecision", kFields};
}  // namespace

const json::Record<VisionDecision>& record_of(const VisionDecision*) { return kRecord; }

}  // namespace rudivedava::assistant::vision
