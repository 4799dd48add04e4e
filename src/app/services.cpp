#include "app/services.hpp"

#include <condition_variable>
#include <mutex>

#include "assistant/source/source.hpp"
#include "assistant/vision/vision.hpp"
#include "hubs/discovery/discovery.hpp"
#include "sources/sources.hpp"

namespace rudivedava::app {

Services::Services(std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()),
      hub_listings_(std::make_unique<hubs::discovery::Cache>()),
      google_tokens_(std::make_unique<assistant::credentials::TokenCache>()),
      vision_answers_(std::make_shared<assistant::vision::VisionCache>()),
      process_(stop_bound),
      accelerators_(process_.threads()) {
  // Built once the threads exist: hub cameras' pumps run on them.
  families_ = sources::families(programs_, process_.threads(), *hub_listings_);
  resources_.apply(settings());
  process_.threads().start("rudivedava-resource-limits", [this](std::stop_token stop) { follow_resources(stop); });
}

void Services::follow_resources(std::stop_token stop) {
  // The monitor reads the file and the host at most once a second; asking
  // at that pace keeps the settings within a second of both.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  for (;;) {
    woken.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    if (stop.stop_requested()) return;
    resources_.apply(settings());
  }
}

Services::Services(camera::SourceFamilies families, efficiency::HostFacts host,
                   std::optional<efficiency::Mode> environment, std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()),
      families_(std::move(families)),
      google_tokens_(std::make_unique<assistant::credentials::TokenCache>()),
      vision_answers_(std::make_shared<assistant::vision::VisionCache>()),
      process_(std::move(host), environment, stop_bound),
      accelerators_(process_.threads()) {}

Services::~Services() = default;

}  // namespace rudivedava::app
