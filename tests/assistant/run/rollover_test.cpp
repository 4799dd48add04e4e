// A task continuing in a new conversation segment: what the checkpoint
// carries, when fresh images are taken, and what the task keeps after.

#include "assistant/run/rollover.hpp"

#include <gtest/gtest.h>

#include "assistant/run/task_harness.hpp"

namespace rudivedava::assistant::run {
namespace {

using namespace task_testing;

// Gives the runtime the least a rollover needs: a goal, a provider and a conversation with one
// user turn, which the rollover either replaces or must leave alone.
void seed(Runtime& rt) {
  rt.goal = "Find the best exposure";
  rt.provider = *ProviderId::from_text("anthropic");
  conversation::Conversation conv(rt.provider, "claude-sonnet-5-5", "system", {});
  conversation::UserTurn first{json::parse(R"({"role":"user","content":[{"type":"text","text":"go"}]})")};
  conv.turns.emplace_back(std::in_place_type<conversation::UserTurn>, std::move(first));
  rt.conversation.emplace(std::move(conv));
}

// The old conversation is dropped, so what the task still needs has to be in the checkpoint text.
TEST(TaskRollover, ContinuesInTheNextSegmentFromTheTasksState) {
  Harness h;
  seed(*h.rt);
  h.rt->segment = 4;
  h.rt->segment_requests = 31;
  h.rt->notes = {"Gain 6 looked noisy"};
  // This note was not sent yet. The rollover empties the list, so it can't be delivered a second
  // time in the new segment.
  h.rt->human_change_notes = {"unsent"};
  h.rt->last_text = "Trying a longer exposure.";
  ASSERT_TRUE(roll_over_segment(*h.rt, segment::RolloverReason::rounds, {}));

  EXPECT_EQ(h.rt->segment, 5u);
  EXPECT_EQ(h.rt->segment_requests, 0u);
  EXPECT_TRUE(h.rt->human_change_notes.empty());
  // One turn is left, and it is the checkpoint: the seeded "go" turn is gone.
  ASSERT_EQ(h.rt->conversation->turns.size(), 1u);
  const std::string text = conversation::wire_of(h.rt->conversation->turns[0])["content"][0]["text"];
  EXPECT_TRUE(text.starts_with("Checkpoint 5 \xC2\xB7 2026-12-28T06:00:00+00:00. Goal (from the user, verbatim): \xC2\xAB"
                               "Find the best exposure\xC2\xBB"));
  EXPECT_NE(text.find("Gain 6 looked noisy"), std::string::npos);
  // With no dataset open the checkpoint says null and does not leave the key out.
  EXPECT_NE(text.find("\"dataset\":null"), std::string::npos);
  const auto record = h.records().back();
  EXPECT_EQ(record["kind"], "rollover");
  EXPECT_EQ(record["from"], 4);
  EXPECT_EQ(record["to"], 5);
  EXPECT_EQ(record["reason"], "rounds");
  EXPECT_EQ(h.notices().back(), "Continuing in segment 5 with a fresh capture checkpoint.");
  EXPECT_TRUE(h.host->sent().empty());  // no images allowed: nothing inspected
}

TEST(TaskRollover, FailsWithoutChangesWhenTimeIsUpAndSkipsCamerasThatCannotBeInspected) {
  Harness late;
  seed(*late.rt);
  // Moves the clock past the task's time limit, so the rollover has to refuse with LimitReached.
  late.clock->now = kStart + 1'800'000;
  auto refused = roll_over_segment(*late.rt, segment::RolloverReason::images, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().has(limits::LimitReached::code));
  // The refusal comes before anything is touched: same segment, same single turn and no image
  // charged.
  EXPECT_EQ(late.rt->segment, 1u);
  EXPECT_EQ(late.rt->conversation->turns.size(), 1u);
  EXPECT_EQ(late.rt->limiter.used().images, 0u);

  Harness h;
  seed(*h.rt);
  // The scope must allow images and the model must accept them before the rollover tries to
  // inspect cameras.
  h.rt->scope.allow_images = true;
  h.rt->vision.images = true;
  h.rt->vision.image_style = 0;
  ASSERT_TRUE(h.rt->vision.sends_images());
  ASSERT_TRUE(roll_over_segment(*h.rt, segment::RolloverReason::images, {}));
  EXPECT_EQ(h.rt->segment, 2u);
  // The inspection brought no image, yet the rollover went through. The attempt still counts
  // against the image limit, so the count is 1 with nothing to show for it.
  EXPECT_TRUE(h.rt->checkpoint_images.empty());
  EXPECT_EQ(h.rt->limiter.used().images, 1u);  // one camera tried
}

TEST(TaskRollover, FreshImageBudgetLeavesRoomForOneMoreImage) {
  // The number of cameras depends on the provider, 7 against 2, so a checkpoint for many cameras
  // may carry images of only some of them.
  EXPECT_EQ(fresh_image_budget(*ProviderId::from_text("openai")).cameras, 7u);
  EXPECT_EQ(fresh_image_budget(*ProviderId::from_text("groq")).cameras, 2u);
  EXPECT_EQ(fresh_image_budget(*ProviderId::from_text("openai")).base64_bytes, 4'194'304u);
}

}  // namespace
}  // namespace rudivedava::assistant::run
