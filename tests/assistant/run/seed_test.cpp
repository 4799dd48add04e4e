// The start of a task's conversation: its system prompt, tools and the
// first message with the goal, the scope and the limits as data.

#include "assistant/run/seed.hpp"

#include <gtest/gtest.h>

#include "assistant/protocol/wire.hpp"
#include "fixtures/tool_context.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::assistant::run {
namespace {

// The Messages form of a user message, enough for the conversation's checks.
class UserEncoder : public conversation::Encoder {
 public:
  std::uint8_t wire_kind() const override { return 2; }
  json::Value encode_user(std::string_view text) const override {
    return {{"role", "user"}, {"content", json::Value::array({{{"type", "text"}, {"text", std::string(text)}}})}};
  }
  // The interface demands this method, but a seeded conversation has one user message and no tool
  // results, so the null does not end up in a turn here.
  json::Value encode_results(const std::vector<conversation::ResultRecord>&, const vision::VisionDecision&) const override {
    return nullptr;
  }
};

TEST(TaskPrompt, SystemPromptInsertsTheTaskInstructionIntoTheCommonText) {
  const std::string p = task_system_prompt();
  EXPECT_TRUE(p.starts_with("You are Rudivedava's camera capture assistant. Call get_overview first. Use only camera IDs, "
                            "feature names, capture catalog identities and destinations returned by tools and allowed by "
                            "the task. Act within the task's fixed camera/source/dataset/destination scope"));
  // Three line breaks make four lines; an instruction inserted with a stray break would change the
  // count.
  EXPECT_EQ(std::count(p.begin(), p.end(), '\n'), 3);
  // The bytes are an en dash in UTF-8. The literal is split before the 3 because a hex escape
  // takes in every hex digit that follows it.
  EXPECT_TRUE(p.ends_with("Reply in the user's language; the final answer is 1\xE2\x80\x93" "3 sentences."));
  // Pins the seam where the common text ends and the task's instruction begins, with one line
  // break between them.
  EXPECT_NE(p.find("call finish_task with outcome and summary when done.\nBase exposure"), std::string::npos);
}

TEST(TaskPrompt, FirstMessageCarriesGoalAndRedactedDataAndBindsTheSessionModel) {
  RunScope scope;
  scope.cameras = {"sim:0"};
  // The destination carries a user name and password so that the check for "pw@" below can show
  // they do not reach the model.
  scope.destinations = {"rtsp://user:pw@nas/share"};
  limits::Limits limits;
  limits::Remaining remaining;
  // Remaining rounds are passed apart from the limits and must appear under limits_remaining, not
  // under limits.
  remaining.rounds = 40;
  const auto context = rdv_fixtures::ContextBuilder{}.build();
  const auto provider = *ProviderId::from_text("anthropic");
  auto conv = seed_conversation(provider, "claude-sonnet-5-5", UserEncoder{}, "Find the best exposure", scope, limits, remaining, context);
  ASSERT_TRUE(conv) << conv.error().what();
  EXPECT_EQ(conv->model, "claude-sonnet-5-5");
  EXPECT_EQ(conv->system, task_system_prompt());
  EXPECT_EQ(conv->tools, protocol::assistant_tools(true));
  ASSERT_EQ(conv->turns.size(), 1u);
  // Both calls read the time from the same context, so building the message a second time gives
  // identical text.
  EXPECT_EQ(conversation::wire_of(conv->turns[0])["content"][0]["text"],
            first_message("Find the best exposure", scope, limits, remaining, context));

  const std::string text = first_message("Find the best exposure", scope, limits, remaining, context);
  EXPECT_TRUE(text.starts_with("Local time: 2026-12-28 06:00:00"));
  // The data is one line at the end of the message, so it starts after the last line break.
  const auto data_line = text.substr(text.rfind('\n') + 1);
  const std::string prefix = "Task scope and limits (data): ";
  ASSERT_TRUE(data_line.starts_with(prefix)) << text;
  const auto data = json::parse(data_line.substr(prefix.size()));
  EXPECT_EQ(data["scope"]["dataset"], nullptr);
  EXPECT_EQ(data["limits_remaining"]["rounds"], 40);
  // The expected limits go through dump and parse as well, which gives both sides the same number
  // types before they are compared.
  EXPECT_EQ(data["limits"], json::parse(json::dump(tools::redact::for_model(limits.to_value()))));
  EXPECT_EQ(text.find("pw@"), std::string::npos);
  // The goal stands on a line of its own between the local time and the data, so it is not mixed
  // into either.
  EXPECT_NE(text.find("\nFind the best exposure\nTask scope"), std::string::npos);
}

}  // namespace
}  // namespace rudivedava::assistant::run
