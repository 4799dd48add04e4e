#pragma once
// The USB3 Vision entry in the table of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::usb {

std::shared_ptr<const camera::UsbFamily> family();

}  // namespace rudivedava::transport::usb
