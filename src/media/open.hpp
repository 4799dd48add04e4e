#pragma once
// Stream URLs, media files and host cameras opened as camera backends, and
// their camera records for discovery.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "media/backend.hpp"
#include "types/types.hpp"

namespace rudivedava::media {

// A saved camera sign-in; the password is wiped when the value goes away.
struct SignIn {
  std::string user;
  std::string password;
  ~SignIn();
};

// The address with percent-encoded user information right after "://".
std::string with_credentials(std::string_view address, const SignIn& sign_in);
std::string strip_userinfo(std::string_view address);
Error auth_error(std::string_view address, bool offered);

// `work` is what the backend's decoders may use; `cancelled`, when given,
// can give the opening up (see Cancelled).
std::unique_ptr<MediaBackend> open_url_with(std::string_view source, const std::optional<SignIn>& sign_in,
                                            Nanos timeout, const Work& work, const Cancelled& cancelled = {});
std::unique_ptr<MediaBackend> open(const types::CameraInfo& record, Nanos timeout, const Work& work);
types::CameraInfo info(std::string_view source);

}  // namespace rudivedava::media
