#pragma once
// The assistant task sheet as the window's tick meets it: the notices it
// leaves, the approval it waits for and the hand-back of control.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "gui/features/assistant/tasks/state.hpp"
#include "gui/notice/notice.hpp"

namespace rudivedava::gui::features::assistant {

using Instant = std::chrono::steady_clock::time_point;

// A notice a sheet leaves for the window's notice slot.
struct PendingNotice {
  std::string text;
  std::optional<std::string> detail;
  notice::Level level = notice::Level::info;
  friend bool operator==(const PendingNotice&, const PendingNotice&) = default;
};

namespace tasks {

// The approval request the window announces, by run and request number.
struct Approval {
  std::string request_id;
  std::uint64_t number = 0;
  friend bool operator==(const Approval&, const Approval&) = default;
};

// Control given back to the person: of the camera dataset, or of a camera.
struct CameraDataset {
  friend bool operator==(const CameraDataset&, const CameraDataset&) = default;
};
using HandBack = std::variant<CameraDataset, std::string>;

}  // namespace tasks

}  // namespace rudivedava::gui::features::assistant
