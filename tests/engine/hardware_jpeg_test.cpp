// Captured JPEGs go to the process's JPEG hardware first: a stand-in VA-API
// helper (the JPEG helper tests' fake, started as the chain's own VA-API
// step) serves them once it has started, and libjpeg-turbo takes over,
// with no frame lost, when the helper fails in the middle of a capture.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "accel/support.hpp"
#include "engine/capture.hpp"
#include "engine/saver/saver.hpp"
#include "fixture.hpp"
#include "fixtures/files.hpp"
#include "jpeg/jpeg.hpp"
#include "json/codecs.hpp"
#include "vajpeg/helper.hpp"

namespace rudivedava::engine {
namespace {

using engine_fixture::Host;
using testing_support::ScopedEnv;
using testing_support::wait_state;
using namespace std::chrono_literals;

constexpr std::string_view kMark = "served by the stand-in";

class CaptureJpeg : public ::testing::Test {
 protected:
  explicit CaptureJpeg(std::string behaviour = "serve") : behaviour_{"FAKE_HELPER_VAAPI", std::move(behaviour)} {}

  void SetUp() override { std::ofstream(node) << ""; }  // the device the VA-API step looks for

  accel::Accelerator& vaapi() { return *host->hardware.find(vajpeg::VAAPI); }

  // The first JPEG only starts the helper and is the software's; the
  // helper then greets.
  void start_helper() {
    const std::vector<std::string> first = capture(dir / "first.jpeg", 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(marked(first[0]));
    ASSERT_NE(host->hardware.find(vajpeg::VAAPI), nullptr);
    ASSERT_TRUE(wait_state(vaapi(), accel::StateKind::Ready, 10s));
  }

  // The files of a JPEG capture of `count` frames, each checked to be a
  // whole JPEG of the frame's size.
  std::vector<std::string> capture(const std::string& output, std::uint32_t count) {
    CaptureRequest r;
    r.output = output;
    r.destination.path = output;
    r.count = count;
    r.format = "jpeg";
    json::Value result = json::value_of(capture_and_save(camera, *host, r));
    std::vector<std::string> files;
    for (const auto& f : result["frames"]) {
      files.push_back(rdv_fixtures::file_text(f["file"]));
      EXPECT_TRUE(whole_jpeg(files.back(), f["width"].get<std::uint32_t>(), f["height"].get<std::uint32_t>())) << f["file"];
    }
    EXPECT_EQ(files.size(), count);
    return files;
  }

  static bool whole_jpeg(const std::string& file, std::uint32_t width, std::uint32_t height) {
    return jpeg::well_formed({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, width, height);
  }
  static bool marked(const std::string& file) { return file.find(kMark) != std::string::npos; }

  testing_support::TempDir state;
  const std::string node = (state.path() / "renderD128").string();
  engine_fixture::TempDir dir;
  ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", state.path().string()};
  ScopedEnv nvjpeg_off{"RUDIVEDAVA_NVJPEG", "0"};
  ScopedEnv vaapi_on{"RUDIVEDAVA_VAAPI_JPEG", std::nullopt};
  ScopedEnv device{"RUDIVEDAVA_VAAPI_DEVICE", node};
  ScopedEnv exe{"RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH)};
  ScopedEnv mark{"FAKE_HELPER_MARK", std::string(kMark)};
  ScopedEnv behaviour_;
  std::shared_ptr<Host> host = std::make_shared<Host>();
  camera::Camera camera = engine_fixture::simulator("sim:0");
};

class CaptureJpegFailingMidCapture : public CaptureJpeg {
 protected:
  CaptureJpegFailingMidCapture() : CaptureJpeg("crash-second") {}
};

TEST_F(CaptureJpeg, EveryFrameOfACaptureAndOfAScheduledSaveComesFromTheHelper) {
  camera.start();
  start_helper();
  for (const std::string& file : capture(dir / "shots/", 3)) EXPECT_TRUE(marked(file));

  // The background saver of scheduled jobs encodes through the same chain.
  saver::Save target;
  target.job_id = 1;
  target.first_path = dir / "job.jpeg";
  target.time = naming::NamingTime::now();
  target.plan = naming::Plan(target.first_path.string(), 1, "jpeg");
  target.destination.path = target.first_path.string();
  target.format = "jpeg";
  saver::Batch batch;
  batch.frame = types::share(engine_fixture::mono_frame(7, 64, 48));
  batch.settings = std::make_shared<const CaptureSettings>();
  batch.saves = {target};
  saver::Saver saver(host);
  saver.offer(std::move(batch));
  auto outcomes = saver.finish();
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].path) << outcomes[0].error->text();
  const std::string saved = rdv_fixtures::file_text(*outcomes[0].path);
  EXPECT_TRUE(whole_jpeg(saved, 64, 48));
  EXPECT_TRUE(marked(saved));
  EXPECT_EQ(vaapi().state(), accel::StateKind::Ready);
}

TEST_F(CaptureJpegFailingMidCapture, SoftwareTakesTheFailedFrameAndTheRestOfTheCapture) {
  camera.start();
  start_helper();
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> files = capture(dir / "shots/", 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(marked(files[0]));
  EXPECT_FALSE(marked(files[1])) << "the frame the helper died on is the software's";
  EXPECT_FALSE(marked(files[2]));
  EXPECT_EQ(vaapi().state(), accel::StateKind::Disabled);
  EXPECT_EQ(err, "rudivedava: VA-API JPEG disabled (JPEG helper exited); using libjpeg-turbo\n");
}

}  // namespace
}  // namespace rudivedava::engine
