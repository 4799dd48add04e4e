/*
 * Opens hub cameras by selector against fake hub servers on the loopback address and checks the
 * connection, the frames, the notes and the error texts that come back. A test saves a hub record
 * in a temporary directory, which an environment variable names because connect is given no
 * directory, and then opens "hub:name/camera". The fakes answer by request path, so a wrong path
 * or a missing credential ends in a 404 or 401 and not in a picture. Flags that a handler reads
 * are changed between opens to make the same hub refuse, fall back or go offline.
 */
#include "hubs/connect/connect.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "media/program.hpp"
#include "fixtures/closed_port.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/fake_hub.hpp"
#include "fixtures/hub_pictures.hpp"
#include "fixtures/open_counter.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/test_ca.hpp"
#include "fixtures/tls_server.hpp"
#include "fixtures/wait_for.hpp"
#include "frame/pixel_format.hpp"
#include "camera/camera.hpp"
#include "camera/selector.hpp"
#include "hubs/discovery/discovery.hpp"
#include "hubs/registry/store.hpp"
#include "json/json.hpp"
#include "simulation/server/rtsp/rtsp.hpp"

namespace rudivedava::hubs {
namespace {

using namespace std::chrono_literals;
using rdv_fixtures::HttpRequest;
using rdv_fixtures::json_answer;
using rdv_fixtures::make_jpeg;

// The records name only the environment variable that holds this value. The fakes compare what
// arrives with it, and tests search for it where it must not appear.
constexpr const char* kToken = "the_long_lived_token_of_home";

// A state directory with saved hubs, and the process's view of it.
struct State {
  // The order of these members matters: session takes its value from dir, so dir has to be
  // constructed first. Destruction runs the other way, so the threads and both variables go before
  // the directory does.
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv token{"RUDIVEDAVA_HUB_TEST_TOKEN", kToken};
  runtime::Threads threads;

