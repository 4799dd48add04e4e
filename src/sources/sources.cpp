#include "sources/sources.hpp"

#include "hubs/connect/connect.hpp"
#include "logins/store/key.hpp"
#include "media/family/family.hpp"
#include "onvif/onvif.hpp"
#include "scanner/scanner.hpp"
#include "statefile/statefile.hpp"
#include "transport/gige/family.hpp"
#include "transport/simulator/family.hpp"
#include "transport/usb/family.hpp"

namespace rudivedava::sources {

camera::SourceFamilies families(std::shared_ptr<media::Programs> programs, runtime::Threads& threads,
                                hubs::discovery::Cache& hub_listings) {
  // Discovery merges the cameras in this order, and the first keeps a
  // camera that two families report.
  return camera::SourceFamilies(
      {
          transport::gige::family(),
          onvif::family(programs),
          scanner::family(),
          transport::usb::family(),
          transport::simulator::family(programs),
          media::family(programs),
          hubs::family(programs, threads, hub_listings),
      },
      // Saved hubs live where `hub add` writes them when no session
      // folder is set.
      [] { return statefile::default_state_dir(); }, [](std::string_view text) { return logins::try_key(text); });
}

}  // namespace rudivedava::sources
