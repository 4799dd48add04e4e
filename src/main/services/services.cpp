#include "main/services/services.hpp"

#include "sources/sources.hpp"

namespace rudivedava::app {

Services::Services(std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()), families_(sources::families(programs_)), process_(stop_bound) {}

Services::Services(camera::SourceFamilies families, efficiency::HostFacts host,
                   std::optional<efficiency::Mode> environment, std::chrono::milliseconds stop_bound)
    : programs_(std::make_shared<media::Programs>()),
      families_(std::move(families)),
      process_(std::move(host), environment, stop_bound) {}

}  // namespace rudivedava::app
