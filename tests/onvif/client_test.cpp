// The ONVIF client against the SOAP fixture camera, which checks the
// WS-Security digest, asks for HTTP Digest on its media service, keeps its
// own clock ahead of ours and answers faults.
#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "fixtures/closed_port.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/http_server.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/soap_camera.hpp"
#include "media/program.hpp"
#include "onvif/onvif.hpp"

using namespace rudivedava;
using namespace rudivedava::onvif;
using rdv_fixtures::error_of;
using rdv_fixtures::HttpRequest;
using rdv_fixtures::HttpServer;
using Camera = rdv_fixtures::SoapCamera;
using std::chrono::milliseconds;

namespace {

const milliseconds kTimeout(5000);

}  // namespace

TEST(OnvifClient, ResolveSignsInWithBothDigestsOnTheCameraClock) {
  Camera cam;
  auto streams = resolve("onvif:" + cam.endpoint(), logins::Login("admin", "pw123"), std::nullopt, kTimeout);
  ASSERT_EQ(streams.size(), 1u);  // the file:// address of the second profile is refused
  EXPECT_EQ(streams[0].token, "main");
  EXPECT_EQ(streams[0].name, "Main & only");
  EXPECT_EQ(streams[0].encoding, "H264");
  EXPECT_EQ(streams[0].width, 1920u);
  EXPECT_EQ(streams[0].height, 1080u);
  EXPECT_EQ(streams[0].uri, "rtsp://127.0.0.1:8554/main");
  // GetCapabilities, GetProfiles and two GetStreamUri, each with a fresh nonce.
  EXPECT_EQ(cam.good_tokens.load(), 4);
  for (long skew : cam.created_skew_s) EXPECT_LE(std::abs(skew), 5) << "Created ignores the camera's clock";
  // The media service was reached at the fixture although the camera named 10.255.0.1.
  bool media_seen = false;
  for (const auto& r : cam.server.requests()) media_seen |= r.target == "/onvif/media";
  EXPECT_TRUE(media_seen);

  // The endpoint without "onvif:" and a named profile.
  auto only = resolve(cam.endpoint(), logins::Login("admin", "pw123"), std::string("main"), kTimeout);
  ASSERT_EQ(only.size(), 1u);
}

// Cameras whose clock lies beyond the end of the nanosecond system clock
// (2262-04-11) are still signed in to on their own clock.
TEST(OnvifClient, ACameraClockBeyondTheSystemClockStillSignsIn) {
  for (const char* date : {"2262-04-12T00:00:00Z", "2300-06-01T12:00:00Z", "9999-12-31T00:00:00Z"}) {
    std::tm tm{};
    ASSERT_TRUE(strptime(date, "%Y-%m-%dT%H:%M:%SZ", &tm)) << date;
    Camera cam;
    cam.ahead = static_cast<long>(timegm(&tm) - std::time(nullptr));
    auto streams = resolve("onvif:" + cam.endpoint(), logins::Login("admin", "pw123"), std::nullopt, kTimeout);
    EXPECT_EQ(streams.size(), 1u) << date;
    EXPECT_EQ(cam.good_tokens.load(), 4) << date;
    for (long skew : cam.created_skew_s) EXPECT_LE(std::abs(skew), 5) << date;
  }
}