  // Builds a record and writes it into the directory that session points to. With secret false no
  // secret field is set, which suits the go2rtc and Frigate fakes, as they check no credentials.
  void save(const std::string& name, registry::Kind kind, const std::string& url,
            std::optional<std::string> user = std::nullopt, bool secret = true) {
    registry::Hub h;
    h.name = name;
    h.kind = kind;
    h.url = url;
    h.user = std::move(user);
    // Only Frigate records get an RTSP port here. A go2rtc relay names its own in the listen value
    // of its /api answer.
    if (kind == registry::Kind::frigate) h.rtsp_port = 8554;
    if (secret) {
      h.secret = registry::SecretStorage::environment;
      h.secret_env = "RUDIVEDAVA_HUB_TEST_TOKEN";
    }
    registry::Store(dir.path()).save(h);
  }
  // Makes a new Store for each call, so a test sees what connect wrote to the directory and not
  // the record it saved itself.
  registry::Hub saved(const std::string& name) { return registry::Store(dir.path()).get(name); }
  // An empty ca leaves ca_file empty, which is enough for the plain HTTP fakes. The TLS tests have
  // to pass the file of their test CA.
  camera::Connection open(const std::string& selector, std::string ca = {}) {
    ConnectOptions o{.threads = threads, .work = media::Work(std::make_shared<media::Programs>())};
    o.ca_file = std::move(ca);
    return connect(selector, 2s, o);
  }
};

// Returns the first frame that arrives and counts an empty result as one try. If each of the 100
// tries waits its full 200 ms, it gives up after about 20 s by throwing, which fails the test.
types::Frame frame_of(types::Backend& b) {
  for (int i = 0; i < 100; ++i) {
    auto r = b.next_frame(200ms);
    if (r) return *std::move(r);
  }
  throw Error("no frame");
}

// Note 0 holds the mode and note 1 the state. The at() call throws if the backend reports fewer
// notes, where an index would read past the end.
std::string state_line(types::Backend& b) { return b.stats()->notes.at(1); }

// A Home Assistant hub whose camera streams MJPEG, or answers with one picture.
struct HomeAssistant {
  // Atomic because the test changes these flags while the server may be running its handler on
  // another thread.
  std::atomic<bool> single_image{false};
  std::atomic<bool> refuse{false};
  std::vector<std::string> pictures{make_jpeg(32, 16, 1), make_jpeg(32, 16, 2)};
  // Declared last so that the flags and pictures its handler uses exist before it starts and are
  // still there when it is destroyed.
  rdv_fixtures::HttpServer server;
  explicit HomeAssistant(rdv_fixtures::StreamFactory tls = nullptr)
      : server(
            [this](rdv_fixtures::Connection& c, const HttpRequest& r) {
              const auto auth = r.headers.find("authorization");
              // Tested before the path, so every request needs the exact Bearer header, the state
              // read included. With refuse set, even the right token gets the same 401.
              if (refuse || auth == r.headers.end() || auth->second != std::string("Bearer ") + kToken) {
                c.send(json_answer(401, "{}"));
              } else if (r.target == "/api/states/camera.door") {
                c.send(json_answer(200, R"({"entity_id":"camera.door","state":"idle","attributes":{"friendly_name":"Front door"}})"));
              } else if (r.target == "/api/camera_proxy_stream/camera.door") {
                // The stream path then answers with one complete JPEG, which is what a client must
                // tell apart from an MJPEG stream.
                if (single_image) {
                  c.send(rdv_fixtures::jpeg_answer(pictures[0]));
                } else {
                  rdv_fixtures::stream_mjpeg(c, pictures);
                }
              } else if (r.target == "/api/camera_proxy/camera.door") {
                c.send(rdv_fixtures::jpeg_answer(pictures[1]));
              } else {
                c.send(json_answer(404, "{}"));
              }
            },
            std::move(tls), rdv_fixtures::HttpServer::Concurrent{}) {}
};

TEST(HubConnect, HomeAssistantCameraStreamsOverTlsAsAReadOnlyCamera) {
  State state;
  rdv_fixtures::TestCa ca;
  HomeAssistant ha(rdv_fixtures::tls_streams(ca.leaf(rdv_fixtures::TestCa::Leaf::local)));
  state.save("home", registry::Kind::home_assistant, fmt::format("https://127.0.0.1:{}", ha.server.port()));
  // The upper-case prefix is accepted, and the id and address checked below come back with a
  // lower-case "hub:".
  auto c = state.open("HUB:home/camera.door", ca.file().string());
  EXPECT_EQ(c.info.id, "hub:home/camera.door");
  EXPECT_EQ(c.info.serial, "home/camera.door");
  EXPECT_EQ(c.info.address, "hub:home/camera.door");
  EXPECT_EQ(c.info.vendor, "Home Assistant");
  EXPECT_EQ(c.info.model, "Front door");
  EXPECT_EQ(c.info.transport, types::Transport::of("hub"));
  c.backend->start(0);
  const types::Frame first = frame_of(*c.backend);
  EXPECT_EQ(first.frame_id, 1u);
  EXPECT_EQ(first.width, 32u);
  EXPECT_EQ(first.pixel_format, frame::pfnc::RGB8);
  // Only growth is checked, so the test still holds if frames are dropped between the two reads.
  EXPECT_GT(frame_of(*c.backend).frame_id, 1u);
  EXPECT_EQ(c.backend->stats()->notes.at(0), "mode: mjpeg");
  EXPECT_EQ(state_line(*c.backend), "state: connected (mjpeg)");
}

TEST(HubConnect, ASingleImageForMjpegFallsBackToSnapshots) {
  State state;
  HomeAssistant ha;
  ha.single_image = true;
  state.save("home", registry::Kind::home_assistant, ha.server.url(""));
  auto c = state.open("hub:home/camera.door");
  // No stream was asked for, so the single image makes the open settle on snapshots. The same
  // answer is an error further down, where stream=mjpeg is given and leaves nothing to fall back
  // to.
  EXPECT_EQ(c.backend->stats()->notes.at(0), "mode: snapshot");
  c.backend->start(0);
  c.backend->request_frame();
  EXPECT_EQ(frame_of(*c.backend).width, 32u);
  try {
    state.open("hub:home/camera.door?stream=mjpeg");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "camera camera.door on hub home answered stream=mjpeg with a single image; use stream=snapshot");
  }
}

TEST(HubConnect, ARefusedTokenMarksTheHubAndASuccessClearsTheMark) {
  State state;
  HomeAssistant ha;
  state.save("home", registry::Kind::home_assistant, ha.server.url(""));
  ha.refuse = true;
  try {
    state.open("hub:home/camera.door");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(),
              "Home Assistant hub home rejected the access token (HTTP 401); create a long-lived access token (Profile > "
              "Security) and add the hub again");
    EXPECT_EQ(e.category(), Category::operation_failed);
  }
  // Asserted, not just expected, because the next line dereferences the optional.
  ASSERT_TRUE(state.saved("home").rejected);
  EXPECT_EQ(state.saved("home").rejected->status, 401);
  ha.refuse = false;
  // The record still carries the mark at this point, so the open also shows that a rejected hub
  // can be tried again. Its success is what removes the mark.
  auto c = state.open("hub:home/camera.door?stream=snapshot");
  EXPECT_FALSE(state.saved("home").rejected);
}

