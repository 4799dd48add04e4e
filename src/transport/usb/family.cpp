#include "transport/usb/family.hpp"

#include "transport/usb/usb.hpp"

namespace rudivedava::transport::usb {

namespace {

// USB3 Vision cameras have no selector form of their own: they are named by
// what discovery found.
class Family final : public camera::SourceFamily {
 public:
  Family() : SourceFamily({.word = "usb", .transport = transport}) {}

  camera::Claim claims(std::string_view, camera::Step) const override { return camera::Claim::none; }

  // Enumeration takes no time limit, so it runs once the threaded
  // discoveries have ended.
  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "USB", .run = camera::DiscoveryRole::Run::calling_thread};
  }
  camera::Found discover(const camera::DiscoveryRequest&) const override { return {usb::discover(), {}}; }

  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    return {record, usb::open(record, request.timeout)};
  }

  void describe(const types::CameraInfo&, camera::CameraFacts& facts) const override {
    facts.capabilities = capabilities;
  }
  // A USB camera takes no sign-in; "usb:" names one for that refusal only.
  void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
    if (selector.starts_with("usb:")) facts.takes_no_sign_in = true;
  }
};

std::optional<std::uint16_t> hex4(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace

std::optional<DeviceIds> device_ids(std::string_view camera_id) {
  constexpr std::string_view kPrefix = "usb:";
  if (!camera_id.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = camera_id.substr(kPrefix.size());
  const auto first = rest.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = rest.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto vendor = hex4(rest.substr(0, first));
  const auto product = hex4(rest.substr(first + 1, second - first - 1));
  if (!vendor || !product) return std::nullopt;
  return DeviceIds{*vendor, *product};
}

std::shared_ptr<const camera::SourceFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::usb
