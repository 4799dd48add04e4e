// The resources command from the shell: the report for people and scripts,
// changing one limit at a time, resetting, and refusing a bad option before
// anything is written.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

TEST_F(Executable, ResourcesShowsAndChangesTheLimits) {
  Outcome human = run({"resources"});
  ASSERT_EQ(human.status, 0) << human.err;
  EXPECT_TRUE(human.out.starts_with("Rudivedava resources\nCPU: Device load ")) << human.out;
  EXPECT_NE(human.out.find("\nCamera buffers: 0 / "), std::string::npos) << human.out;
  EXPECT_NE(human.out.find("\nDisk: 0.00 / 10.00 GiB reserved; "), std::string::npos) << human.out;

  Outcome bad = run({"--json", "resources", "configure", "--cpu-threads", "65"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(json::parse(bad.out)["error"]["message"], "Choose 1 to 64 processing threads, or Automatic.");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/resources.json"));

  ASSERT_EQ(run({"resources", "configure", "--camera-buffers", "1GiB"}).status, 0);
  Outcome threads = run({"--json", "resources", "configure", "--cpu-threads", "2"});
  ASSERT_EQ(threads.status, 0) << threads.err;
  json::Value policy = json::parse(threads.out)["result"]["policy"];
  // The budget set before stays.
  EXPECT_EQ(policy, json::parse(R"({"buffer_bytes":1073741824,"cpu_threads":2})"));

  Outcome reset = run({"--json", "resources", "reset"});
  ASSERT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(json::parse(reset.out)["result"]["policy"], json::parse(R"({"buffer_bytes":null,"cpu_threads":null})"));
}

// The saved thread limit reaches the encoder a direct recording starts: one
// thread saved, FFmpeg told one.
TEST_F(Executable, TheSavedThreadLimitReachesTheEncoder) {
  ASSERT_EQ(run({"resources", "configure", "--cpu-threads", "1"}).status, 0);
  // FFmpeg behind a script that notes each command line.
  const std::string wrapper = dir_ + "/ffmpeg", calls = dir_ + "/ffmpeg-calls";
  std::ofstream(wrapper) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls << "'\nexec /usr/bin/ffmpeg \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  const std::string video = dir_ + "/limited.mp4";
  const Outcome r = run({"--direct", "-c", "sim:0", "record", "-o", video, "--duration", "2s"},
                        {"RUDIVEDAVA_FFMPEG=" + wrapper});
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(calls);
  std::string line, encoder;
  while (std::getline(in, line)) {
    // The encoder reads the frames from its standard input.
    if (line.find(" -preset ") != std::string::npos && line.find("-i pipe:0") != std::string::npos) encoder = line;
  }
  ASSERT_FALSE(encoder.empty()) << "no encoder command line was noted";
  EXPECT_NE(encoder.find(" -threads 1 "), std::string::npos) << encoder;
}

// Limits this host cannot use are refused with its range; a damaged limits
// file is kept aside, said once, and the automatic limits apply.
TEST_F(Executable, BadLimitsAreRefusedAndADamagedFileIsKeptAside) {
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (cores > 1 && cores < 64) {
    const Outcome over = run({"--json", "resources", "configure", "--cpu-threads", std::to_string(cores + 1)});
    EXPECT_EQ(over.status, 2);
    EXPECT_EQ(json::parse(over.out)["error"]["message"],
              "This host has " + std::to_string(cores) + " processors: choose 1 to " + std::to_string(cores) +
                  " processing threads, or Automatic.");
  }
  struct Case {
    const char* value;
    const char* range;
  };
  for (const Case c : {Case{"0", "Choose 1 to 64 processing threads"}, Case{"-2", "must be auto or 1..64"}}) {
    const Outcome refused = run({"resources", "configure", "--cpu-threads", c.value});
    EXPECT_EQ(refused.status, 2) << c.value;
    EXPECT_NE(refused.err.find(c.range), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/resources.json"));

  const std::string file = dir_ + "/resources.json";
  std::ofstream(file) << "{\"cpu_threads\": 2,";
  const Outcome shown = run({"--json", "resources"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(json::parse(shown.out)["result"]["policy"]["cpu_threads"].is_null()) << shown.out;
  EXPECT_FALSE(std::filesystem::exists(file));
  std::string aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().filename().string().starts_with("resources.json.damaged-")) aside = entry.path().string();
  }
  ASSERT_FALSE(aside.empty());
  std::stringstream kept;
  kept << std::ifstream(aside).rdbuf();
  EXPECT_EQ(kept.str(), "{\"cpu_threads\": 2,");
  const std::string warning = "the resource limits file " + file + " was damaged";
  EXPECT_NE(shown.err.find(warning), std::string::npos) << shown.err;
  EXPECT_EQ(shown.err.find(warning), shown.err.rfind(warning)) << "said more than once: " << shown.err;
  EXPECT_NE(shown.err.find("it is kept as " + aside), std::string::npos) << shown.err;
  // Saving again starts from the defaults.
  ASSERT_EQ(run({"resources", "configure", "--camera-buffers", "1GiB"}).status, 0);
  EXPECT_TRUE(json::parse(run({"--json", "resources"}).out)["result"]["policy"]["cpu_threads"].is_null());
}

}  // namespace
}  // namespace rudivedava
