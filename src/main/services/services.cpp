/*
 * Sets up what one process shares, either with source families built here or with families, host
 * facts and a mode handed in.
 */
#include "main/services/services.hpp"

#include "hubs/discovery/discovery.hpp"
#include "sources/sources.hpp"

namespace rudivedava::app {

Services::Services(std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()),
      hub_listings_(std::make_unique<hubs::discovery::Cache>()),
      process_(stop_bound) {
  // Built once the threads exist: hub cameras' pumps run on them.
  families_ = sources::families(programs_, process_.threads(), *hub_listings_);
}

Services::Services(camera::SourceFamilies families, efficiency::HostFacts host,
                   std::optional<efficiency::Mode> environment, std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()),
      families_(std::move(families)),
      process_(std::move(host), environment, stop_bound) {}

// Defaulted here, where hubs::discovery::Cache is complete, as deleting it through hub_listings_
// needs.
Services::~Services() = default;

}  // namespace rudivedava::app
