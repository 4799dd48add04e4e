#pragma once
// Measuring prompt-defined quantities in one camera frame by asking one
// vision model once: the frame reduced to a small PNG, one request, and
// the structured answer checked and put in the order of the definitions.

#include <span>
#include <string>
#include <vector>

#include "ai/definitions.hpp"
#include "ai/requests.hpp"
#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::ai {

inline constexpr std::uint32_t kMaxImageSide = 1024;

// One output per definition, in definition order; throws Error. Blocks for
// the whole exchange.
std::vector<MeasurementOutput> analyze_frame(const ModelConfig& model,
                                             std::span<const MeasurementDefinition> definitions,
                                             const types::Frame& frame, const Providers& providers = {},
                                             const std::atomic<bool>* cancel = nullptr);

// The answer of a reply document, checked and ordered; throws Error.
std::vector<MeasurementOutput> parse_outputs(Provider provider, std::span<const MeasurementDefinition> definitions,
                                             const json::Value& reply);

// The first failing rule's message, or nothing.
std::optional<std::string> validate_outputs(std::span<const MeasurementDefinition> definitions,
                                            std::span<const MeasurementOutput> outputs);

// The frame as the model sees it: at most 1024 pixels a side, RGBA PNG.
std::string model_image(const types::Frame& frame);
// 8-bit RGBA rows as a PNG file.
std::string encode_rgba_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

}  // namespace rudivedava::ai