TEST(HubConnect, ACameraNamingTheSecretIsRefusedBeforeAnyRequest) {
  State state;
  HomeAssistant ha;
  state.save("home", registry::Kind::home_assistant, ha.server.url(""));
  try {
    // The token is only part of the camera name here, so comparing whole names would not find it.
    state.open(std::string("hub:home/camera.x_") + kToken);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "the hub camera identifier contains a secret");
  }
  // Zero accepted connections shows that the check comes before the hub is contacted. A request
  // would have carried the token in its path.
  EXPECT_EQ(ha.server.accepted(), 0);
}

// A go2rtc relay whose RTSP listener is `listen`.
struct Go2rtc {
  // Read when /api is asked, so a test can set it after the server has started, as long as it does
  // so before opening. A value of ":8554" gives {"version":"1.9","rtsp":{"listen":":8554"}}.
  std::string listen;
  std::string picture = make_jpeg(16, 16, 3);
  rdv_fixtures::HttpServer server{[this](const HttpRequest& r) {
                                    if (r.target == "/api/streams") return json_answer(200, R"({"live":{},"other":{}})");
                                    if (r.target == "/api") return json_answer(200, R"({"version":"1.9","rtsp":{"listen":")" + listen + "\"}}");
                                    if (r.target == "/api/frame.jpeg?src=live") return rdv_fixtures::jpeg_answer(picture);
                                    return json_answer(404, "{}");
                                  }};
};

TEST(HubConnect, Go2rtcRestreamIsReadThroughFfmpeg) {
  using namespace simulation::server;
  auto latest = std::make_shared<LatestFrame>();
  Flag stop = make_flag(false);
  // Publishes frames until the flag is set, so the RTSP server has fresh pictures however long
  // ffmpeg takes to start.
  std::jthread producer([&] {
    for (std::uint64_t n = 1; !stop->load(); ++n) {
      types::Frame f;
      f.width = 64;
      f.height = 48;
      f.pixel_format = frame::pfnc::RGB8;
      f.frame_id = n;
      // Fills all 64 * 48 * 3 = 9216 bytes with the low byte of n, so consecutive frames differ:
      // frame 1 is all 1, and frame 256 wraps to 0.
      f.data.assign(64 * 48 * 3, static_cast<std::uint8_t>(n));
      latest->publish(std::move(f));
      // A pause of 33 ms gives about 30 frames a second, in line with the rate of 30 passed to the
      // server below.
      std::this_thread::sleep_for(33ms);
    }
  });
  // 0x7F000001 is 127.0.0.1. Port 0 lets the system pick a free port, which local_addr() then
  // reports for the relay's listen value.
  auto rtsp = rtsp::RtspServer::start(Ipv4{0x7F000001}, 0, 64, 48, "500k", 30, latest, stop, std::make_shared<media::Programs>(),
                                     rdv_fixtures::settings());
  State state;
  Go2rtc relay;
  relay.listen = fmt::format(":{}", rtsp.local_addr().port);
  state.save("relay", registry::Kind::go2rtc, relay.server.url(""), std::nullopt, false);
  auto c = state.open("hub:relay/live");
  EXPECT_EQ(c.backend->stats()->notes.at(0), "mode: rtsp");
  c.backend->start(0);
  EXPECT_EQ(frame_of(*c.backend).width, 64u);
  EXPECT_EQ(frame_of(*c.backend).height, 48u);
  // Closes the reader while the server and the producer still run, so it does not see its stream
  // end first.
  c.backend.reset();
  // The jthread joins when it is destroyed, and its loop looks only at this flag. Without this
  // line the test would never return.
  stop->store(true);
}

