#include "media/family/family.hpp"

#include "camera/media_transport.hpp"
#include "json/fields.hpp"
#include "media/native.hpp"
#include "media/open.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

namespace {

bool has_scheme_separator(std::string_view s) { return s.find("://") != std::string_view::npos; }

// A stream URL names its scheme and address, a host camera's id its
// device prefix; anything else with a scheme is a file.
std::string url_plan(std::string_view text) {
  for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    const std::string before = ascii_lower(text.substr(0, colon));
    if (text.substr(colon + 1).starts_with("//")) {
      if (before == "file") return "Will try the video file";
      return "Will try " + sys::ascii_upper(before) + " at " + camera::address_label(text);
    }
    if (before == "v4l2" || before == "dshow" || before == "avfoundation") return "Will try a webcam";
  }
  return "Will try the video file";
}

// Media files, stream URLs and host cameras, played through FFmpeg. They
// come after every family with a prefix of its own.
class Family final : public camera::SourceFamily {
 public:
  explicit Family(std::shared_ptr<Programs> programs)
      : SourceFamily({.word = "media", .transport = camera::media_transport, .redact = &redact_url}),
        programs_(std::move(programs)) {
    if (!programs_) throw Error("the media source needs its process's FFmpeg programs");
  }

  camera::Claim claims(std::string_view s, camera::Step step) const override {
    bool mine = false;
    switch (step) {
      case camera::Step::check_shape:
        mine = is_url_source(s) || has_scheme_separator(s);
        break;
      case camera::Step::validate:
        mine = is_source(s) || has_scheme_separator(s);
        break;
      case camera::Step::open:
        mine = is_source(s);
        break;
    }
    return mine ? camera::Claim::form : camera::Claim::none;
  }
  void check_shape(std::string_view s) const override { validate_source_shape(s); }
  void validate(std::string_view s) const override { validate_source(s); }

  std::optional<camera::DiscoveryRole> discovery(const camera::DiscoveryRequest&) const override {
    return camera::DiscoveryRole{.label = "Native camera"};
  }
  camera::Found discover(const camera::DiscoveryRequest& request) const override {
    const NativeDevices found = native_devices_with_timeout(request.timeout, *programs_);
    return {camera::host_cameras(json::record_value(found, record_of(&found))), {}};
  }

  std::optional<camera::Connection> identify(const camera::OpenRequest& request) const override {
    return camera::Connection{media::info(request.selector), nullptr};
  }
  // Records of other families played as media (ONVIF, hubs) claim more
  // strongly.
  camera::Claim owns(const types::CameraInfo& record) const override {
    return record.transport == camera::media_transport ? camera::Claim::form : camera::Claim::none;
  }
  camera::Connection open(const types::CameraInfo& record, const camera::OpenRequest& request) const override {
    // The sign-in reaches only sources the selector names directly.
    if (is_source(request.selector)) {
      std::optional<SignIn> sign_in;
      if (request.login) sign_in.emplace(SignIn{request.login->user, request.login->password});
      return {record, media::open_url_with(request.selector, sign_in, request.timeout,
                                           work_of(request.settings, programs_))};
    }
    return {record, media::open(record, request.timeout, work_of(request.settings, programs_))};
  }

  void describe(std::string_view s, camera::SelectorFacts& facts) const override {
    if (is_source(s)) facts.opens_without_discovery = true;
    // Host cameras and local files take no sign-in.
    if (is_host_camera(s) || camera::Prefix{"file:", true}.matches(s)) facts.takes_no_sign_in = true;
    if (is_device_id(s)) facts.kind_label = "Webcam";
  }
  // A network stream may ask for a sign-in; files and host cameras never do.
  void describe(const types::CameraInfo& record, camera::CameraFacts& facts) const override {
    facts.capabilities = {.streams = true, .needs_sign_in = is_network_source(record.id), .media_source = true};
  }
  std::optional<camera::ConnectPlan> plan(std::string_view s, std::span<const types::CameraInfo>) const override {
    if (!is_url_source(s)) return std::nullopt;
    return camera::ConnectPlan{url_plan(s)};
  }

 private:
  std::shared_ptr<Programs> programs_;
};

}  // namespace

std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<Programs> programs) {
  return std::make_shared<const Family>(std::move(programs));
}

}  // namespace rudivedava::media
