// A whole virtual camera: its checks, the endpoint record, the pump's
// failures, and the simulate options that start it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/settings.hpp"
#include "fixtures/bank_camera.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/run.hpp"
#include "fixtures/temp_dir.hpp"
#include "json/fields.hpp"
#include "simulation/server/virtual_camera.hpp"
#include "runtime/settings.hpp"
#include "simulation/simulation.hpp"
#include "transport/simulator/simulator.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation;
using namespace rudivedava::simulation::server;
using rdv_fixtures::error_of;
using std::chrono::milliseconds;

namespace {

// The pattern camera, failing after `good` frames when asked to.
class Flaky final : public types::Backend {
 public:
  explicit Flaky(int good) : inner_(transport::simulator::open("sim:0", milliseconds(1000), rdv_fixtures::settings(), nullptr)), good_(good) {}
  std::vector<std::uint8_t> read_memory(std::uint64_t a, std::size_t n) override { return inner_->read_memory(a, n); }
  void write_memory(std::uint64_t a, const std::vector<std::uint8_t>& b) override { inner_->write_memory(a, b); }
  std::string xml() override { return inner_->xml(); }
  void start(std::uint64_t p) override { inner_->start(p); }
  types::FrameResult next_frame(types::Duration t) override {
    if (good_ >= 0 && good_-- == 0) throw Error("sensor unplugged").context("reading frame");
    return inner_->next_frame(t);
  }
  void stop() override { inner_->stop(); }

 private:
  std::unique_ptr<types::Backend> inner_;
  int good_;
};

camera::Camera pattern(int good = -1) {
  auto c = camera::Camera::from_backend(transport::simulator::info_named("sim:0"), std::make_unique<Flaky>(good));
  c.set("Width", "320");
  c.set("Height", "240");
  c.set("PixelFormat", "RGB8");
  return c;
}

ServerOptions options() {
  ServerOptions o;
  o.name = "Test cam";
  o.bitrate = "1M";
  o.fps = 30;
  o.programs = rdv_fixtures::programs();
  return o;
}

}  // namespace

TEST(VirtualCamera, ChecksItsOptions) {
  struct Case {
    std::function<void(ServerOptions&)> change;
    std::string error;
  } cases[] = {
      {[](ServerOptions& o) { o.fps = 240.5; }, "virtual camera rate must be 1..=240 Hz"},
      {[](ServerOptions& o) { o.advertise = Ipv4{0xE0000001}; }, "virtual camera advertised address must be a unicast IPv4 address"},
      {[](ServerOptions& o) { o.name = std::string(129, 'n'); }, "virtual camera name must be 1..=128 printable characters"},
      {[](ServerOptions& o) { o.name = "tab\there"; }, "virtual camera name must be 1..=128 printable characters"},
      {[](ServerOptions&) {}, "enable GigE or RTSP serving"},
      {[](ServerOptions& o) { o.gige_port = 0; o.onvif_port = 0; }, "ONVIF simulation requires RTSP"},
  };
  for (auto& c : cases) {
    ServerOptions o = options();
    c.change(o);
    EXPECT_EQ(error_of([&] { VirtualCameraServer::start(pattern(), o, rdv_fixtures::settings()); }), c.error);
  }
}

TEST(VirtualCamera, GigeOnlyEndpointsAndAQuietPump) {
  ServerOptions o = options();
  o.gige_port = 0;
  o.bind = Ipv4{0};  // every interface: the warning goes to standard error
  testing::internal::CaptureStderr();
  auto server = VirtualCameraServer::start(pattern(0), o, rdv_fixtures::settings());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "rudivedava: warning: the virtual camera on 0.0.0.0 accepts control without sign-in from anyone who can reach it\n");
  const Endpoints& ep = server.endpoints();
  EXPECT_EQ(ep.authentication, "none (test camera)");
  EXPECT_EQ(ep.name, "Test cam");
  ASSERT_TRUE(ep.gige);
  EXPECT_EQ(ep.gige->address, "127.0.0.1");
  EXPECT_NE(ep.gige->port, 0);
  EXPECT_TRUE(ep.gige->note);
  EXPECT_FALSE(ep.gige->selector);
  EXPECT_FALSE(ep.rtsp);
  // A server that does not run is left out of the document.
  const json::Value document = json::record_value(ep, record_of(&ep));
  EXPECT_TRUE(document["gige"].contains("note"));
  EXPECT_FALSE(document["gige"].contains("selector"));
  EXPECT_FALSE(document.contains("rtsp"));
  EXPECT_FALSE(document.contains("ws_discovery"));
  // Nobody started acquisition, so the failing source is never asked for a frame.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_NO_THROW(server.check());
}

