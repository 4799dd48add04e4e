/*
 * Works out the stage's texts and the fit of its status row purely from the values passed in,
 * keeping nothing between calls. Layout needs only widths and flags, while the texts read the
 * camera, model or loss data. The state line relies on the same stall test that other code can
 * call, so the two agree.
 */
#include "gui/stage/stage_model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "gui/format/format.hpp"

namespace rudivedava::gui::stage {

// Widths come off in turn: 24 and the tools, 86 for a badge, 170 for the stream element, 102
// beside the message text. Streaming, not quiet, with a message and no tools, a 500 px stage
// leaves 476, so the stream shows and the text gets 204. At 400 px the text would get 104, under
// 120, so the stream element goes and the text gets 274.
StatusLayout status_layout(float stage_width, float tools_width, bool streaming, bool quiet, bool has_message) {
  const float w = stage_width - 24 - tools_width;
  StatusLayout out;
  // Steps 3 and 4 from x: the stream element, then the message's room.
  auto place = [&](float x) {
    out.stream = Fit::none;
    if (!quiet) {
      const float y = x - 170;
      if (!has_message) {
        out.stream = x >= 170 ? Fit::full : Fit::compact;
        x = y;
      } else if (std::min(y - 102, 420.0f) >= 120) {
        out.stream = Fit::full;
        x = y;
      }
    }
    // Negative when x is under 102, which still counts as below 60.
    out.message_width = has_message ? std::min(x - 102, 420.0f) : 0;
  };
  if (!streaming) {
    out.badge = true;
    place(w - 86);
    if (!(has_message && w < 128 && out.message_width < 60)) return out;
    out.badge = false;  // the badge goes first when even the message's icon has no room
  }
  // Placing again overwrites the stream and message width worked out with the badge.
  place(w);
  return out;
}

std::string preview_rate_text(const PreviewRate& rate) {
  return rate.offer_efficient ? fmt::format("{}. Use Efficient mode", rate.label) : rate.label;
}

std::string lost_frames_text(std::uint64_t count) { return format::thousands(count) + " lost"; }

// False without a time of loss, and at exactly ten seconds.
bool lost_recently(const LostFrames& lost) { return lost.since_last && *lost.since_last < std::chrono::seconds(10); }

std::string lost_frames_tooltip(const LostFrames& lost) {
  std::string out = format::plural(lost.count, "frame", "frames") + " lost since the camera connected";
  if (lost.since_last) {
    // Units round down: 119 s reads as 1 min.
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(*lost.since_last).count();
    if (s < 60) out += fmt::format(", the last {} s ago", s);
    else if (s < 3600) out += fmt::format(", the last {} min ago", s / 60);
    else out += fmt::format(", the last {} h ago", s / 3600);
  }
  if (lost.packets) out += "\n" + format::packet_stats(*lost.packets);
  return out;
}

bool stalled(const Model& m) {
  if (!m.selected || !m.connected || !m.connected->streaming) return false;
  if (m.connected->capabilities.document_scanner) return false;
  if (!m.overdue) return false;
  // Matched by its exact opening words, so rewording that message would let a reconnecting camera
  // count as stalled.
  return !(m.status_message && m.status_message->starts_with("Stream lost; "));
}

std::string state_text(const Model& m) {
  if (!m.connected) return {};
  if (m.connected->capabilities.document_scanner)
    return m.capture_pending ? "Scanning document…" : "Ready to scan a document";
  // Must precede the streaming test, since a stalled camera is streaming too.
  if (stalled(m)) return "No picture yet";
  if (m.connected->streaming) return "Waiting for the first frame…";
  return "Ready for your first frame";
}

std::optional<std::string> stall_hint(const types::Capabilities& camera) {
  if (camera.network_scan) {
    return "Frames may be blocked. Check that the firewall allows Rudivedava and that the camera is on this "
           "computer's subnet, or use Check network to tune the packet size.";
  }
  if (camera.machine_vision) {
    return "Check the cable and USB3 port, and that the system allows access to the camera.";
  }
  if (camera.media_source) {
    return "Check the address and credentials, and for webcams the system's camera permission.";
  }
  return std::nullopt;
}

std::string picture_description(const std::optional<Camera>& camera, std::uint32_t width, std::uint32_t height) {
  return fmt::format("{}. {} preview, {} by {} pixels.", camera ? camera->name : "Camera",
                     camera && camera->streaming ? "Live camera" : "Last frame", width, height);
}

}  // namespace rudivedava::gui::stage
