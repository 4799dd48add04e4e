#pragma once
// Opening a hub camera: the selector resolved against the saved hubs, the
// hub's secret read, the camera's sources asked of the hub and tried in
// order for a first frame, the hub's rejection mark set or cleared, and
// the working source handed to a frame pump thread behind a read-only back
// end. The hub camera family joins this to the program's source registry.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "camera/families.hpp"
#include "hubs/registry/hub.hpp"
#include "hubs/selector/selector.hpp"
#include "media/program.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::hubs {

namespace discovery {
class Cache;
}

struct ConnectOptions {
  runtime::Threads& threads;            // where the pump runs
  media::Work work;                     // what an RTSP restream's FFmpeg may use
  std::string ca_file;                  // a test CA besides the system's; tests only
};

// The camera and its back end; errors carry the failure's category. The
// hub is the one the selector was resolved against (hubs::resolve): the
// saved hubs are not read again.
camera::Connection connect(const registry::Hub& hub, const Selector& selector, std::chrono::milliseconds timeout,
                           const ConnectOptions& options);
// Resolves the selector, then connects.
camera::Connection connect(std::string_view selector, std::chrono::milliseconds timeout, const ConnectOptions& options);

// The hub camera family for the program's registry; its pumps and
// discovery listings run on the owner's `threads`, and listings meet in
// the owner's `listings`. Both outlive the family, and the cache outlives
// the threads' bodies.
std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs,
                                                   runtime::Threads& threads, discovery::Cache& listings);

}  // namespace rudivedava::hubs
