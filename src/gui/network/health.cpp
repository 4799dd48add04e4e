/*
 * Turns link facts into a title, a level and a detail text for a camera's connection line.
 * connection_hint joins the sources: it looks the camera up in the last scan and in the session,
 * then uses stream_health for a session camera and health_status for one known from the scan
 * alone. The stream's verdict leads; scan findings are added to its detail and can raise level 0
 * to 1 but never lower a level. Nothing is kept between calls, so an answer is as old as the scan
 * and snapshot passed in.
 */
#include "gui/network/health.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "gui/format/format.hpp"

namespace rudivedava::gui::network {

namespace {

using rudivedava::network::Health;

std::string lines(const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, "\n")); }

}  // namespace

ConnectionStatus health_status(Health health, std::string detail) {
  switch (health) {
    case Health::unreachable: return {std::move(detail), "Unreachable", 2};
    case Health::limited: return {std::move(detail), "Limited link", 1};
    case Health::unverified: return {std::move(detail), "Stability unverified", 1};
    case Health::ready: return {std::move(detail), "Link ready", 0};
    case Health::unstable: return {std::move(detail), "Unstable link", 1};
  }
  // Reached by a value outside the named ones, which reads as unverified rather than ready.
  return {std::move(detail), "Stability unverified", 1};
}

std::string_view adapter_kind(rudivedava::network::InterfaceKind kind) {
  using rudivedava::network::InterfaceKind;
  switch (kind) {
    case InterfaceKind::wired: return "Wired Ethernet";
    case InterfaceKind::wireless: return "Wi-Fi";
    case InterfaceKind::loopback: return "Loopback";
    case InterfaceKind::other: return "Other adapter";
    // Leaves the switch to share the final return with values that have no case.
    case InterfaceKind::unknown: break;
  }
  return "Adapter type unknown";
}

// The checks run from the least evidence to the most, and the first match decides: not streaming,
// stalled, no counters, then the counters by severity. Level 0 is reached in one place only, after
// the loss and retry checks have passed and a frame has arrived.
ConnectionStatus stream_health(const session::CameraSnapshot& camera, bool stalled) {
  if (!camera.streaming)
    return {"Start a stream to check delivery. Network discovery alone cannot verify stability.", "Stability unverified",
            1};
  // Comes before the counters because they are cumulative: they can look good while nothing
  // arrives any more.
  if (stalled)
    return {"The stream is active but new frames have stopped arriving. Open the network report to check its "
            "connection.",
            "No frames arriving", 1};
  // Counters come with the worker's first frames; before any frame they
  // cannot be told apart from a camera that keeps none.
  if (!camera.transport) {
    if (camera.frames == 0)
      return {"The camera worker has not supplied fresh transport counters yet.", "Awaiting live checks", 1};
    return {"This camera does not report packet delivery statistics.", "Stability unverified", 1};
  }
  const auto& t = *camera.transport;
  const std::string counters = fmt::format(
      "{} packets received · {} retries requested, {} recovered · {} incomplete frames, {} missing frames. These are "
      "cumulative transport counters.",
      format::thousands(t.packets_received), format::thousands(t.resend_requested),
      format::thousands(t.resend_recovered), format::thousands(t.incomplete_frames), format::thousands(t.lost_frames));
  // Lost frames outrank retries. Five retries with no incomplete or missing frame give level 1,
  // while a single missing frame gives level 2 however many packets were recovered.
  if (t.incomplete_frames > 0 || t.lost_frames > 0) return {counters, "Frame loss observed", 2};
  if (t.resend_requested > 0) return {counters, "Packet retries observed", 1};
  // Packets alone do not prove delivery, so a frame must have arrived as well; otherwise the
  // result is "Awaiting traffic". Transport notes hold the level at 1 even with clean counters.
  if (t.packets_received > 0 && camera.frames > 0) {
    if (t.notes.empty()) return {counters, "No loss observed", 0};
    return {counters + "\n" + lines(t.notes), "Connection needs attention", 1};
  }
  return {"No delivered frame with received packets has been reported yet. Stability is unverified.",
          "Awaiting traffic", 1};
}

std::optional<ConnectionStatus> connection_hint(const Identity& camera,
                                                const std::optional<rudivedava::network::NetworkScan>& scan,
                                                std::span<const session::CameraSnapshot> session, bool stalled) {
  if (!camera.gige) return std::nullopt;
  const rudivedava::network::NetworkCamera* scanned = nullptr;
  if (scan)
    for (const auto& c : scan->cameras) {
      if (c.camera.id != camera.id || !c.camera.address) continue;
      // An id match at another address is passed over, so a scan made before the camera moved is
      // not used. When the caller gives no address, the first entry with the id and some address
      // is taken.
      if (camera.address && *c.camera.address != *camera.address) continue;
      scanned = &c;
      break;
    }
  const auto live = std::find_if(session.begin(), session.end(),
                                 [&](const session::CameraSnapshot& c) { return c.info.id == camera.id; });
  if (live != session.end()) {
    // The session is asked first, so a streaming camera is judged by its own traffic and the scan
    // only adds to that.
    ConnectionStatus s = stream_health(*live, stalled);
    if (!scanned) {
      s.detail +=
          "\nNetwork adapters and link speed have not been checked. Scan the network to inspect and tune this "
          "connection.";
      return s;
    }
    s.detail = fmt::format("{}\nAt the last scan: {}\nRescan after changing cables, adapters, or camera addresses.",
                           s.detail, scanned->summary);
    // Replaces the title only while the stream looks good. "Frame loss observed" at level 2 keeps
    // its title and level.
    if (scanned->health == rudivedava::network::Health::limited && s.level == 0) {
      s.title = "Limited link";
      s.level = 1;
    }
    // Warnings join the detail at any level, but the title changes only if it is still at 0. After
    // the limited case above the level is 1, so "Limited link" stays.
    if (scanned->active && scanned->reachable && scanned->tuning && !scanned->tuning->warnings.empty()) {
      s.detail += "\nAt the last scan: " + lines(scanned->tuning->warnings);
      if (s.level == 0) {
        s.title = "Connection needs attention";
        s.level = 1;
      }
    }
    return s;
  }
  // Not in the session, so the scan's verdict stands alone.
  if (scanned) return health_status(scanned->health, scanned->summary);
  return ConnectionStatus{"Discovered cameras may be unreachable or use a slow connection. Scan the network to check "
                          "this camera's connection.",
                          "Network not checked", 1};
}

}  // namespace rudivedava::gui::network
