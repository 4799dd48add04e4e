// Sign-in keys and short display forms of camera addresses.
#include "logins/store/key.hpp"

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "login_address/address.hpp"

using namespace rudivedava;
using rdv_fixtures::error_of;

namespace {

constexpr const char* kHostPort = "camera address needs a host and an optional numeric port";
constexpr const char* kCreds = "leave the user name and password out of the address; use --user and --password-stdin";

TEST(SignInKey, CanonicalFormsAndRefusals) {
  struct Case {
    std::string address, key;
  } cases[] = {
      {"RTSP://192.0.2.9/Live/Ch1?x=1", "rtsp://192.0.2.9:554/Live/Ch1"},
      {"  rtsps://192.0.2.7  ", "rtsps://192.0.2.7:322/"},
      {"rtsp://[FE80::1]:10554/a", "rtsp://[fe80::1]:10554/a"},
      {"rtsp://Cam.Example:8554/x#frag", "rtsp://cam.example:8554/x"},
      {"rtsp://[::1]/", "rtsp://[::1]:554/"},
      {"ONVIF:http://192.0.2.7/onvif/device_service", "onvif:http://192.0.2.7:80/onvif/device_service"},
      {"rtsp://192.0.2.7:+554/", kHostPort},
      {"rtsp://192.0.2.7:0/", kHostPort},
      {"rtsp://192.0.2.7:65536/", kHostPort},
      {"rtsp://192.0.2.7:/", kHostPort},
      {"rtsp://:554/", kHostPort},
      {"rtsp://[]/", kHostPort},
      {"rtsp://[::1/", kHostPort},
      {"rtsp://[::1]x/", kHostPort},
      {"http://192.0.2.7/", "sign-in is supported for rtsp://, rtsps:// and onvif: addresses"},
      {"192.0.2.7", "sign-in is supported for rtsp://, rtsps:// and onvif: addresses"},
      {"rtsp://admin:pw@192.0.2.7/", kCreds},
      {"onvif:http://admin:pw@192.0.2.7/", kCreds},
      {"rtsp://192.0.2.7/\x01", "camera address is too long or contains control characters"},
      {"rtsp://192.0.2.7/\xC2\x85", "camera address is too long or contains control characters"},
      {"rtsp://h/" + std::string(16'384, 'a'), "camera address is too long or contains control characters"},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string err = error_of([&] { got = logins::key(c.address); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.key) << c.address;
    if (!err.empty()) {
      try {
        logins::key(c.address);
      } catch (const Error& e) {
        EXPECT_EQ(e.category(), Category::usage) << c.address;
      }
    }
  }
}

TEST(SignInKey, AnAddressWithCredentialsKeysOnceSplit) {
  auto [rest, login] = logins::split_userinfo("rtsp://admin:se%3Acret@192.0.2.7/live");
  EXPECT_EQ(logins::key(rest), "rtsp://192.0.2.7:554/live");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->password, "se:cret");
}

TEST(ShortForm, DropsSchemeDefaultsAndCredentials) {
  struct Case {
    const char* address;
    const char* shown;
  } cases[] = {
      {"rtsp://192.0.2.7:554/", "192.0.2.7"},
      {"rtsp://192.0.2.7:8554/live", "192.0.2.7:8554/live"},
      {"rtsps://192.0.2.7:322/", "192.0.2.7"},
      {"onvif:http://192.0.2.7:80/onvif/device_service", "192.0.2.7"},
      {"onvif:http://192.0.2.7:80/other", "192.0.2.7/other"},
      {"ONVIF:http://192.0.2.7:80/other", "192.0.2.7/other"},
      {"http://192.0.2.7:80/onvif/device_service", "192.0.2.7/onvif/device_service"},
      {"rtsp://admin:pw@192.0.2.7:554/x?y=1", "<redacted>@192.0.2.7/x?y=1"},
      {"192.0.2.7:554", "192.0.2.7:554"},
  };
  for (const auto& c : cases) EXPECT_EQ(logins::short_form(c.address), c.shown) << c.address;
}

}  // namespace
