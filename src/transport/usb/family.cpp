#include "transport/usb/family.hpp"

#include "transport/usb/usb.hpp"

namespace rudivedava::transport::usb {

namespace {

// USB3 Vision cameras have no selector form of their own: they are named by
// what discovery found.
class Family final : public camera::SourceFamily {
 public:
  camera::Claim claims(std::string_view, camera::Step) const override { return camera::Claim::none; }

  // Enumeration takes no time limit, so it runs once the threaded
  // discoveries have ended.
  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "USB", .run = camera::DiscoveryRole::Run::calling_thread};
  }
  camera::Found discover(const camera::DiscoveryRequest&) const override { return {usb::discover(), {}}; }

  camera::Claim owns(const types::CameraInfo& record) const override {
    return record.transport == usb::transport ? camera::Claim::own : camera::Claim::none;
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    return {record, usb::open(record, request.timeout)};
  }

  std::string_view word() const override { return "usb"; }
  // A USB camera takes no sign-in; "usb:" names one for that refusal only.
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    if (selector.starts_with("usb:")) facts.takes_no_sign_in = true;
  }
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::usb
