#include "transport/usb/family.hpp"

#include "transport/usb/usb.hpp"

namespace rudivedava::transport::usb {

namespace {

class Family final : public camera::UsbFamily {
 public:
  std::vector<types::CameraInfo> discover() const override { return usb::discover(); }
  std::unique_ptr<types::Backend> open(const types::CameraInfo& info, types::Duration timeout) const override {
    return usb::open(info, timeout);
  }
};

}  // namespace

std::shared_ptr<const camera::UsbFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::usb
