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
  const auto worker = rudivedava::session::worker_command("/bin/true", "auto");
  EXPECT_TRUE(has(worker.env, "RUDIVEDAVA_HUB_HOME_TOKEN=hub-token-value"));
  const auto ffmpeg = rudivedava::media::ffmpeg_command("/usr/bin/ffmpeg");
  EXPECT_FALSE(has(ffmpeg.env, "RUDIVEDAVA_HUB_HOME_TOKEN=hub-token-value"));
  EXPECT_FALSE(ffmpeg.env.empty());
}

}  // namespace
