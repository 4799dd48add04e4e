#pragma once
// What each hub kind accepts in a camera selector, as the record rules
// enforce it: the stream modes besides `auto`, in table order, and the
// range a snapshot poll rate may take. Read by the rules themselves and by
// the automation contract, so that the two cannot disagree.

#include <span>
#include <string_view>

#include "hubs/registry/hub.hpp"

namespace rudivedava::hubs::registry {

struct KindRules {
  std::span<const std::string_view> modes;  // "rtsp", "mjpeg", "snapshot" as accepted
  double fps_low;
  double fps_high;
};

const KindRules& rules_of(Kind kind);

}  // namespace rudivedava::hubs::registry
