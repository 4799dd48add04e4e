#pragma once
// The network tuning scan of a session and the services it is run over,
// replaceable so the scan's rules can be exercised without a GigE network.

#include <chrono>
#include <functional>
#include <span>
#include <vector>

#include "network/network.hpp"
#include "session/handle.hpp"

namespace rudivedava::session {

struct ScanServices {
  std::function<void()> refresh;              // one refresh pass over the workers
  std::function<SessionSnapshot()> build;     // a freshly built snapshot; the tuning threads call it at once
  std::function<std::vector<types::CameraInfo>(std::chrono::milliseconds)> discover_gige;
  std::function<network::NetworkScan(std::span<const types::CameraInfo> known,
                                     std::span<const types::CameraInfo> connected, std::chrono::milliseconds)>
      scan;

  // The session's workers, GigE Vision discovery and the host's adapters.
  static ScanServices system(const SessionHandle& handle);
};

// Scans, tunes every reachable connected GigE camera through an
// optimize_network operation of its own (four at a time), judges the
// streams, stores the scan and the cameras looked at, and answers
// {"network_scan": ...}.
json::Value scan_network_with(const SessionHandle& handle, std::chrono::milliseconds timeout, ActivityOrigin origin,
                              const SessionActor& actor, const ScanServices& services);

}  // namespace rudivedava::session
