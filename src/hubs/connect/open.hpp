#pragma once
// A hub camera resolved to its frame sources: the hub is asked once about
// the camera, and the camera becomes the ordered list of sources its kind
// offers for the selector's stream mode, with the camera's display name.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hubs/client/client.hpp"
#include "hubs/pump/source.hpp"
#include "hubs/secret/secret.hpp"
#include "hubs/selector/selector.hpp"
#include "media/program.hpp"

namespace rudivedava::hubs::client {

struct Opened {
  std::vector<std::shared_ptr<const pump::SourceFactory>> sources;
  std::string name;
};

// `connection` is the hub's (client::connection); `work` what an RTSP
// restream's FFmpeg may use.
Result<Opened, pump::Failure> open(const registry::Hub& hub, std::optional<secret::Secret> secret,
                                   const Selector& selector, const Connection& connection, const media::Work& work);

}  // namespace rudivedava::hubs::client