TEST(OnvifClient, SignInFailuresNameTheCameraNotThePassword) {
  Camera cam;
  const std::string display = fmt::format("http://127.0.0.1:{}/onvif/device_service", cam.server.port());
  struct Case {
    std::optional<logins::Login> login;
    Category category;
    std::string text;
  } cases[] = {
      {std::nullopt, Category::auth_required,
       display + " needs a user name and password; sign in from the app or run `rudivedava login add " + display +
           " --user USER --password-stdin`"},
      {logins::Login("admin", "wrong"), Category::auth_rejected, display + " refused the user name or password"},
      {logins::Login("intruder", "pw123"), Category::auth_rejected, display + " refused the user name or password"},
  };
  for (const auto& c : cases) {
    try {
      resolve(cam.endpoint(), c.login, std::nullopt, kTimeout);
      ADD_FAILURE() << "signed in";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), c.category);
      EXPECT_EQ(e.text(), c.text);
      EXPECT_TRUE(logins::is_auth_error(e));
      EXPECT_EQ(e.text().find("pw123"), std::string::npos);
      EXPECT_EQ(e.text().find("wrong"), std::string::npos);
    }
  }
  // Credentials in the address and given beside it.
  EXPECT_EQ(error_of([&] {
              resolve(fmt::format("onvif://admin:pw123@127.0.0.1:{}", cam.server.port()), logins::Login("a", "b"),
                      std::nullopt, kTimeout);
            }),
            "leave the user name and password out of the address when signing in");
  // Credentials in the address alone sign in.
  auto streams = resolve(fmt::format("onvif://admin:pw123@127.0.0.1:{}", cam.server.port()), std::nullopt,
                         std::nullopt, kTimeout);
  EXPECT_EQ(streams.size(), 1u);
}

TEST(OnvifClient, RefusesWhatACameraMustNotSend) {
  Camera cam;
  const logins::Login login("admin", "pw123");
  const std::string device = fmt::format("http://127.0.0.1:{}/onvif/device_service", cam.server.port());
  EXPECT_EQ(error_of([&] { resolve(cam.endpoint(), login, std::string("odd"), kTimeout); }),
            "ONVIF device at " + device + " offered no rtsp:// or rtsps:// stream address (profile odd)");
  EXPECT_EQ(error_of([&] { resolve(cam.endpoint(), login, std::string("none"), kTimeout); }),
            "ONVIF device at " + device + " has no media profile none");
  cam.second_uri = "rtsps://127.0.0.1/odd";
  EXPECT_EQ(resolve(cam.endpoint(), login, std::nullopt, kTimeout).size(), 2u);
  cam.dtd_profiles = true;
  EXPECT_EQ(error_of([&] { resolve(cam.endpoint(), login, std::nullopt, kTimeout); }),
            fmt::format("the ONVIF GetProfiles answer from {} carries a document type declaration, which is refused",
                        device));
}

TEST(OnvifClient, SilentCameraMeetsTheDeadline) {
  HttpServer silent([](const HttpRequest&) { return std::string(); });
  auto started = std::chrono::steady_clock::now();
  try {
    resolve(silent.url("/onvif/device_service"), logins::Login("admin", "pw123"), std::nullopt, milliseconds(400));
    FAIL() << "a silent camera answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.category(), Category::timeout) << e.text();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(OnvifClient, ADeviceNothingAnswersForIsReportedAsUnreachable) {
  const std::string device = fmt::format("http://127.0.0.1:{}/onvif/device_service", rdv_fixtures::closed_port());
  try {
    resolve(device, std::nullopt, std::nullopt, kTimeout);
    FAIL() << "a closed port answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "cannot reach the ONVIF device service at " + device +
                            ": Connection refused; check the address and port, and that the camera's ONVIF service "
                            "is turned on");
    EXPECT_EQ(e.category(), Category::unavailable);
  }
}

TEST(OnvifClient, ConnectOpensTheResolvedRtspAddressWithoutShowingThePassword) {
  Camera cam;
  const std::string port = std::to_string(rdv_fixtures::closed_port());
  cam.main_uri = "rtsp://127.0.0.1:" + port + "/main";
  try {
    auto c = connect_with("onvif:" + cam.endpoint(), logins::Login("admin", "pw123"), kTimeout,
                          rdv_fixtures::settings(), std::make_shared<media::Programs>());
    c.backend->start(0);
    (void)c.backend->next_frame(milliseconds(3000));
    ADD_FAILURE() << "a stream played from a closed port";
  } catch (const Error& e) {
    EXPECT_EQ(e.text().find("pw123"), std::string::npos) << e.text();
    EXPECT_NE(e.text().find("127.0.0.1:" + port), std::string::npos) << e.text();
  }
}
