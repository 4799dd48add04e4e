// Credentials in camera addresses: decoding, splitting, stripping, putting
// back, checking, and the sign-in errors.
#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "login_address/address.hpp"
#include "scrub/scrub.hpp"

using namespace rudivedava;
using namespace rudivedava::logins;
using rdv_fixtures::error_of;

TEST(PercentDecode, DecodesAndRefusesBadEscapes) {
  struct Case {
    const char* in;
    const char* out;  // or the error
  } cases[] = {
      {"p%40ss%3Aw", "p@ss:w"},
      {"%C3%A9", "\xC3\xA9"},
      {"abc%", "truncated ONVIF credential percent escape"},
      {"abc%4", "truncated ONVIF credential percent escape"},
      {"%zz1", "invalid ONVIF credential percent escape"},
      {"%0A", "ONVIF credentials must not contain control characters"},
      {"%C2%85", "ONVIF credentials must not contain control characters"},
      {"%C3", "ONVIF credentials are not UTF-8"},
  };
  for (const auto& c : cases) {
    std::string got;
    std::string err = error_of([&] { got = percent_decode(c.in); }, "");
    EXPECT_EQ(err.empty() ? got : err, c.out) << c.in;
  }
}

TEST(ValidateCredentials, BoundsAndControlCharacters) {
  EXPECT_NO_THROW(validate_credentials(std::string(1024, 'u'), std::string(4093, 'p')));
  EXPECT_NO_THROW(validate_credentials("u", ""));
  struct Case {
    std::string user, password;
    const char* error;
  } cases[] = {
      {"", "pw123", "camera user name must contain 1..1024 bytes"},
      {std::string(1025, 'u'), "", "camera user name must contain 1..1024 bytes"},
      {"u", std::string(4094, 'p'), "camera password must contain at most 4093 bytes"},
      {"u\x01", "pw123", "camera user names and passwords must not contain control characters"},
      {"u", "pw\x7f""12", "camera user names and passwords must not contain control characters"},
  };
  for (const auto& c : cases) {
    try {
      validate_credentials(c.user, c.password);
      ADD_FAILURE() << "accepted " << c.error;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.error);
      EXPECT_EQ(e.category(), Category::usage);
      EXPECT_EQ(e.text().find("pw"), std::string::npos);
    }
  }
}

TEST(ValidateCredentials, RegistersThePasswordWithTheScrubber) {
  validate_credentials("admin", "camera-pass-77");
  EXPECT_EQ(rudivedava::scrub::scrubbed("login failed with camera-pass-77"), "login failed with <redacted>");
}

TEST(SplitUserinfo, SplitsAtLastAtAndFirstColon) {
  auto [rest, login] = split_userinfo("rtsp://us%40er:p@ss:w0rd@192.0.2.7:554/live?x=1");
  EXPECT_EQ(rest, "rtsp://192.0.2.7:554/live?x=1");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "us@er");
  EXPECT_EQ(login->password, "p@ss:w0rd");

  auto [plain, none] = split_userinfo("rtsp://192.0.2.7/a@b");  // "@" after the authority
  EXPECT_EQ(plain, "rtsp://192.0.2.7/a@b");
  EXPECT_FALSE(none);

  auto [r2, only_user] = split_userinfo("onvif:http://admin@192.0.2.7/");
  EXPECT_EQ(r2, "onvif:http://192.0.2.7/");
  EXPECT_EQ(only_user->password, "");

  EXPECT_EQ(error_of([] { split_userinfo("rtsp://:pw123@h/"); }), "camera user name must contain 1..1024 bytes");
  EXPECT_EQ(error_of([] { split_userinfo("rtsp://u:pw%0A12@h/"); }),
            "ONVIF credentials must not contain control characters");
}

TEST(WithCredentials, RoundTripsThroughSplit) {
  const std::pair<const char*, const char*> logins[] = {
      {"admin", "pw123"}, {"us@er", "p:a/s?s#w@rd%"}, {"\xC3\xA9t\xC3\xA9", ""}, {"a b", "~-._"}};
  for (const auto& [user, password] : logins) {
    std::string with = with_credentials("rtsp://old:creds@192.0.2.7:8554/live", Login(user, password));
    auto [rest, login] = split_userinfo(with);
    EXPECT_EQ(rest, "rtsp://192.0.2.7:8554/live") << with;
    ASSERT_TRUE(login);
    EXPECT_EQ(login->user, user);
    EXPECT_EQ(login->password, password);
  }
  EXPECT_EQ(with_credentials("rtsp://h/", Login("a", "")), "rtsp://a:@h/");
  EXPECT_EQ(error_of([] { with_credentials("192.0.2.7", Login("a", "b")); }), "camera address has no authority");
}

TEST(StripUserinfo, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"rtsp://192.0.2.7:554/x", "rtsp://192.0.2.7:554/x"},
      {"rtsp://u:pw123@192.0.2.7:554/x", "rtsp://192.0.2.7:554/x"},
      {"rtsp://admin:pw123/x", "rtsp://admin/x"},  // a colon followed by non-digits, no "@"
      {"rtsp://[fe80::1]:554/x", "rtsp://[fe80::1]:554/x"},
      {"no scheme:pw", "no scheme:pw"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_userinfo(c.in), c.out) << c.in;
}

TEST(AuthError, TextsCategoriesAndRecognition) {
  Error rejected = auth_error("rtsp://admin:pw123@192.0.2.7/live", true);
  EXPECT_EQ(rejected.text(), "rtsp://<redacted>@192.0.2.7/live refused the user name or password");
  EXPECT_EQ(rejected.category(), Category::auth_rejected);
  Error required = auth_error("rtsp://192.0.2.7/live", false);
  EXPECT_EQ(required.text(),
            "rtsp://192.0.2.7/live needs a user name and password; sign in from the app or run `rudivedava login "
            "add rtsp://192.0.2.7/live --user USER --password-stdin`");
  EXPECT_EQ(required.category(), Category::auth_required);

  EXPECT_TRUE(is_auth_error(Error(rejected).context("connecting camera")));
  EXPECT_TRUE(is_auth_error(required));
  EXPECT_FALSE(is_auth_error(Error(Category::timeout, "slow")));
  EXPECT_FALSE(is_auth_error(Error("plain")));
}