TEST(HubConnect, Go2rtcRestreamOnAClosedPortIsNotReachable) {
  State state;
  Go2rtc relay;
  const auto port = rdv_fixtures::closed_port();
  relay.listen = fmt::format(":{}", port);
  state.save("relay", registry::Kind::go2rtc, relay.server.url(""), std::nullopt, false);
  try {
    // Naming stream=rtsp rules out the fallback, so the closed port surfaces as an error that
    // gives the address tried. The host is that of the hub's URL, as listen holds only a port.
    state.open("hub:relay/live?stream=rtsp");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), fmt::format("the RTSP restream of camera live on hub relay at 127.0.0.1:{} is not reachable; "
                                    "use stream=snapshot",
                                    port));
    EXPECT_EQ(e.category(), Category::unavailable);
  }
  // The automatic order goes on to snapshots.
  auto c = state.open("hub:relay/live");
  EXPECT_EQ(c.backend->stats()->notes.at(0), "mode: snapshot");
  try {
    // The id is absent from the /api/streams answer, so this is reported as an unknown camera and
    // not as a failed stream.
    state.open("hub:relay/missing");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "camera missing not found on hub relay; list cameras with `rudivedava hub cameras relay`");
    EXPECT_EQ(e.category(), Category::unavailable);
  }
}

TEST(HubConnect, FrigateCamerasFollowTheProfileAndOfflineMarks) {
  State state;
  const std::string picture = make_jpeg(24, 8, 4);
  std::atomic<bool> offline{false};
  rdv_fixtures::HttpServer frigate([&](const HttpRequest& r) {
    if (r.target == "/api/config")
      return json_answer(200, R"({"cameras":{"yard":{"friendly_name":"Yard"},"shed":{}},"go2rtc":{"streams":{}}})");
    // The configuration lists yard and shed, but the profile allows only yard. Both answers have
    // to be combined to get the cameras this login may open.
    if (r.target == "/api/profile") return json_answer(200, R"({"allowed_cameras":["yard"]})");
    if (r.target == "/api/yard/latest.jpg")
      return rdv_fixtures::jpeg_answer(picture, offline ? "X-Frigate-Offline: true\r\n" : "");
    return json_answer(404, "{}");
  });
  state.save("nvr", registry::Kind::frigate, frigate.url(""), std::nullopt, false);
  try {
    state.open("hub:nvr/yard?stream=rtsp");
    ADD_FAILURE();
  } catch (const Error& e) {
    // The go2rtc streams in the configuration are empty, so yard has no restream, although the
    // saved record does carry an RTSP port.
    EXPECT_EQ(e.text(), "camera yard on hub nvr has no RTSP restream; use stream=snapshot or stream=mjpeg");
    EXPECT_EQ(e.category(), Category::unsupported);
  }
  // A camera hidden by the profile gives the same text as one that does not exist.
  EXPECT_EQ(rdv_fixtures::error_of([&] { state.open("hub:nvr/shed"); }),
            "camera shed not found on hub nvr; list cameras with `rudivedava hub cameras nvr`");
  auto c = state.open("hub:nvr/yard");
  EXPECT_EQ(c.info.model, "Yard");
  EXPECT_EQ(c.info.vendor, "Frigate");
  c.backend->start(0);
  EXPECT_EQ(frame_of(*c.backend).width, 24u);
  offline = true;
  // The offline header comes with a picture, so the mark can appear only after another one has
  // been fetched. Each round asks for a picture, waits up to 100 ms and looks at the notes again.
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    c.backend->request_frame();
    (void)c.backend->next_frame(100ms);
    const auto notes = c.backend->stats()->notes;
    // The size is tested first because the third note may not be there yet.
    return notes.size() > 2 && notes[2].ends_with(" (the hub reports the camera offline)");
  }, 10s));
}

