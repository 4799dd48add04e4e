#pragma once
// The USB3 Vision entry in the registry of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::usb {

// The transport of the family's cameras.
inline constexpr types::Transport transport = types::Transport::of("usb3");

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::transport::usb
