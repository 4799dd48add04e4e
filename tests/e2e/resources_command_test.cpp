// The resources command from the shell: the report for people and scripts,
// changing one limit at a time, resetting, and refusing a bad option before
// anything is written.

#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace rudivedava
