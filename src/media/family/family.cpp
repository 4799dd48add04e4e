#include "media/family/family.hpp"

#include "media/native.hpp"
#include "media/open.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

namespace {

class Family final : public camera::MediaFamily {
 public:
  bool is_url_source(std::string_view s) const override { return media::is_url_source(s); }
  bool is_source(std::string_view s) const override { return media::is_source(s); }
  void validate_source_shape(std::string_view s) const override { media::validate_source_shape(s); }
  void validate_source(std::string_view s) const override { media::validate_source(s); }
  types::CameraInfo info(std::string_view s) const override { return media::info(s); }
  std::unique_ptr<types::Backend> open_url_with(std::string_view s, const std::optional<camera::Login>& login,
                                                types::Duration timeout) const override {
    std::optional<SignIn> sign_in;
    if (login) sign_in.emplace(SignIn{login->user, login->password});
    return media::open_url_with(s, sign_in, timeout);
  }
  std::unique_ptr<types::Backend> open(const types::CameraInfo& info, types::Duration timeout) const override {
    return media::open(info, timeout);
  }
  json::Value native_devices_with_timeout(types::Duration timeout) const override {
    return media::native_devices_with_timeout(timeout);
  }
  std::string redact_url(std::string_view text) const override { return media::redact_url(text); }
};

}  // namespace

std::shared_ptr<const camera::MediaFamily> family() {
  static const auto f = std::make_shared<const Family>();
  return f;
}

}  // namespace rudivedava::media
