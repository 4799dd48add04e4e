#pragma once
// The `assistant` section of the automation contract, and the image-support
// decision as every assistant listing writes it.

#include "assistant/vision/decision.hpp"
#include "json/json.hpp"

namespace rudivedava::cli::assistant {

// The same object on every call; reads no file, setting or variable.
json::Value contract_section();

// {"enabled","mode","placement","resolved","source"}.
json::Value vision_decision_json(const rudivedava::assistant::vision::VisionDecision& decision);

}  // namespace rudivedava::cli::assistant