TEST(VirtualCamera, RtspOnvifEndpointsAndASourceFailure) {
  ServerOptions o = options();
  o.rtsp_port = 0;
  o.onvif_port = 0;
  auto server = VirtualCameraServer::start(pattern(40), o, rdv_fixtures::settings());
  const Endpoints& ep = server.endpoints();
  std::string rtsp = ep.rtsp.value_or("");
  EXPECT_TRUE(rtsp.starts_with("rtsp://127.0.0.1:") && rtsp.ends_with("/live") && rtsp != "rtsp://127.0.0.1:0/live") << rtsp;
  EXPECT_TRUE(ep.onvif.value_or("").ends_with("/onvif/device_service"));
  EXPECT_TRUE(ep.snapshot.value_or("").ends_with("/snapshot.jpg"));
  EXPECT_EQ(ep.ws_discovery, false);
  const json::Value document = json::record_value(ep, record_of(&ep));
  EXPECT_EQ(document["ws_discovery"], false);
  EXPECT_EQ(json::dump(document).substr(0, 18), "{\"authentication\":");  // keys print in byte order
  for (int i = 0; i < 400; ++i) {
    try {
      server.check();
    } catch (const Error&) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_EQ(error_of([&] { server.check(); }), "virtual camera source failed: reading frame: sensor unplugged");
  EXPECT_EQ(error_of([&] { server.check(); }), "virtual camera source failed: reading frame: sensor unplugged");
}

TEST(SimulateRun, ValidatesInOrder) {
  struct Case {
    std::function<void(RunOptions&)> change;
    std::string error;
  } cases[] = {
      {[](RunOptions&) {}, "(no error)"},
      {[](RunOptions& r) { r.preset = Preset::gige; r.width = 641; }, "(no error)"},
      {[](RunOptions& r) { r.width = 641; }, "H.264 simulation dimensions must be even"},
      {[](RunOptions& r) { r.width = 1921; }, "simulation dimensions must be 64..1920 by 64..1080"},
      {[](RunOptions& r) { r.height = 63; }, "simulation dimensions must be 64..1920 by 64..1080"},
      {[](RunOptions& r) { r.width = 1920; r.height = 1080; }, "(no error)"},
      {[](RunOptions& r) { r.fps = 120; }, "(no error)"},
      {[](RunOptions& r) { r.fps = 120.5; }, "simulation fps must be a finite number within 1..120"},
      {[](RunOptions& r) { r.fps = std::nan(""); }, "simulation fps must be a finite number within 1..120"},
      {[](RunOptions& r) { r.bind = Ipv4{0xEF010101}; }, "simulation bind must be a local unicast IP or 0.0.0.0"},
      {[](RunOptions& r) { r.bind = Ipv4{0}; }, "--bind 0.0.0.0 requires --advertise with the camera's reachable LAN IP"},
      {[](RunOptions& r) { r.bind = Ipv4{0}; r.advertise = Ipv4{0xC0A80114}; }, "(no error)"},
      {[](RunOptions& r) { r.advertise = Ipv4{0}; }, "simulation advertise must be a reachable unicast IP"},
      {[](RunOptions& r) { r.name = std::string(128, 'x'); }, "(no error)"},
      {[](RunOptions& r) { r.name = std::string(129, 'x'); }, "simulation name must contain 1..128 bytes without control characters"},
      {[](RunOptions& r) { r.name = " \xe3\x80\x80 "; }, "simulation name must contain 1..128 bytes without control characters"},
      {[](RunOptions& r) { r.name = "a\tb"; }, "simulation name must contain 1..128 bytes without control characters"},
      {[](RunOptions& r) { r.rtsp_port = r.onvif_port = 9000; }, "RTSP and ONVIF need different listening ports"},
      {[](RunOptions& r) { r.preset = Preset::rtsp; r.rtsp_port = r.onvif_port = 9000; }, "(no error)"},
      {[](RunOptions& r) { r.rtsp_port = r.onvif_port = 0; }, "(no error)"},
      {[](RunOptions& r) { r.source = ""; }, "simulation source path must be nonempty"},
      {[](RunOptions& r) { r.source = "a\x01"; }, "simulation source path must be UTF-8 without control characters"},
      {[](RunOptions& r) { r.duration = "90s"; }, "(no error)"},
      {[](RunOptions& r) { r.duration = "5x"; }, "duration unit must be ms, s, m, h or d"},
      {[](RunOptions& r) { r.bitrate = "007"; }, "(no error)"},
      {[](RunOptions& r) { r.bitrate = "2500k"; }, "(no error)"},
      {[](RunOptions& r) { r.preset = Preset::gige; r.bitrate = "0M"; },
       "simulation bitrate must be a positive number optionally followed by k or M, for example 2M"},
      {[](RunOptions& r) { r.bitrate = "1.5M"; }, "simulation bitrate must be a positive number optionally followed by k or M, for example 2M"},
      {[](RunOptions& r) { r.bitrate = "1000000000"; }, "simulation bitrate must be a positive number optionally followed by k or M, for example 2M"},
      {[](RunOptions& r) { r.bitrate = "+5"; }, "simulation bitrate must be a positive number optionally followed by k or M, for example 2M"},
  };
  for (auto& c : cases) {
    RunOptions r;
    c.change(r);
    EXPECT_EQ(error_of([&] { r.validate(); }), c.error);
  }
  RunOptions defaults;
  auto o = defaults.server_options(nullptr);
  EXPECT_EQ(defaults.effective_width(), 1280u);
  EXPECT_EQ(o.fps, 15);
  EXPECT_EQ(o.bitrate, "2M");
  EXPECT_EQ(o.rtsp_port, 8554);
  EXPECT_EQ(o.onvif_port, 8080);
  EXPECT_FALSE(o.gige_port);
}

TEST(SimulateRun, StartsTheTestPatternAsAGigeCamera) {
  RunOptions r;
  r.preset = Preset::vision;
  r.gige_port = 0;
  r.width = 321;
  runtime::Settings settings(efficiency::HostFacts{}, std::nullopt);
  auto server = r.start(rdv_fixtures::families(), milliseconds(1000), settings, nullptr);
  const Endpoints& ep = server.endpoints();
  ASSERT_TRUE(ep.gige);
  EXPECT_EQ(ep.gige->address, "127.0.0.1");
  EXPECT_EQ(ep.name, "Rudivedava virtual camera");
  EXPECT_NO_THROW(server.check());
}

TEST(SimulateRun, ASourceWithoutImagePayloadIsRefusedAndReleased) {
  auto regs = std::make_shared<bank_camera::Registers>();  // PayloadSize reads 0
  types::CameraInfo info;
  info.id = "bank-camera";
  info.transport = types::Transport::of("gig_e");
  RunOptions r;
  r.preset = Preset::gige;
  r.gige_port = 0;
  EXPECT_EQ(error_of([&] {
              r.serve(camera::Camera::from_backend(
                  info, std::make_unique<bank_camera::Backend>(bank_camera::description(), regs)), nullptr,
                  rdv_fixtures::settings());
            }),
            "simulation source has no image payload");
  EXPECT_EQ(regs.use_count(), 1) << "the camera was kept";
  EXPECT_EQ(regs->starts, 0u);
}

TEST(SimulatePresets, Document) {
  EXPECT_EQ(presets().dump(),
            R"({"presets":[{"fps":30,"height":480,"name":"gige","pixel_format":"RGB8","protocol":"GigE Vision","purpose":"Lossless industrial camera acquisition and GenICam control","width":640},)"
            R"({"bitrate":"4M","codec":"H.264","fps":30,"height":1080,"name":"rtsp","protocol":"RTSP","purpose":"NVR recording, reconnects and computer vision stream ingestion","width":1920},)"
            R"({"bitrate":"2M","codec":"H.264","fps":15,"height":720,"name":"onvif","protocol":"ONVIF + RTSP","purpose":"Camera discovery, media profile resolution and NVR onboarding","width":1280},)"
            R"({"fps":60,"height":480,"name":"vision","pixel_format":"RGB8","protocol":"GigE Vision","purpose":"Lossless RGB test data for computer vision pipelines","width":640}]})");
}

// A video file becomes an RTSP camera at the asked size; ffprobe reads it.
TEST(SimulateRun, ServesAVideoFileOverRtsp) {
  rdv_fixtures::TempDir dir;
  const std::string video = (dir.path() / "clip.mp4").string();
  ASSERT_EQ(rdv_fixtures::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2",
                               "-pix_fmt", "yuv420p", video})
                .status,
            0);
  RunOptions r;
  r.preset = Preset::rtsp;
  r.source = video;
  r.width = 320;
  r.height = 240;
  r.fps = 10;
  r.rtsp_port = 0;
  runtime::Settings settings(efficiency::HostFacts{}, std::nullopt);
  auto server = r.start(rdv_fixtures::families(), milliseconds(2000), settings, rdv_fixtures::programs());
  const std::string url = server.endpoints().rtsp.value_or("");
  auto probe = rdv_fixtures::run({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v:0",
                                  "-show_entries", "stream=codec_name,width,height", "-of", "compact=p=0:nk=1", url},
                                 std::chrono::seconds(20));
  EXPECT_EQ(probe.out, "h264|320|240\n") << probe.err;
  EXPECT_NO_THROW(server.check());
}
