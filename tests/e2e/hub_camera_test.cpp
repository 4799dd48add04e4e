// Hub cameras from the shell, as a new user tries them: a saved Home
// Assistant hub served on loopback, its camera captured in a temporary and
// in a serve session, its statistics, a refused token, and the browser
// interface's hub permission.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "executable.hpp"
#include "fixtures/fake_hub.hpp"
#include "fixtures/hub_pictures.hpp"
#include "fixtures/open_counter.hpp"
#include "fixtures/run.hpp"
#include "fixtures/wait_for.hpp"
#include "hubs/registry/store.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "e2e_home_assistant_token";
const std::string kTokenEnv = std::string("RUDIVEDAVA_HUB_HOME_TOKEN=") + kToken;

// Reads width and height from the PNG header. After the 8-byte signature come the 4-byte length
// and 4-byte type of the first chunk, IHDR, so the width starts at byte 16 and the height at 20,
// and 24 bytes are the least needed. A missing, short or non-PNG file gives {0, 0}, which matches
// no expected size.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string b{std::istreambuf_iterator<char>(in), {}};
  if (b.size() < 24 || !b.starts_with("\x89PNG")) return {0, 0};
  auto u32 = [&](std::size_t at) {
    // PNG stores numbers big-endian: the bytes 0, 0, 0, 40 give 40. Each char goes through
    // unsigned char first, because a negative char would be sign-extended and set the higher bits
    // of the result.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 24 | static_cast<unsigned char>(b[at + 1]) << 16 |
                                      static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]));
  };
  return {u32(16), u32(20)};
}

// Gives each test a saved hub named home, backed by a fake Home Assistant server in the test
// process. The server's handler reads snapshot, so snapshot is declared first: it is built before
// the server and destroyed after it.
class HubCamera : public Executable {
 protected:
  // The members already exist when this runs, so the server's port is known. The record goes
  // straight into the store the commands will read, and holds the variable's name, not the token,
  // so a command needs the token in its environment.
  void SetUp() override {
    Executable::SetUp();
    hubs::registry::Hub h;
    h.name = "home";
    h.kind = hubs::registry::Kind::home_assistant;
    h.url = "http://127.0.0.1:" + std::to_string(ha.port());
    h.secret = hubs::registry::SecretStorage::environment;
    h.secret_env = "RUDIVEDAVA_HUB_HOME_TOKEN";
    hubs::registry::Store(dir_).save(h);
  }

  // The size 40x30 serves as a marker: images() counts just the files that have it.
  std::string snapshot = rdv_fixtures::make_jpeg(40, 30, 1);
  rdv_fixtures::HttpServer ha{[this](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest& r) {
                                const auto auth = r.headers.find("authorization");
                                // The token is checked before the path, so a wrong token gets 401
                                // on every route, even an unknown one.
                                if (auth == r.headers.end() || auth->second != std::string("Bearer ") + kToken) {
                                  c.send(rdv_fixtures::json_answer(401, "{}"));
                                } else if (r.target == "/api/states") {
                                  c.send(rdv_fixtures::json_answer(200, R"([
                                      {"entity_id":"light.hall","state":"on","attributes":{}},
                                      {"entity_id":"camera.door","state":"idle","attributes":{"friendly_name":"Door"}}])"));
                                } else if (r.target == "/api/states/camera.door") {
                                  c.send(rdv_fixtures::json_answer(
                                      200, R"({"entity_id":"camera.door","attributes":{"friendly_name":"Door"}})"));
                                } else if (r.target == "/api/camera_proxy/camera.door") {
                                  c.send(rdv_fixtures::jpeg_answer(snapshot));
                                } else if (r.target == "/api/camera_proxy_stream/camera.door") {
                                  rdv_fixtures::stream_mjpeg(c, {snapshot}, 20);  // one picture, repeated
                                } else {
                                  c.send(rdv_fixtures::json_answer(404, "{}"));
                                }
                              },
                              nullptr, rdv_fixtures::HttpServer::Concurrent{}};

