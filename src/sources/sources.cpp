#include "sources/sources.hpp"

#include "media/family/family.hpp"
#include "transport/gige/family.hpp"
#include "transport/simulator/family.hpp"
#include "transport/usb/family.hpp"

namespace rudivedava::sources {

namespace {

camera::SourceFamilies assemble() {
  camera::SourceFamilies table;
  // Each transport adds its own entry here.
  table.media = media::family();
  table.simulator = transport::simulator::family();
  table.gige = transport::gige::family();
  table.usb = transport::usb::family();
  return table;
}

}  // namespace

const camera::SourceFamilies& families() {
  static const camera::SourceFamilies table = assemble();
  return table;
}

}  // namespace rudivedava::sources
