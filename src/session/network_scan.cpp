// The network tuning scan of a session: the host's adapters and every GigE
// Vision camera within reach, each connected one given its share of its
// adapter's bandwidth through an ordinary optimize_network operation, and
// the outcome judged from the session's own stream counters.

#include "session/coordinator.hpp"
#include "session/network_scan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "camera_profile_detect/detect.hpp"
#include "error/error.hpp"
#include "network_scan/scan.hpp"
#include "session/process.hpp"
#include "session_protocol/replies.hpp"
#include "transport/gige/discovery.hpp"
#include "transport/gige/family.hpp"

namespace rudivedava::session {

namespace {

using types::CameraInfo;

// How many cameras are tuned at the same time: ten targets run as groups of 4, 4 and 2.
constexpr std::size_t kTuningGroup = 4;

// The result points into the snapshot passed in, so it is good while that snapshot lives and its
// camera list stays unchanged.
const CameraSnapshot* record_with(const SessionSnapshot& s, std::string_view id) {
  for (const auto& c : s.cameras)
    if (c.info.id == id) return &c;
  return nullptr;
}

// The id alone is not enough: a camera reconnected through another worker process or at another
// address keeps its id, but its counters and budget can no longer be compared.
bool same_connection(const CameraSnapshot& a, const CameraSnapshot& b) {
  return a.worker_pid == b.worker_pid && a.info.address == b.info.address;
}

// `index` is the camera's place in the scan's list. Cameras that cannot be tuned are skipped, so
// it differs from the target's own position.
struct Target {
  std::string id;
  std::size_t index = 0;
  std::uint64_t budget = 0;
};

using Outcome = std::variant<json::Value, Error>;

// Looks at the session again just before tuning, since the budget was worked out from `before` and
// may not fit a camera that was reconnected meanwhile. An Error comes back as a value, so one
// camera's failure leaves the others alone.
Outcome tune_one(const SessionHandle& handle, const ScanServices& services, const SessionSnapshot& before,
                 const Target& target, ActivityOrigin origin, const SessionActor& actor) {
  SessionSnapshot now = services.build();
  const CameraSnapshot* was = record_with(before, target.id);
  const CameraSnapshot* is = record_with(now, target.id);
  if (!was || !is || !same_connection(*was, *is))
    return Error("Camera connection changed during the scan; scan again to apply current defaults");
  try {
    return handle.request_to_as(target.id, SessionCommand(OptimizeNetwork{target.budget}),
                                origin, actor);
  } catch (const Error& e) {
    return e;
  }
}

// Judges one camera's stream from the counters before and after the tuning.
void judge_stream(network::NetworkCamera& c, const SessionSnapshot& before, const SessionSnapshot& after,
                  const network::NetworkScan& scan) {
  const CameraSnapshot* a = record_with(after, c.camera.id);
  const CameraSnapshot* b = record_with(before, c.camera.id);
  // Without two fresh records of the same connection the counters say nothing about the scan, so
  // the camera keeps the health the scan gave it.
  if (!a || !b || a->carried_over || b->carried_over || !same_connection(*a, *b) || !a->transport || !b->transport)
    return;
  // A counter that went down counts as no gain: 3 after 10 gives 0, where plain unsigned
  // subtraction would give a huge number.
  auto gain = [](std::uint64_t later, std::uint64_t earlier) { return later > earlier ? later - earlier : 0; };
  const auto& ta = *a->transport;
  const auto& tb = *b->transport;
  const std::uint64_t lost =
      gain(ta.lost_frames, tb.lost_frames) + gain(ta.incomplete_frames, tb.incomplete_frames);
  const std::uint64_t retries = gain(ta.resend_requested, tb.resend_requested);
  // One lost or incomplete frame or one resend is enough. Lost frames going from 5 to 7 and
  // incomplete ones from 1 to 2 are reported as 3 lost.
  if (lost > 0 || retries > 0) {
    c.health = network::Health::unstable;
    c.summary = fmt::format("Stream needs attention · {} frames lost, {} packet retries during scan", lost, retries);
    c.details.push_back(
        "Check the cable and switch, use a dedicated Ethernet port, or reduce the camera data rate; scan again to "
        "retest.");
    return;
  }
  // No loss proves nothing if nothing was received, so a verdict also needs streaming and both
  // more frames and more packets.
  if (!a->streaming || a->frames <= b->frames || ta.packets_received <= tb.packets_received) return;
  // Ready replaces no other verdict than unverified, and needs tuning without warnings. This is
  // why the tuning results have to be applied before the streams are judged.
  if (c.health != network::Health::unverified || !c.tuning || !c.tuning->warnings.empty()) return;
  if (!c.interface || !c.host_address) return;
  // Name and address must both match one wired adapter of at least 1000 Mbit/s; an adapter of
  // unknown speed does not qualify.
  const bool gigabit_wired = std::any_of(scan.interfaces.begin(), scan.interfaces.end(), [&](const auto& i) {
    return i.name == *c.interface && i.address == *c.host_address && i.kind == network::InterfaceKind::wired &&
           i.speed_mbps && *i.speed_mbps >= 1000;
  });
  if (!gigabit_wired) return;
  c.health = network::Health::ready;
  c.summary = "Frames received without loss during scan";
}

// Leaves the camera with tuning set in every case. A failure becomes tuning that holds just a
// warning, and that warning later keeps judge_stream from calling the camera ready.
void apply_result(network::NetworkCamera& c, Outcome result) {
  if (auto* value = std::get_if<json::Value>(&result)) {
    if (auto reply = reply_if<OptimizeNetworkReply>(*value)) {
      c.tuning = std::move(reply->tuning);
      return;
    }
    // A reply of an unexpected shape is turned into an error and takes the same way out as a
    // failed operation.
    result = Error("reading camera network tuning");
  }
  types::NetworkTuning failed;
  failed.warnings.push_back(fmt::format("Defaults were not applied: {}", std::get<Error>(result).message()));
  c.tuning = std::move(failed);
}

}  // namespace

// Each closure holds its own copy of the handle, so the services do not depend on the caller's
// handle staying alive.
ScanServices ScanServices::system(const SessionHandle& handle) {
  ScanServices s;
  s.refresh = [handle] { refresh_workers(handle); };
  s.build = [handle] { return handle.build_snapshot(); };
  s.discover_gige = [](std::chrono::milliseconds timeout) { return transport::gige::discover(timeout); };
  s.scan = [handle](std::span<const CameraInfo> known, std::span<const CameraInfo> connected,
                    std::chrono::milliseconds timeout) {
    return network::scan(handle.coordinator->families, known, connected, timeout);
  };
  return s;
}

// Takes a snapshot, finds and scans the cameras, tunes them, then takes a second snapshot and
// judges each stream by the difference. The timeout is given to discovery and to the scan
// separately and does not bound the tuning, so the whole call can take longer than it.
json::Value scan_network_with(const SessionHandle& handle, std::chrono::milliseconds timeout, ActivityOrigin origin,
                              const SessionActor& actor, const ScanServices& services) {
  services.refresh();
  const SessionSnapshot before = services.build();
  std::vector<CameraInfo> connected;
  for (const auto& r : before.cameras) connected.push_back(r.info);
  std::vector<CameraInfo> known;
  std::vector<std::string> warnings;
  // The cameras the scan looks at are found again; the others are kept.
  const auto& families = handle.coordinator->families;
  const auto scanned = [&](const CameraInfo& d) { return families.describe(d).capabilities.network_scan; };
  for (const auto& d : before.devices)
    if (!scanned(d)) known.push_back(d);
  try {
    auto found = services.discover_gige(timeout);
    known.insert(known.end(), found.begin(), found.end());
  } catch (const Error& e) {
    // A failed discovery does not end the scan. The devices known before stand in for it; without
    // them they would vanish from the session's device list, which is replaced at the end.
    warnings.push_back(fmt::format("GigE discovery: {}", e.text()));
    for (const auto& d : before.devices)
      if (scanned(d)) known.push_back(d);
  }
  for (auto& k : known) {
    auto same = [&](const CameraInfo& i) { return i.id == k.id; };
    // A profile the session already holds goes first, from its device list and then from a
    // connected camera; detection is left for cameras found in neither.
    if (auto d = std::find_if(before.devices.begin(), before.devices.end(), same); d != before.devices.end())
      k.profile = d->profile;
    else if (auto c = std::find_if(connected.begin(), connected.end(), same); c != connected.end())
      k.profile = c->profile;
    else
      k.profile = camera_profile::detect(k, {}, false);  // just found by GigE discovery
  }

  network::NetworkScan scan = services.scan(known, connected, timeout);
  scan.warnings.insert(scan.warnings.end(), warnings.begin(), warnings.end());

  std::vector<Target> targets;
  for (std::size_t i = 0; i < scan.cameras.size(); ++i) {
    const auto& c = scan.cameras[i];
    if (!c.reachable || !c.active) continue;
    // Every active camera on the adapter counts, this one and unreachable ones included: with
    // three active and one of them unreachable, the other two are still budgeted for a third each.
    const auto n = static_cast<std::uint32_t>(std::count_if(
        scan.cameras.begin(), scan.cameras.end(),
        [&](const network::NetworkCamera& o) { return o.active && o.interface == c.interface; }));
    targets.push_back({c.camera.id, i, network::budget_bytes_per_second(c, scan.interfaces, n)});
  }

  // Sized before any thread starts, so each thread writes its own element without a lock, and
  // filled with an error so that a slot nobody writes reads as a failure.
  std::vector<Outcome> results(targets.size(), Outcome(Error("network tuning worker stopped")));
  for (std::size_t first = 0; first < targets.size(); first += kTuningGroup) {
    std::vector<std::thread> group;
    const std::size_t last = std::min(targets.size(), first + kTuningGroup);
    for (std::size_t t = first; t < last; ++t) {
      try {
        // `t` is captured by value because the loop moves on while the thread runs.
        group.emplace_back([&, t] {
          try {
            results[t] = tune_one(handle, services, before, targets[t], origin, actor);
          } catch (...) {
            results[t] = Error("network tuning worker stopped");
          }
        });
      } catch (const std::system_error&) {
        // The target keeps "network tuning worker stopped"; the others go on.
      }
    }
    // The whole group ends before the next one starts. Destroying a thread that was not joined
    // would also end the program.
    for (auto& th : group) th.join();
  }
  for (std::size_t t = 0; t < targets.size(); ++t) apply_result(scan.cameras[targets[t].index], std::move(results[t]));

  services.refresh();
  const SessionSnapshot after = services.build();
  // The count shows a camera that went away; the loop below finds those that are new or were
  // reconnected.
  bool changed = after.cameras.size() != before.cameras.size();
  for (const auto& a : after.cameras) {
    const CameraSnapshot* b = record_with(before, a.info.id);
    if (!b || !same_connection(a, *b)) changed = true;
  }
  if (changed)
    scan.warnings.push_back(
        "Camera connections changed during the scan. Scan again to refresh shared bandwidth budgets and reachability.");

  for (auto& c : scan.cameras) {
    // Taken again from the second snapshot, since a camera may have left or changed its address
    // during the tuning. The budgets above were based on the earlier value.
    c.active = std::any_of(after.cameras.begin(), after.cameras.end(), [&](const CameraSnapshot& r) {
      return r.info.id == c.camera.id && r.info.address == c.camera.address;
    });
    judge_stream(c, before, after, scan);
  }

  auto& co = *handle.coordinator;
  {
    // Devices and scan are replaced under one lock along with the change count, so a reader
    // holding the lock does not see the new list beside the old scan.
    std::unique_lock lock(co.snapshot_lock);
    co.snapshot.devices = known;
    co.snapshot.network_scan = scan;
    co.changes->fetch_add(1);
  }
  return json::Value{{"network_scan", scan.to_value()}};
}

json::Value SessionHandle::scan_network(std::chrono::milliseconds timeout, ActivityOrigin origin,
                                        const SessionActor& actor) const {
  return scan_network_with(*this, timeout, origin, actor, ScanServices::system(*this));
}

}  // namespace rudivedava::session
