#pragma once
// Reads every value of a camera that a setup can hold, bank by bank for
// the bank-wise selectors, with a reason for each value left out. The
// selectors are put back after every bank, so the camera ends as it began.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "setup/setup.hpp"

namespace rudivedava::engine::history::setup {

namespace st = rudivedava::setup;

inline constexpr std::size_t kMaxValues = 512;
inline constexpr std::size_t kMaxBankSelectors = 4;
inline constexpr std::size_t kMaxText = 1024;
inline constexpr std::size_t kMaxReason = 240;

// The selectors read at every one of their choices.
bool bank_wise(std::string_view selector);

// "S = V, T = W".
std::string banks_text(const std::vector<st::Bank>& at);
// White space and control characters folded to single spaces; at most 240
// bytes, cut on a character boundary with "…".
std::string compact_reason(std::string_view text);
st::Skipped skipped(std::string feature, std::vector<st::Bank> at, std::string_view reason);

// Where a failed read is logged ("warn").
using WarnLog = std::function<void(std::string message)>;

// The reason for a failed read, "could not read" or "could not read: timed
// out"; logs the failure with the feature and its bank.
std::string read_failure(const WarnLog& warn, std::string_view feature, const std::vector<st::Bank>& at,
                         const std::exception& error);

// `features` is the snapshot's list; without values in it the camera is asked.
st::Reading capture(camera::Camera& camera, const camera::SourceFamilies& families,
                    const std::optional<auto_::AutoController>& controller, std::vector<genicam::FeatureInfo> features,
                    const WarnLog& warn);

}  // namespace rudivedava::engine::history::setup
