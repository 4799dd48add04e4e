#pragma once
// The USB3 Vision entry in the registry of source families.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "camera/families.hpp"

namespace rudivedava::transport::usb {

// The transport of the family's cameras.
inline constexpr types::Transport transport = types::Transport::of("usb3");
// What its cameras can do.
inline constexpr types::Capabilities capabilities{.streams = true, .software_trigger = true, .machine_vision = true};

std::shared_ptr<const camera::SourceFamily> family();

// The vendor and product ids that a camera id of this family carries
// ("usb:04b4:1003:…", as discovery names a camera): each exactly four
// hexadecimal digits. None for any other text.
struct DeviceIds {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  friend bool operator==(const DeviceIds&, const DeviceIds&) = default;
};
std::optional<DeviceIds> device_ids(std::string_view camera_id);

}  // namespace rudivedava::transport::usb