  // The child goes out through the parameter, so it is the caller's to stop. If serve ends without
  // printing a line, its stderr becomes the failure message and an empty value is returned,
  // because there is no JSON to parse.
  json::Value start_serve(process::Child& child, std::vector<std::string> args) {
    std::vector<std::string> all{"--json"};
    all.insert(all.end(), args.begin(), args.end());
    child = start(all, {kTokenEnv});
    const std::string line = first_line(child);
    EXPECT_FALSE(line.empty()) << read_all(child.err);
    if (line.empty()) return {};
    return json::parse(line)["result"];
  }
  int stop(process::Child& child) {
    ::kill(child.pid(), SIGINT);
    return exit_status(child.wait());
  }
  // Files that are not PNGs or have another size are skipped, not reported. The directory must
  // exist, because the iterator throws otherwise, so callers assert that the capture succeeded
  // first.
  int images(const fs::path& in) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(in))
      if (png_size(e.path()) == std::pair<std::uint32_t, std::uint32_t>{40, 30}) ++n;
    return n;
  }
};

TEST_F(HubCamera, CapturesSnapshotsInATemporarySession) {
  const fs::path out = fs::path(dir_) / "shots";
  const Outcome r = run({"--json", "--camera", "hub:home/camera.door?stream=snapshot", "capture", "-n", "2", "-o",
                         (out / "door-{seq}.png").string()},
                        {kTokenEnv});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  // The {seq} part has to give each picture its own name; a fixed name would leave one file here.
  // The output folder is not created beforehand, so capture makes it.
  EXPECT_EQ(images(out), 2);
}

TEST_F(HubCamera, CapturesFromTheMjpegStreamAndAnRtspRestream) {
  const fs::path out = fs::path(dir_) / "streams";
  const Outcome mjpeg = run({"--json", "--direct", "--camera", "hub:home/camera.door", "capture", "-o",
                             (out / "door.png").string()},
                            {kTokenEnv});
  ASSERT_EQ(mjpeg.status, 0) << mjpeg.err << mjpeg.out;
  EXPECT_EQ(png_size(out / "door.png"), (std::pair<std::uint32_t, std::uint32_t>{40, 30}));

  // A go2rtc relay whose RTSP listener is the virtual RTSP camera of simulate.
  process::Child camera = start({"--json", "simulate", "run", "--rtsp-port", "0", "--onvif-port", "0", "--gige-port", "0"});
  const std::string line = first_line(camera);
  ASSERT_FALSE(line.empty()) << read_all(camera.err);
  const std::string rtsp = json::parse(line)["result"]["rtsp"].get<std::string>();
  // Cuts out the port between the last colon and the last slash. For host:8554/live the colon is
  // at 4 and the slash at 9, so 9 - 4 - 1 = 4 characters from 5 give 8554. This holds only while
  // the path has a single segment.
  const std::string port = rtsp.substr(rtsp.rfind(':') + 1, rtsp.rfind('/') - rtsp.rfind(':') - 1);
  // The relay speaks HTTP only. Its /api answer names the RTSP port of the simulated camera, so a
  // capture through the hub has to read that answer and then connect to the other process. The
  // stream name live comes from /api/streams.
  rdv_fixtures::HttpServer relay([&](const rdv_fixtures::HttpRequest& r) {
    if (r.target == "/api/streams") return rdv_fixtures::json_answer(200, R"({"live":{}})");
    if (r.target == "/api") return rdv_fixtures::json_answer(200, R"({"rtsp":{"listen":":)" + port + "\"}}");
    return rdv_fixtures::json_answer(404, "{}");
  });
  hubs::registry::Hub g;
  g.name = "relay";
  g.kind = hubs::registry::Kind::go2rtc;
  g.url = relay.url("");
  hubs::registry::Store(dir_).save(g);
  const Outcome restream =
      run({"--json", "--direct", "--camera", "hub:relay/live?stream=rtsp", "capture", "-o", (out / "live.png").string()});
  EXPECT_EQ(restream.status, 0) << restream.err << restream.out;
  // The size is the simulated camera's own, so any readable PNG passes.
  EXPECT_NE(png_size(out / "live.png").first, 0u) << restream.out;
  ::kill(camera.pid(), SIGTERM);
  EXPECT_EQ(exit_status(camera.wait()), 0);
}

