// The argument helpers the assistant command shares: field errors as check
// failures, a labelled secret, allowed-tools lists and "-" as no file.

#include <gtest/gtest.h>
#include <unistd.h>

#include "cli/tools/assistant_arguments.hpp"
#include "error_code/error_code.hpp"
#include "fixtures/error_of.hpp"
#include "tools/failure.hpp"

namespace rudivedava::cli {
namespace {

TEST(AssistantArguments, FieldErrorIsOneRedactedIssueAtStepOne) {
  const Error e = redacted_error("session", "cannot reach rtsp://admin:hunter2@10.0.0.5/live");
  const auto* failure = e.record<tools::exec::CheckFailure>();
  ASSERT_NE(failure, nullptr);
  ASSERT_EQ(failure->issues_by_step.size(), 1u);
  EXPECT_EQ(failure->issues_by_step[0].step, 1u);
  ASSERT_EQ(failure->issues_by_step[0].issues.size(), 1u);
  const tools::Issue& issue = failure->issues_by_step[0].issues[0];
  EXPECT_EQ(issue.field, "session");
  EXPECT_EQ(issue.severity, tools::Severity::error);
  EXPECT_EQ(issue.message.find("hunter2"), std::string::npos) << issue.message;
  EXPECT_EQ(error_code::classify(e).status, 2);

  const Error outer = Error("no such file").context("Read the provider key.");
  EXPECT_EQ(key_stdin_error(outer).record<tools::exec::CheckFailure>()->issues_by_step[0].issues[0].field, "key_stdin");
  EXPECT_EQ(camera_scope_error(outer).record<tools::exec::CheckFailure>()->issues_by_step[0].issues[0].message,
            "Read the provider key.");
}

TEST(AssistantArguments, AllowedToolsMustAllBeActions) {
  using Names = std::vector<std::string>;
  EXPECT_FALSE(any_non_action_tool(Names{}));
  EXPECT_FALSE(any_non_action_tool(Names{"capture_photos", "stop_recording"}));
  EXPECT_TRUE(any_non_action_tool(Names{"capture_photos", "inspect_frame"}));
  EXPECT_TRUE(any_non_action_tool(Names{"capture_foto"}));
}

TEST(AssistantArguments, DashIsNoFile) {
  using P = std::optional<std::filesystem::path>;
  EXPECT_EQ(path_unless_dash(P{}), P{});
  EXPECT_EQ(path_unless_dash(P{"-"}), P{});
  EXPECT_EQ(path_unless_dash(P{"./-"}), P{"./-"});
  EXPECT_EQ(path_unless_dash(P{"out.jsonl"}), P{"out.jsonl"});
}

TEST(AssistantArguments, AnEmptySecretIsAUsageRefusal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "\n", 1), 1);
  ::close(fds[1]);
  std::mutex m;
  try {
    (void)read_secret_stdin(fds[0], std::unique_lock(m), "provider key");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "provider key must contain 1..4096 bytes");
    EXPECT_EQ(error_code::classify(e).status, 2);
  }
  ::close(fds[0]);
}

}  // namespace
}  // namespace rudivedava::cli
