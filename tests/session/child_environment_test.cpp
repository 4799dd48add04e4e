#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixtures/scoped_env.hpp"
#include "media/program.hpp"
#include "session/process.hpp"

namespace {

bool has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}

// Camera workers open hub cameras, so they need the hub secrets the
// environment holds; FFmpeg never does.
TEST(ChildEnvironment, CameraWorkersKeepHubSecretsAndFfmpegChildrenLoseThem) {
  rdv_fixtures::ScopedEnv token("RUDIVEDAVA_HUB_HOME_TOKEN", "hub-token-value");
  const auto worker = rudivedava::session::worker_command("/bin/true", "auto", "auto");
  EXPECT_TRUE(has(worker.env, "RUDIVEDAVA_HUB_HOME_TOKEN=hub-token-value"));
  const auto ffmpeg = rudivedava::media::ffmpeg_command("/usr/bin/ffmpeg");
  EXPECT_FALSE(has(ffmpeg.env, "RUDIVEDAVA_HUB_HOME_TOKEN=hub-token-value"));
  EXPECT_FALSE(ffmpeg.env.empty());
}

// A worker decodes as the process that opened its session chose (its
// --hwaccel), whatever this process's environment says; the choice and the
// mode appear once each.
TEST(ChildEnvironment, CameraWorkersTakeTheOwnersHardwareDecodeChoice) {
  rdv_fixtures::ScopedEnv hwaccel("RUDIVEDAVA_HWACCEL", "cuda");
  rdv_fixtures::ScopedEnv mode("RUDIVEDAVA_EFFICIENCY", "smooth");
  const auto worker = rudivedava::session::worker_command("/bin/true", "efficient", "none");
  const auto count = [&](std::string_view prefix) {
    return std::count_if(worker.env.begin(), worker.env.end(), [&](const std::string& e) { return e.starts_with(prefix); });
  };
  EXPECT_TRUE(has(worker.env, "RUDIVEDAVA_HWACCEL=none"));
  EXPECT_TRUE(has(worker.env, "RUDIVEDAVA_EFFICIENCY=efficient"));
  EXPECT_EQ(count("RUDIVEDAVA_HWACCEL="), 1);
  EXPECT_EQ(count("RUDIVEDAVA_EFFICIENCY="), 1);
}

}  // namespace