TEST_F(HubCamera, DiscoveryListsHubCamerasThatOpenByTheirIds) {
  // A second hub that accepts the connection and never answers.
  rdv_fixtures::HttpServer silent([](rdv_fixtures::Connection& c, const rdv_fixtures::HttpRequest&) { c.hold(); });
  hubs::registry::Hub g;
  g.name = "silent";
  g.kind = hubs::registry::Kind::go2rtc;
  g.url = silent.url("");
  hubs::registry::Store(dir_).save(g);

  // The timeout bounds what the silent hub can cost. Discovery still succeeds with the cameras it
  // found and reports the silent hub in its output.
  const Outcome found = run({"--json", "--timeout-ms", "3000", "discover"}, {kTokenEnv});
  ASSERT_EQ(found.status, 0) << found.err << found.out;
  const json::Value result = json::parse(found.out)["result"];
  const json::Value* door = nullptr;
  for (const auto& c : result["devices"]) {
    if (c["id"] == "hub:home/camera.door") door = &c;
  }
  ASSERT_NE(door, nullptr) << found.out;
  EXPECT_EQ((*door)["vendor"], "Home Assistant");
  EXPECT_EQ((*door)["model"], "Door");
  EXPECT_EQ((*door)["transport"], "hub");
  EXPECT_NE(found.out.find("hub silent did not answer within 3000 ms"), std::string::npos) << found.out;
  // The listing still waiting on the silent hub is stopped at exit, not waited for.
  EXPECT_EQ(found.err.find("rudivedava-hub-listing"), std::string::npos) << found.err;

  // Every id the hub command lists opens as a camera.
  const Outcome listed = run({"--json", "hub", "cameras", "home"}, {kTokenEnv});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const json::Value cameras = json::parse(listed.out)["result"]["cameras"];
  ASSERT_EQ(cameras.size(), 1u) << listed.out;
  const fs::path out = fs::path(dir_) / "listed";
  const std::string id = cameras[0]["id"].get<std::string>();
  const Outcome shot = run({"--json", "--camera", id, "capture", "-o", (out / "door.png").string()}, {kTokenEnv});
  ASSERT_EQ(shot.status, 0) << shot.err << shot.out;
  EXPECT_EQ(png_size(out / "door.png"), (std::pair<std::uint32_t, std::uint32_t>{40, 30}));
}

// Without a session folder, discovery reads the hubs where `hub add`
// saved them, as a user's shell has it.
TEST_F(HubCamera, DiscoveryFindsSavedHubsWithoutASessionFolder) {
  // SetUp saved its hub in dir_, which is not searched once RUDIVEDAVA_SESSION_DIR is empty. The
  // camera can be found only through the record that hub add writes below XDG_STATE_HOME, so both
  // commands need the same value.
  const fs::path state = fs::path(dir_) / "state";
  const Outcome added =
      run({"hub", "add-home-assistant", "home", "--url", "http://127.0.0.1:" + std::to_string(ha.port()),
           "--secret-env", "RUDIVEDAVA_HUB_HOME_TOKEN", "--no-check"},
          {kTokenEnv, "RUDIVEDAVA_SESSION_DIR=", "XDG_STATE_HOME=" + state.string()});
  ASSERT_EQ(added.status, 0) << added.err << added.out;
  ASSERT_TRUE(fs::exists(state / "rudivedava")) << added.err;

  const Outcome found = run({"--json", "--timeout-ms", "3000", "discover"},
                            {kTokenEnv, "RUDIVEDAVA_SESSION_DIR=", "XDG_STATE_HOME=" + state.string()});
  ASSERT_EQ(found.status, 0) << found.err << found.out;
  EXPECT_EQ(found.err.find("state directory"), std::string::npos) << found.err;
  EXPECT_NE(found.out.find("\"hub:home/camera.door\""), std::string::npos) << found.out;
}