TEST(HubConnect, UnifiSnapshotsCarryTheKeyAndAskForFullHd) {
  State state;
  const std::string id = "65a1b2c3d4e5f60718293a4b";
  const std::string picture = make_jpeg(20, 10, 5);
  rdv_fixtures::TestCa ca;
  rdv_fixtures::HttpServer protect([&](const HttpRequest& r) {
    const auto key = r.headers.find("x-api-key");
    if (key == r.headers.end() || key->second != kToken) return json_answer(401, "{}");
    if (r.target == "/proxy/protect/integration/v1/cameras/" + id)
      return json_answer(200, R"({"id":")" + id + R"(","name":"Gate","featureFlags":{"supportFullHdSnapshot":true}})");
    // Matches only with highQuality=true in the query. A plain snapshot request falls through to
    // the 404.
    if (r.target == "/proxy/protect/integration/v1/cameras/" + id + "/snapshot?highQuality=true")
      return rdv_fixtures::jpeg_answer(picture);
    return json_answer(404, "{}");
  }, rdv_fixtures::tls_streams(ca.leaf(rdv_fixtures::TestCa::Leaf::local)));
  state.save("protect", registry::Kind::unifi_protect, fmt::format("https://127.0.0.1:{}", protect.port()));
  // The selector gives the id in upper case, while the fake matches only lower-case paths. The id
  // must therefore be lowered before the request, and it stays so in info.id.
  auto c = state.open("hub:protect/65A1B2C3D4E5F60718293A4B", ca.file().string());
  EXPECT_EQ(c.info.id, "hub:protect/" + id);
  EXPECT_EQ(c.info.model, "Gate");
  // Compares the eight bytes with the double 0.5 as this machine stores it. The memcpy copies that
  // representation without depending on alignment.
  EXPECT_EQ(c.backend->read_memory(20, 8), [] {
    std::vector<std::uint8_t> b(8);
    const double half = 0.5;
    std::memcpy(b.data(), &half, 8);
    return b;
  }());
}

using rdv_fixtures::OpenCounter;

TEST(HubConnect, OpeningThroughTheFamilyReadsTheSavedHubsOnce) {
  State state;
  HomeAssistant ha;
  state.save("home", registry::Kind::home_assistant, ha.server.url(""));
  discovery::Cache listings;
  const camera::SourceFamilies families({family(std::make_shared<media::Programs>(), state.threads, listings)});
  auto open = [&](std::string_view selector) {
    return camera::Camera::open_with_login(families, selector, {}, 2s, std::nullopt, rdv_fixtures::settings());
  };
  // Created after the save, so the opens that saving needs are not counted.
  OpenCounter reads(state.dir.path(), "hubs.json");
  {
    auto camera = open("hub:home/camera.door");
    EXPECT_EQ(camera.info().id, "hub:home/camera.door");
  }
  EXPECT_EQ(reads.opens(), 1);

  // Checked first (as a session does before it starts a worker), it opens
  // from the record the check read: the token stays out of that record.
  const std::string polled = "hub:home/camera.door?stream=snapshot&fps=2";
  const std::optional<json::Value> checked = camera::check_selector(families, polled).read();
  ASSERT_TRUE(checked.has_value());
  // Searches the whole dumped record, so the token is found in whatever field it might have ended
  // up.
  EXPECT_EQ(json::dump(*checked).find(kToken), std::string::npos);
  {
    auto camera =
        camera::Camera::open_with_login(families, polled, {}, 2s, std::nullopt, rdv_fixtures::settings(), &*checked);
    EXPECT_EQ(camera.info().address, polled);
  }
  // The count runs on from above: one read for the first open and one for check_selector. Opening
  // with the checked record adds none.
  EXPECT_EQ(reads.opens(), 2);

  // Checked when opening, a selector is still refused as a usage error.
  for (const char* bad : {"hub:ghost/camera.door", "hub:home/", "hub:home/camera.door?stream=rtsp"}) {
    // The first selector names a hub that was never saved, the second has no camera, and the third
    // asks a Home Assistant hub for RTSP.
    try {
      (void)open(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), Category::usage) << bad << ": " << e.text();
    }
  }
}

}  // namespace
}  // namespace rudivedava::hubs
