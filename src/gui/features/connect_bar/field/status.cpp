#include "gui/features/connect_bar/field/status.hpp"

#include <fmt/format.h>

#include "gui/notice/notice.hpp"
#include "gui/notice/results.hpp"
#include "gui/toolkit/elements/kit.hpp"

namespace rudivedava::gui::sidebar {

StatusLine status_line(const StatusInputs& in) {
  if (in.checking) return {"Checking file path…", Tone::secondary, std::nullopt};
  if (in.failure)
    return {capitalize(notice::first_line(in.failure->message)), Tone::danger,
            connect_failure_text(in.failure->message)};
  if (in.address.empty()) return {std::string(kConnectExample), Tone::secondary, std::nullopt};
  if (in.plan && *in.plan) return {**in.plan, Tone::secondary, std::nullopt};
  const bool no_file = in.checked && *in.checked && (*in.checked)->first == in.address && !(*in.checked)->second;
  if (no_file && in.edited_at && in.now - *in.edited_at >= std::chrono::seconds(1))
    return {std::string(kNotAnAddress), Tone::warning, std::nullopt};
  return {std::string(kConnectExample), Tone::secondary, std::nullopt};
}

std::string connect_failure_text(std::string_view failure) {
  return fmt::format("{}: {}", notice::failure_title({jobs::JobKind::connect}), failure);
}

}  // namespace rudivedava::gui::sidebar
