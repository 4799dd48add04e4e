/*
 * Checks arguments that the capture tools share and turns them into usable values. Problems are
 * recorded as issues on exec::Checked instead of ending the check, so one pass can report several,
 * and most helpers still return something the caller can go on with. camera_step also edits
 * exec::PlanState, which carries what earlier steps of the plan arranged, so steps have to be
 * checked in plan order.
 */
#include <fmt/format.h>

#include "error/error.hpp"
#include "tools/capture/capture.hpp"
#include "tools/text.hpp"
#include "tools/values/values.hpp"

namespace rudivedava::tools::capture {

// Connected cameras are searched before devices, so a camera in both lists yields its snapshot
// entry. The pointer refers into ctx.snapshot and lasts no longer than it does.
const types::CameraInfo* known_camera(const context::Context& ctx, std::string_view id) {
  for (const auto& c : ctx.snapshot.cameras) {
    if (c.info.id == id) return &c.info;
  }
  for (const auto& d : ctx.snapshot.devices) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// A camera that this plan already connects counts as connected, so two steps on one camera add a
// single Connect command. When connecting is not allowed the camera is still returned along with
// the issue, and the caller can check its other arguments.
std::optional<StepCamera> camera_step(const context::Context& ctx, exec::PlanState& state, exec::Checked& checked,
                                      std::string_view text, bool allow_connect) {
  auto out = arguments::resolve_camera_argument(ctx, state, checked, text);
  if (!out || !out->needs_connection || state.connected.contains(out->id)) return out;
  if (allow_connect) {
    checked.commands.emplace_back(exec::Op::Connect::to(out->id, state.output_form, ctx.families));
    state.connected.insert(out->id);
  } else {
    checked.issue(issue_for_field(std::string("camera"), "Connect the camera first; propose connect_camera.",
                                  IssueCode::unavailable));
  }
  return out;
}

rudivedava::context::Context check_tags(exec::Checked& checked, const std::optional<std::vector<Tag>>& tags) {
  rudivedava::context::Context map;
  if (!tags) return map;
  for (const auto& tag : *tags) {
    // A repeated key is reported, and the later value then replaces the earlier one.
    if (map.contains(tag.key)) checked.issue(issue_for_field(std::string("tags"), "Use each tag key only once."));
    map[tag.key] = tag.value;
  }
  try {
    rudivedava::context::validate(map);
  } catch (const Error& e) {
    checked.issue(issue_for_field(std::string("tags"), sentence(e.message())));
  }
  return map;
}

// With largest at 1000, a request of 0 gives 1 and a request of 5000 gives 1000, each with an
// issue. largest must fit in 32 bits for the final cast to keep its value.
std::uint32_t photo_count(exec::Checked& checked, std::uint64_t requested, std::uint64_t largest) {
  if (requested == 0 || requested > largest) {
    checked.issue(issue_for_field(std::string("count"),
                                  fmt::format("Enter a whole number of photos from 1 to {}.", grouped(largest))));
  }
  if (requested == 0) return 1;
  return static_cast<std::uint32_t>(std::min(requested, largest));
}

void check_format(bool jpeg_available, exec::Checked& checked, std::string_view format) {
  if (format == "jpeg" && !jpeg_available) {
    checked.issue(issue_for_field(std::string("format"),
                                  "Choose PNG, or use a build with JPEG support (--features jpeg).",
                                  IssueCode::unsupported));
  }
}

std::optional<std::uint64_t> duration_argument(exec::Checked& checked, std::string_view name, std::string_view text,
                                               std::uint64_t min_ms) {
  auto read = values::duration(name, text, min_ms);
  if (!read) {
    checked.issue(std::move(read.error()));
    return std::nullopt;
  }
  // The call keeps the text that values::duration returned, while the caller gets the number.
  checked.call.args[std::string(name)] = read->second;
  return read->first;
}

}  // namespace rudivedava::tools::capture