TEST_F(HubCamera, AWrongTokenSavesNothingAndSaysHowToFixIt) {
  const fs::path out = fs::path(dir_) / "none";
  const Outcome r = run({"--json", "--camera", "hub:home/camera.door?stream=snapshot", "capture", "-o",
                         (out / "door.png").string()},
                        {"RUDIVEDAVA_HUB_HOME_TOKEN=not_the_token_at_all"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Home Assistant hub home rejected the access token (HTTP 401); create a long-lived access token "
                       "(Profile > Security) and add the hub again"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(out / "door.png"));
  // The refusal is also written to the saved hub, so later commands can show it without asking the
  // server again.
  EXPECT_EQ(hubs::registry::Store(dir_).get("home").rejected->status, 401);
}

TEST_F(HubCamera, AServeSessionStreamsItAndCountsRepeatedImages) {
  process::Child serve;
  ASSERT_EQ(start_serve(serve, {"serve", "--name", "door"})["session"], "door");
  const Outcome connected = run({"connect", "hub:home/camera.door"}, {kTokenEnv});
  ASSERT_EQ(connected.status, 0) << connected.err << connected.out;
  const fs::path out = fs::path(dir_) / "streamed";
  const Outcome shot = run({"--json", "capture", "-o", (out / "door.png").string()}, {kTokenEnv});
  ASSERT_EQ(shot.status, 0) << shot.err << shot.out;
  EXPECT_EQ(images(out), 1);
  // Declared outside the poll so that a failure prints the last answer. The server repeats one
  // picture, so the skipped count appears only after some frames; hence polling for up to 20
  // seconds instead of one look.
  std::string status;
  EXPECT_TRUE(rdv_fixtures::wait_for(
      [&] {
        status = run({"--json", "status"}).out;
        return status.find("(a repeated image)") != std::string::npos;
      },
      20s))
      << status;
  EXPECT_NE(status.find("images skipped: "), std::string::npos);
  EXPECT_EQ(stop(serve), 0);
}

// One connect reads the saved hubs once, in whichever process checks the
// selector: the session's worker and the command line's temporary session
// open from that check.
TEST_F(HubCamera, AConnectReadsTheSavedHubsOnce) {
  process::Child serve;
  ASSERT_EQ(start_serve(serve, {"serve", "--name", "once"})["session"], "once");
  {
    // The block limits the count to the connect: the counter starts after serve is up and is gone
    // before it stops.
    rdv_fixtures::OpenCounter reads(dir_, "hubs.json");
    const Outcome connected = run({"connect", "hub:home/camera.door?stream=snapshot"}, {kTokenEnv});
    ASSERT_EQ(connected.status, 0) << connected.err << connected.out;
    EXPECT_EQ(reads.opens(), 1);
  }
  EXPECT_EQ(stop(serve), 0);

  // With serve stopped, this capture opens the camera in its own temporary session. A fresh
  // counter checks that this route also reads the file once.
  rdv_fixtures::OpenCounter reads(dir_, "hubs.json");
  const fs::path out = fs::path(dir_) / "once";
  const Outcome shot = run({"--json", "--camera", "hub:home/camera.door?stream=snapshot", "capture", "-o",
                            (out / "door.png").string()},
                           {kTokenEnv});
  ASSERT_EQ(shot.status, 0) << shot.err << shot.out;
  EXPECT_EQ(images(out), 1);
  EXPECT_EQ(reads.opens(), 1);
}

TEST_F(HubCamera, TheBrowserInterfaceOpensHubCamerasOnlyWhenAllowed) {
  for (const bool allowed : {false, true}) {
    process::Child serve;
    std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0"};
    if (allowed) args.push_back("--allow-hubs");
    const json::Value ready = start_serve(serve, args);
    const std::string url = ready["remote_url"].get<std::string>();
    const std::size_t fragment = url.find("/#access=");
    ASSERT_NE(fragment, std::string::npos) << url;
    // The access token follows "/#access=", which is 9 characters, and the base URL ends before
    // that slash, so appending /api/command gives one slash. curl writes the status on a line of
    // its own after the body. Its 30-second limit exceeds the command's 10000 ms, so the program's
    // own timeout comes first.
    const auto answer = rdv_fixtures::run(
        {"curl", "-sS", "-m", "30", "-w", "\n%{http_code}", "-H", "Authorization: Bearer " + url.substr(fragment + 9),
         "-H", "Content-Type: application/json", "--data-binary",
         R"({"version":1,"command":{"op":"connect","camera":"hub:home/camera.door?stream=snapshot","timeout_ms":10000}})",
         url.substr(0, fragment) + "/api/command"});
    // Split at the last newline, as the body may contain newlines itself. An answer of
    // {"ok":true}, newline, 200 gives code 200 and the JSON as body.
    const std::size_t nl = answer.out.rfind('\n');
    const int code = std::stoi(answer.out.substr(nl + 1));
    const std::string body = answer.out.substr(0, nl);
    if (allowed) {
      EXPECT_EQ(code, 200) << body;
      EXPECT_NE(body.find("hub:home/camera.door"), std::string::npos) << body;
    } else {
      EXPECT_EQ(code, 400) << body;
      EXPECT_NE(body.find("hub cameras cannot be opened through the remote API; start serve with --allow-hubs to allow "
                          "it"),
                std::string::npos)
          << body;
    }
    EXPECT_EQ(stop(serve), 0);
  }
}

}  // namespace
}  // namespace rudivedava
