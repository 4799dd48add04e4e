#include "sources/sources.hpp"

#include "media/family/family.hpp"
#include "onvif/onvif.hpp"
#include "scanner/scanner.hpp"
#include "transport/gige/family.hpp"
#include "transport/simulator/family.hpp"
#include "transport/usb/family.hpp"

namespace rudivedava::sources {

camera::SourceFamilies families() {
  using camera::Prefix;
  using camera::UnbuiltFamily;
  using types::Transport;
  // Discovery merges the cameras in this order, and the first keeps a
  // camera that two families report.
  return camera::SourceFamilies({
      transport::gige::family(),
      onvif::family(),
      scanner::family(),
      transport::usb::family(),
      transport::simulator::family(),
      media::family(),
      std::make_shared<const UnbuiltFamily>("camera hub", Prefix{"hub:", true}, Transport::media),
  });
}

}  // namespace rudivedava::sources
