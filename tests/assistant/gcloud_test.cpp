#include "assistant/google/gcloud.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "assistant/provider/catalogue.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "process/process.hpp"

namespace rudivedava::assistant::google {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Gcloud : ::testing::Test {
  rdv_fixtures::TempDir dir{"rdv-gcloud"};
  runtime::Threads threads;
  std::atomic<bool> stop{false};

  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    ::chmod(p.c_str(), 0755);
    return p;
  }
  Result<sys::SecretBuffer> run(const fs::path& program, std::chrono::nanoseconds limit = 5s) {
    return run_gcloud_bounded(program, limit, stop, threads);
  }
};

TEST_F(Gcloud, ReturnsTheTrimmedTokenOfAToolThatSucceeds) {
  rdv_fixtures::ScopedEnv key("HF_TOKEN", "hf_secret"), prompts("CLOUDSDK_CORE_DISABLE_PROMPTS", "0");
  struct Case {
    const char* body;
    const char* token;
  };
  const Case cases[] = {
      {R"(printf 'ya29.token\n')", "ya29.token"},
      {R"(printf '  ya29.token\r\n')", "ya29.token"},
      // The arguments, the prompt switch, and no provider key in the environment.
      {R"(printf '%s-%s-%s/p%s/k%s' "$1" "$2" "$3" "$CLOUDSDK_CORE_DISABLE_PROMPTS" "$HF_TOKEN")",
       "auth-print-access-token---quiet/p1/k"},
  };
  for (const Case& c : cases) {
    auto got = run(script("gcloud", c.body));
    ASSERT_TRUE(got.has_value()) << c.body;
    EXPECT_EQ(got->view(), c.token) << c.body;
  }
}

TEST_F(Gcloud, EveryFailureGivesTheOneMessage) {
  const char* bodies[] = {
      "printf 'ya29.token\\n'; exit 1",
      "exit 0",
      "printf 'ya29 token'",
      "printf 'ya29.caf\\303\\251'",
      "head -c 16385 /dev/zero | tr '\\0' a",
      "kill -9 $$",
  };
  for (const char* body : bodies) {
    auto got = run(script("gcloud", body));
    ASSERT_FALSE(got.has_value()) << body;
    EXPECT_EQ(got.error().message(), kGcloudFailed) << body;
  }
  EXPECT_FALSE(run(dir / "missing").has_value());
  // 16,384 bytes is still a token.
  auto longest = run(script("gcloud", "head -c 16384 /dev/zero | tr '\\0' a"));
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->size(), 16384u);
}

TEST_F(Gcloud, NoChildStartsWithoutTimeOrAfterAStop) {
  const fs::path marker = dir / "ran";
  const fs::path program = script("gcloud", "touch '" + marker.string() + "'; printf tok");
  EXPECT_FALSE(run(program, 0ns).has_value());
  stop = true;
  EXPECT_FALSE(run(program).has_value());
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(Gcloud, AToolThatHangsIsKilledAtTheDeadlineOrAStop) {
  const fs::path program = script("gcloud", "exec sleep 30");
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(program, 300ms).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    stop = true;
  });
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(run(program, 30s).has_value());  // cut to 10 s, ended by the stop long before
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ChildEnvironment, NoChildReceivesAProvidersCredentialVariable) {
  for (const auto& entry : provider::catalogue()) {
    for (std::string_view var : entry.env_vars) {
      EXPECT_EQ(process::is_secret_variable(var), var != "GOOGLE_APPLICATION_CREDENTIALS") << var;
    }
  }
  EXPECT_FALSE(process::is_secret_variable("CLOUDSDK_CONFIG"));
  EXPECT_FALSE(process::is_secret_variable("PATH"));
}

}  // namespace
}  // namespace rudivedava::assistant::google
