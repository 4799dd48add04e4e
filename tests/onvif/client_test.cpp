// The ONVIF client against a small SOAP fixture camera that checks the
// WS-Security digest, asks for HTTP Digest on its media service, keeps its
// own clock ahead of ours and answers faults.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "fixtures/closed_port.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/http_digest.hpp"
#include "fixtures/http_server.hpp"
#include "onvif/onvif.hpp"

using namespace rudivedava;
using namespace rudivedava::onvif;
using rdv_fixtures::error_of;
using rdv_fixtures::digest_expected;
using rdv_fixtures::digest_param;
using rdv_fixtures::http_response;
using rdv_fixtures::HttpRequest;
using rdv_fixtures::HttpServer;
using std::chrono::milliseconds;

namespace {

std::string unbase64(const std::string& s) {
  std::string out(s.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
  if (n < 0) return {};
  std::size_t pad = s.ends_with("==") ? 2 : s.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string tag(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("<[a-z]+:" + name + "[^>]*>([^<]*)</"))) return m[1];
  return {};
}

std::string envelope(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" )"
         R"(xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:trt="http://www.onvif.org/ver10/media/wsdl" )"
         R"(xmlns:tt="http://www.onvif.org/ver10/schema" xmlns:ter="http://www.onvif.org/ver10/error"><env:Body>)" +
         body + "</env:Body></env:Envelope>";
}

std::string fault(const std::string& subcode, const std::string& reason) {
  return http_response(400, "Bad Request",
                       envelope("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>" +
                                subcode + "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">" +
                                reason + "</env:Text></env:Reason></env:Fault>"),
                       "Content-Type: application/soap+xml\r\n");
}

std::string ok(const std::string& body) {
  return http_response(200, "OK", envelope(body), "Content-Type: application/soap+xml\r\n");
}

// The fixture camera.
class Camera {
 public:
  std::string user = "admin", password = "pw123";  // a password shorter than any scrubber notices
  std::string main_uri = "rtsp://127.0.0.1:8554/main";
  std::string second_uri = "file:///etc/passwd";
  bool dtd_profiles = false;
  std::atomic<int> good_tokens{0};
  std::set<std::string> nonces;
  std::vector<long> created_skew_s;
  std::atomic<long> ahead{3600};  // how far this camera's clock runs ahead of ours, in seconds

  HttpServer server{[this](const HttpRequest& r) { return answer(r); }};

  std::string endpoint() const { return server.url("/onvif/device_service"); }

 private:
  // WS-Security UsernameToken with PasswordDigest.
  bool token_ok(const std::string& body) {
    std::string u = tag(body, "Username"), digest = tag(body, "Password"), nonce = tag(body, "Nonce"),
                created = tag(body, "Created");
    if (u.empty()) return false;
    std::string raw = unbase64(nonce);
    std::string input = raw + created + password;
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(input.data(), input.size(), d, &n, EVP_sha1(), nullptr);
    std::string expect(4 * ((n + 2) / 3) + 1, '\0');
    expect.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expect.data()), d, n)));
    std::tm tm{};
    if (!strptime(created.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm)) return false;
    std::lock_guard lock(mutex_);
    created_skew_s.push_back(static_cast<long>(timegm(&tm)) - (std::time(nullptr) + ahead.load()));
    bool fresh = nonces.insert(nonce).second && raw.size() == 16;
    bool good = u == user && digest == expect && fresh;
    if (good) ++good_tokens;
    return good;
  }

  // HTTP Digest (RFC 7616, qop=auth, MD5).
  std::optional<std::string> digest_challenge(const HttpRequest& r) {
    auto auth = r.headers.find("authorization");
    const std::string nonce = "5ca1ab1e";
    if (auth != r.headers.end()) {
      const auto& h = auth->second;
      if (h.starts_with("Digest ") && digest_param(h, "response") == digest_expected(h, r.method, user, "cam", password)) {
        return std::nullopt;
      }
    }
    return http_response(401, "Unauthorized", "",
                         "WWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"" + nonce + "\", algorithm=MD5\r\n");
  }

  std::string answer(const HttpRequest& r) {
    const std::string& b = r.body;
    if (b.find("GetSystemDateAndTime") != std::string::npos) {
      std::time_t t = std::time(nullptr) + ahead.load();
      std::tm tm{};
      gmtime_r(&t, &tm);
      return ok(fmt::format(
          "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>{}</tt:Hour>"
          "<tt:Minute>{}</tt:Minute><tt:Second>{}</tt:Second></tt:Time><tt:Date><tt:Year>{}</tt:Year><tt:Month>{}"
          "</tt:Month><tt:Day>{}</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
          "</tds:GetSystemDateAndTimeResponse>",
          tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday));
    }
    if (r.target == "/onvif/media") {
      if (auto challenge = digest_challenge(r)) return *challenge;
    }
    if (!token_ok(b)) return fault("ter:NotAuthorized", "Sender not authorized");
    if (b.find("GetCapabilities") != std::string::npos) {
      // An inner address, as cameras behind address translation report it.
      return ok("<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Media><tt:XAddr>http://10.255.0.1/onvif/media"
                "</tt:XAddr></tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>");
    }
    if (b.find("GetProfiles") != std::string::npos) {
      std::string body =
          "<trt:GetProfilesResponse><trt:Profiles token=\"main\"><tt:Name>Main &amp; only</tt:Name>"
          "<tt:VideoEncoderConfiguration><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>1920</tt:Width>"
          "<tt:Height>1080</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>"
          "<trt:Profiles token=\"odd\"><tt:Name>Odd</tt:Name></trt:Profiles></trt:GetProfilesResponse>";
      if (dtd_profiles) {
        return http_response(200, "OK", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"e\">]>" +
                                             envelope(body).substr(envelope(body).find("<env:Envelope")));
      }
      return ok(body);
    }
    if (b.find("GetStreamUri") != std::string::npos) {
      std::string uri = b.find(">main<") != std::string::npos ? main_uri : second_uri;
      return ok("<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + uri +
                "</tt:Uri></trt:MediaUri></trt:GetStreamUriResponse>");
    }
    return fault("ter:ActionNotSupported", "unknown action");
  }

  std::mutex mutex_;
};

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
    auto c = connect_with("onvif:" + cam.endpoint(), logins::Login("admin", "pw123"), kTimeout);
    c.backend->start(0);
    (void)c.backend->next_frame(milliseconds(3000));
    ADD_FAILURE() << "a stream played from a closed port";
  } catch (const Error& e) {
    EXPECT_EQ(e.text().find("pw123"), std::string::npos) << e.text();
    EXPECT_NE(e.text().find("127.0.0.1:" + port), std::string::npos) << e.text();
  }
}
