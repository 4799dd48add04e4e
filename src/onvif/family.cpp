#include <algorithm>

#include "media/url.hpp"
#include "onvif/onvif.hpp"

namespace rudivedava::onvif {

namespace {

// Host and path, as displays show them; the lower-case prefix is dropped
// before the address is read.
std::string label_of(std::string_view s) {
  return camera::address_label(s.starts_with("onvif:") ? s.substr(6) : s);
}

// ONVIF cameras: "onvif:" selectors in any letter case, found by
// WS-Discovery and played as the RTSP stream their device service names.
class Family final : public camera::SourceFamily {
 public:
  explicit Family(std::shared_ptr<media::Programs> programs)
      : SourceFamily({.word = "onvif", .redact = &media::redact_url}), programs_(std::move(programs)) {}

  camera::Claim claims(std::string_view s, camera::Step) const override {
    return is_source(s) ? camera::Claim::own : camera::Claim::none;
  }
  void check_shape(std::string_view s) const override { validate_source(s); }
  void validate(std::string_view s) const override { validate_source(s); }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "ONVIF"};
  }
  camera::Found discover(const camera::DiscoveryRequest& request) const override {
    return {camera_infos(request.timeout, request.stop), {}};
  }

  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    return open_selector(request.selector, request);
  }
  camera::Claim owns(const types::CameraInfo& record) const override {
    return is_source(record.id) ? camera::Claim::own : camera::Claim::none;
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    return open_selector(record.id, request);
  }
  // Played as the RTSP stream its device service names, signed in; the
  // sign-in is saved under the device service address its id holds.
  void describe(const types::CameraInfo& record, camera::CameraFacts& facts) const override {
    facts.capabilities = {.streams = true, .needs_sign_in = true, .media_source = true};
    facts.sign_in_address = record.id;
    facts.opened_by = record.id;
  }
  void describe(std::string_view s, camera::SelectorFacts& facts) const override {
    if (!is_source(s)) return;
    facts.opens_without_discovery = true;
    facts.label = label_of(s);
  }
  std::optional<camera::ConnectPlan> plan(std::string_view s, std::span<const types::CameraInfo>) const override {
    if (!is_source(s)) return std::nullopt;
    std::string label = label_of(s);
    label.resize(std::min(label.size(), label.find('/')));
    return camera::ConnectPlan{"Will try ONVIF at " + label};
  }

 private:
  camera::Connection open_selector(std::string_view selector, const camera::OpenRequest& request) const {
    std::optional<logins::Login> login;
    if (request.login) login.emplace(request.login->user, request.login->password);
    return connect_with(selector, login, request.timeout, request.settings, programs_);
  }

  std::shared_ptr<media::Programs> programs_;
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<media::Programs> programs) {
  return std::make_shared<const Family>(std::move(programs));
}

}  // namespace rudivedava::onvif
