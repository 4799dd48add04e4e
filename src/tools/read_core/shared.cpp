/*
 * Finds the snapshot of the camera a tool names, and shapes times, texts and numbers for results.
 * check_optional_camera turns connected_camera's refusal into a list of issues; the other helpers
 * stand alone and keep no state.
 */
#include <cmath>
#include <limits>

#include "tools/camera.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::tools::read {

std::uint64_t whole_ms(std::chrono::nanoseconds time_left) {
  if (time_left.count() <= 0) return 0;
  // The cast drops the fraction: 1,999,999 ns gives 1, and 999,999 ns gives 0.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(time_left).count());
}

Result<const session::CameraSnapshot*, Issue> connected_camera(const context::Context& ctx, std::string_view text,
                                                               bool output_form) {
  auto resolved = resolve_camera(ctx.families, ctx.snapshot, "camera", text, !output_form);
  if (!resolved) return unexpected(std::move(resolved.error()));
  if (resolved->kind != ResolvedCamera::Kind::connected) {
    return unexpected(issue_for_field("camera", "Connect the camera first; propose connect_camera.", IssueCode::unavailable));
  }
  // The pointer returned aims into ctx.snapshot, so it must not outlive that snapshot.
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == resolved->camera) return &c;
  }
  return unexpected(issue_for_field("camera", "This camera is no longer connected.", IssueCode::unavailable));
}

std::optional<std::vector<Issue>> check_optional_camera(const context::Context& ctx,
                                                        const std::optional<std::string>& text, bool output_form) {
  if (!text) return std::nullopt;
  auto found = connected_camera(ctx, *text, output_form);
  if (!found) return std::vector<Issue>{std::move(found.error())};
  return std::nullopt;
}

std::string shorten(std::string_view text, std::size_t max) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Every byte but a continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // Tested only when one more character begins, so a text of exactly max characters comes back
    // whole; with max 2, "añb" becomes "añ…".
    if (characters == max) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

json::Value rounded(double value, int decimals) {
  if (!std::isfinite(value)) return nullptr;
  const double scale = std::pow(10.0, decimals);
  const double r = std::round(value * scale) / scale;
  // Scaling a huge value can overflow, as 1e308 with 2 decimals does; it is then returned
  // unrounded.
  if (!std::isfinite(r)) return value;
  return r;
}

}  // namespace rudivedava::tools::read
