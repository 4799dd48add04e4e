#pragma once
// The network scan over the host's own adapters and GigE Vision control
// probes, and the link speed a camera reports of itself.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "camera/camera.hpp"
#include "camera/families.hpp"
#include "network/network.hpp"

namespace rudivedava::network {

// Every camera of the list that `families` say the network scan checks
// (GigE Vision) probed within the timeout, over the host's adapter
// inventory; an inventory that cannot be made becomes a warning. Throws
// only for a timeout of zero.
NetworkScan scan(const camera::SourceFamilies& families, std::span<const types::CameraInfo> cameras,
                 std::span<const types::CameraInfo> connected, std::chrono::milliseconds timeout);

// The link speed in bytes per second from "DeviceLinkSpeed" (bytes per
// second unless its unit says otherwise) or "GevLinkSpeed" (Mb/s unless its
// unit says otherwise); none when neither reads as a positive number.
std::optional<std::uint64_t> camera_link_speed(camera::Camera& camera);

}  // namespace rudivedava::network
