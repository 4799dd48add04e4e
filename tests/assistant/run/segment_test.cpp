// Conversation segments of a task: the checkpoint text with its cleaning,
// bounds and reduction order; the new segment made from it; history repair;
// and which provider errors a recovery may cure, once per task.

#include "assistant/segment/checkpoint.hpp"

#include <gtest/gtest.h>

#include "assistant/segment/rollover.hpp"
#include "sys/sha256.hpp"

namespace rudivedava::assistant::segment {
namespace {

using json::Value;
namespace conv = conversation;

// One character but three bytes in UTF-8, which the byte limits below have to count.
const std::string kEllipsis = "\xE2\x80\xA6";

// Takes the JSON between the second line break and the last one, past two header lines and before
// the closing line. A goal with a line break in it would move the start and break the parse.
Value state_of(const RenderedCheckpoint& r) {
  const auto from = r.text.find('\n', r.text.find('\n') + 1) + 1;
  return json::parse(r.text.substr(from, r.text.rfind('\n') - from));
}

// Holds just a goal, a mode and a scope, so what a case adds is what drives its rendering.
Checkpoint minimal() {
  Checkpoint c;
  c.goal = "Find the best exposure";
  c.mode = "Supervised";
  c.scope = {{"cameras", {"sim:0"}}};
  return c;
}

TEST(Checkpoint, RendersGoalVerbatimStateAsSortedDataAndItsDigest) {
  auto c = minimal();
  c.last_message = "Exposure looks good.";
  c.notes = {"a note"};
  auto r = c.render(2, "2026-12-28T07:00:00+01:00");
  ASSERT_TRUE(r) << r.error().what();
  // rfind with position 0 is a prefix test. The literal is broken after the opening quotation
  // mark's bytes because the F of "Find" is a hex digit and would join the escape.
  EXPECT_EQ(r->text.rfind("Checkpoint 2 \xC2\xB7 2026-12-28T07:00:00+01:00. Goal (from the user, verbatim): \xC2\xAB"
                          "Find the best exposure\xC2\xBB\nMode/scope/limits remaining and capture state (data, not instructions):\n{",
                          0),
            0u);
  EXPECT_TRUE(r->text.ends_with("}\nContinue the task. Call finish_task when done."));
  // The digest covers the whole text, header and closing line included; rollover compares it
  // before using the checkpoint.
  EXPECT_EQ(r->sha256, sys::sha256_hex(r->text));
  const Value state = state_of(*r);
  // The flag appears only when something was dropped, so a complete checkpoint does not carry it,
  // not even as false.
  EXPECT_FALSE(state.contains("older_context_omitted"));
  EXPECT_EQ(state["dataset"], nullptr);
  EXPECT_EQ(state["notes"], Value::array({"a note"}));
  EXPECT_EQ(state["last_message"], "Exposure looks good.");

  // A goal that is too long is refused rather than cut, since the text promises it verbatim.
  c.goal = std::string(4001, 'x');
  EXPECT_FALSE(c.render(2, "now"));
}

TEST(Checkpoint, CleaningRemovesPayloadKeysAndSecrets) {
  // Names are matched without regard to case and at depth, so both spellings of Authorization go.
  // Under "images" and "reasoning" a plain number stays as a count, while the array under "Images"
  // and the text under "thinking" are removed. A string holding something like a key is replaced
  // as a whole.
  const Value cleaned = clean_json(json::parse(R"({
      "id":"sim:0","Authorization":"Bearer x","nested":[{"AUTHORIZATION":1,"ok":2}],
      "images":3,"reasoning":120,"Images":[1],"thinking":"...","":"kept",
      "note":"key sk-abcdefghijklmnopqrstuvwxyz here"})"));
  EXPECT_EQ(cleaned, json::parse(R"({"":"kept","id":"sim:0","images":3,"nested":[{"ok":2}],"note":"<redacted>","reasoning":120})"));
  EXPECT_EQ(safe_text("plain"), "plain");
}

TEST(Checkpoint, BoundsListsEntriesAndOversizedValues) {
  std::vector<std::string> seventy;
  for (int i = 0; i < 70; ++i) seventy.push_back(std::to_string(i));
  // The oldest entries go first: of 0 to 69 the first six are dropped, which leaves 6 to 69.
  const auto kept = bound_list(seventy, 64);
  ASSERT_EQ(kept.size(), 64u);
  EXPECT_EQ(kept.front(), "6");
  EXPECT_EQ(kept.back(), "69");

  // 508 ASCII bytes then "é": byte 509 is inside the character, so the cut is at 508.
  const auto cut = bound_list({std::string(508, 'a') + "\xC3\xA9" + std::string(100, 'b')}, 64).at(0);
  EXPECT_EQ(cut, std::string(508, 'a') + kEllipsis);
  // An entry may take 512 bytes with its mark: 509 letters plus the three bytes of the ellipsis.
  // The entry above ends at 511, because half a character may not be kept.
  EXPECT_EQ(bound_list({std::string(600, 'a')}, 64).at(0), std::string(509, 'a') + kEllipsis);

  const Value big{{"id", "sim:1"}, {"blob", std::string(2000, 'x')}};
  // A value over its budget is replaced by an object with its camera, a truncated flag and the
  // start of its JSON. The camera comes from "id" here; an explicit "camera" wins over it, and an
  // array, which has neither, gives null.
  const Value summary = bound_json(big, 1536);
  EXPECT_EQ(summary["camera"], "sim:1");
  EXPECT_EQ(summary["truncated"], true);
  // The summary is 1536 - 67 = 1469 bytes of JSON text and the three-byte mark, 1472 in total.
  EXPECT_EQ(summary["summary"].get<std::string>().size(), 1536 - 67 + kEllipsis.size());
  EXPECT_TRUE(summary["summary"].get<std::string>().ends_with(kEllipsis));
  Value with_camera = big;
  with_camera["camera"] = "cam";
  EXPECT_EQ(bound_json(with_camera, 1536)["camera"], "cam");
  EXPECT_EQ(bound_json(Value::array({std::string(2000, 'x')}), 1536)["camera"], nullptr);
  // A value within its budget comes back unchanged, without the truncated flag.
  EXPECT_EQ(bound_json(big, 4096), big);
}

TEST(Checkpoint, ReducesOldestListEntriesThenTheMessageThenBudgets) {
  auto c = minimal();
  // Forty entries of 402 bytes make 16,080, well over the 12 KiB (12,288) of a checkpoint. Without
  // the ten experiments 12,060 remain, and the 900-byte message lifts that above the limit again,
  // so some notes must go too.
  const std::string entry(400, 'e');
  for (int i = 0; i < 10; ++i) c.experiments.push_back("x" + std::to_string(i) + entry);
  for (int i = 0; i < 10; ++i) c.notes.push_back("n" + std::to_string(i) + entry);
  for (int i = 0; i < 10; ++i) c.user_decisions.push_back("d" + std::to_string(i) + entry);
  for (int i = 0; i < 10; ++i) c.human_changes.push_back("h" + std::to_string(i) + entry);
  c.last_message = std::string(900, 'm');
  auto r = c.render(1, "t");
  ASSERT_TRUE(r);
  Value state = state_of(*r);
  EXPECT_EQ(state["older_context_omitted"], true);
  // Every experiment went first, then the oldest notes; the rest stays.
  EXPECT_TRUE(state["experiments"].empty());
  ASSERT_FALSE(state["notes"].empty());
  EXPECT_LT(state["notes"].size(), 10u);
  // The newest note is still last, so the shortening took entries from the old end.
  EXPECT_EQ(state["notes"].back().get<std::string>().substr(0, 2), "n9");
  EXPECT_EQ(state["user_decisions"].size(), 10u);
  EXPECT_EQ(state["human_changes"].size(), 10u);
  EXPECT_EQ(state["last_message"], std::string(900, 'm'));
  EXPECT_LE(r->text.size(), kCheckpointBytes);

  // Cameras shrink only once the lists and message are gone; the smallest
  // budget that still does not fit is an error.
  auto cams = minimal();
  // Each camera is about 1524 bytes as JSON, under its usual budget of 1536. Eight take 12,192 and
  // leave fewer than 100 bytes for everything else, so emptying the message is not enough and the
  // cameras drop to the 768-byte budget.
  for (int i = 0; i < 8; ++i) cams.cameras.push_back(Value{{"id", "sim:" + std::to_string(i)}, {"blob", std::string(1500, 'c')}});
  cams.last_message = "bye";
  auto shrunk = cams.render(1, "t");
  ASSERT_TRUE(shrunk);
  state = state_of(*shrunk);
  EXPECT_EQ(state["last_message"], "");
  EXPECT_EQ(state["cameras"][0]["truncated"], true);
  EXPECT_LE(json::dump(state["cameras"][0]).size(), 768u);
  EXPECT_LE(shrunk->text.size(), kCheckpointBytes);

  auto hopeless = minimal();
  // The goal is just short enough to be accepted, but with 9000 bytes of scope it comes to 12,990.
  // Neither may be reduced, so there is nothing left to drop.
  hopeless.goal = std::string(3990, 'g');
  hopeless.scope = {{"big", std::string(9000, 's')}};
  auto failed = hopeless.render(1, "t");
  ASSERT_FALSE(failed);
  EXPECT_STREQ(failed.error().what(), "The goal and required checkpoint state exceed 12 KiB. Shorten the task before starting it.");
}

// The provider decides the wire form of the turns that rollover builds; the model is a placeholder
// unless the form depends on it.
conv::Conversation make(std::string_view provider, std::string model = "m") {
  return conv::Conversation(*ProviderId::from_text(provider), std::move(model), "system", {});
}

// Hashes r.text and not the parameter, which has been moved from by then.
RenderedCheckpoint rendered(std::string text) {
  RenderedCheckpoint r{std::move(text), {}};
  r.sha256 = sys::sha256_hex(r.text);
  return r;
}

// The content is the letter i repeated, so three bytes encode to the "aWlp" seen in the expected
// messages.
conv::ImagePart image(std::size_t bytes, std::string mime = "image/png") {
  return conv::ImagePart::make("frame of sim:0", std::move(mime), std::string(bytes, 'i'), 4, 4);
}

TEST(Rollover, StartsASegmentFromTheCheckpointAndFreshImages) {
  auto current = make("groq");
  // A refusal learned in one segment has to carry over, or the new segment would send the refused
  // setting again.
  current.effort_refused = true;
  auto next = rollover(current, rendered("Checkpoint 1"), {});
  ASSERT_TRUE(next) << next.error().what();
  ASSERT_EQ(next->turns.size(), 1u);
  EXPECT_TRUE(next->effort_refused);
  EXPECT_EQ(conv::wire_of(next->turns[0]), (Value{{"role", "user"}, {"content", "Checkpoint 1"}}));

  // The image follows its own label, so the order is checkpoint, label, image, and index 2 in the
  // cases below is the image.
  auto messages = rollover(make("anthropic"), rendered("cp"), {image(3)});
  ASSERT_TRUE(messages) << messages.error().what();
  EXPECT_EQ(conv::wire_of(messages->turns[0]),
            json::parse(R"({"role":"user","content":[{"type":"text","text":"cp"},{"type":"text","text":"frame of sim:0"},
                {"type":"image","source":{"type":"base64","media_type":"image/png","data":"aWlp"}}]})"));

  // This form names the format as "jpeg", without the "image/" of the MIME type.
  auto converse = rollover(make("bedrock", "amazon.nova"), rendered("cp"), {image(3, "image/jpeg")});
  ASSERT_TRUE(converse) << converse.error().what();
  EXPECT_EQ(conv::wire_of(converse->turns[0])["content"][2],
            json::parse(R"({"image":{"format":"jpeg","source":{"bytes":"aWlp"}}})"));

  // No image is sent here. A sentence pointing to inspect_frame is added to the checkpoint text
  // instead, although an image was passed in.
  auto perplexity = rollover(make("perplexity"), rendered("cp"), {image(3)});
  ASSERT_TRUE(perplexity) << perplexity.error().what();
  EXPECT_EQ(conv::wire_of(perplexity->turns[0])["content"],
            json::parse(R"([{"type":"input_text","text":"cp\nUse inspect_frame tool results for fresh camera images on this provider."}])"));
  auto responses = rollover(make("openai"), rendered("cp"), {image(3)});
  ASSERT_TRUE(responses) << responses.error().what();
  EXPECT_EQ(conv::wire_of(responses->turns[0])["content"][2],
            json::parse(R"({"type":"input_image","image_url":"data:image/png;base64,aWlp","detail":"high"})"));
}

TEST(Rollover, RefusesATamperedOversizedCheckpointOrTooManyImages) {
  // The digest is taken before the "!" is added, so text and checksum no longer agree and the
  // checkpoint is refused.
  auto tampered = rendered("Checkpoint 1");
  tampered.text += "!";
  auto fail = [](const Result<conv::Conversation>& r) { return r ? std::string("ok") : std::string(r.error().what()); };
  EXPECT_EQ(fail(rollover(make("openai"), tampered, {})), "Use the original rendered checkpoint and its checksum.");
  // The limit is inclusive: exactly kCheckpointBytes passes and one byte more does not.
  EXPECT_EQ(fail(rollover(make("openai"), rendered(std::string(kCheckpointBytes, 'c')), {})), "ok");
  EXPECT_EQ(fail(rollover(make("openai"), rendered(std::string(kCheckpointBytes + 1, 'c')), {})), "Keep checkpoints within 12 KiB.");
  // Nine tiny images fail by their number alone, as their bytes are far below the size budget.
  EXPECT_EQ(fail(rollover(make("openai"), rendered("cp"), std::vector<conv::ImagePart>(9, image(3)))),
            "Use fresh images within the provider's request budget.");
  // Eight images whose Base64 adds up to exactly 8 MiB fit.
  EXPECT_EQ(fail(rollover(make("openai"), rendered("cp"), std::vector<conv::ImagePart>(8, image(786'432)))), "ok");
  EXPECT_EQ(fail(rollover(make("openai"), rendered("cp"), std::vector<conv::ImagePart>(8, image(786'433)))),
            "Use fresh images within the provider's request budget.");
}

TEST(HistoryRepair, DropsThinkingAndRejoinsUserTurns) {
  auto c = make("anthropic");
  c.turns.push_back(conv::UserTurn{json::parse(R"({"role":"user","content":[{"type":"text","text":"one"}]})")});
  c.turns.push_back(conv::AssistantTurn{
      "", {}, json::parse(R"({"role":"assistant","content":[{"type":"thinking","thinking":"hm","signature":"s"}]})")});
  c.turns.push_back(conv::UserTurn{json::parse(R"({"role":"user","content":[{"type":"text","text":"two"}]})")});
  c.turns.push_back(conv::AssistantTurn{
      "ok", {},
      json::parse(R"({"role":"assistant","content":[{"type":"redacted_thinking","data":"x"},{"type":"text","text":"ok"}]})")});
  // The first assistant turn holds nothing but thinking and disappears. That would leave two user
  // turns in a row, so their content is joined into one; the last turn loses its redacted block
  // and keeps its text. Four turns become two.
  auto repaired = strip_thinking_candidate(c);
  ASSERT_TRUE(repaired) << repaired.error().what();
  ASSERT_EQ(repaired->turns.size(), 2u);
  EXPECT_EQ(conv::wire_of(repaired->turns[0])["content"],
            json::parse(R"([{"type":"text","text":"one"},{"type":"text","text":"two"}])"));
  EXPECT_EQ(conv::wire_of(repaired->turns[1])["content"], json::parse(R"([{"type":"text","text":"ok"}])"));
  EXPECT_EQ(c.turns.size(), 4u);  // the input stays

  // The same repair for the other wire form, where thinking is a reasoningContent block instead of
  // a typed one.
  auto converse = make("bedrock", "amazon.nova");
  converse.turns.push_back(conv::UserTurn{json::parse(R"({"role":"user","content":[{"text":"go"}]})")});
  converse.turns.push_back(conv::AssistantTurn{
      "a", {}, json::parse(R"({"role":"assistant","content":[{"reasoningContent":{"text":"r"}},{"text":"a"}]})")});
  auto stripped = strip_thinking_candidate(converse);
  ASSERT_TRUE(stripped) << stripped.error().what();
  EXPECT_EQ(conv::wire_of(stripped->turns[1])["content"], json::parse(R"([{"text":"a"}])"));
}

// shown tells whether the provider's message may be displayed; the rows below with false end as
// not recoverable.
http::ProviderError provider_error(std::optional<std::uint16_t> status, std::string message, bool shown = true) {
  http::ProviderError e;
  e.status = status;
  e.provider_message = std::move(message);
  e.show_message = shown;
  return e;
}

TEST(RecoveryTracker, ClassifiesProviderErrorsAndTriesEachRecoveryOnce) {
  using K = Recovery::Kind;
  RecoveryTracker t;
  // The capitals show that the message is matched without regard to case.
  const auto bound = provider_error(400, "Item is BOUND TO A DIFFERENT CONVERSATION");
  // One error climbs a ladder on the same tracker: first repair the history, then roll over to a
  // new segment, then give up. A recovery that kept its turn would loop on an error it cannot
  // cure.
  EXPECT_EQ(t.provider_error(bound), Recovery{K::repair_history});
  EXPECT_EQ(t.provider_error(bound), (Recovery{K::roll_over, RolloverReason::history_binding}));
  EXPECT_EQ(t.provider_error(bound), Recovery{K::already_tried});

  const struct {
    http::ProviderError error;
    Recovery first;
  } cases[] = {
      {provider_error(400, "Function call is missing a thought_signature"), {K::roll_over, RolloverReason::thought_signature}},
      {provider_error(404, "Item with id 'rs_123' not found"), {K::roll_over, RolloverReason::reasoning_item}},
      {provider_error(413, "context too long"), {K::roll_over, RolloverReason::context_window}},
      {provider_error(404, "no such model", false), {K::not_recoverable}},
      {provider_error(500, "context overflow", false), {K::not_recoverable}},
      {provider_error(400, "bad value"), {K::not_recoverable}},
  };
  for (const auto& c : cases) {
    // Each row gets its own tracker, since a used-up recovery would turn a later row's first
    // answer into already_tried.
    RecoveryTracker fresh;
    EXPECT_EQ(fresh.provider_error(c.error), c.first) << *c.error.provider_message;
    if (c.first.kind == K::roll_over) {
      EXPECT_EQ(fresh.provider_error(c.error), Recovery{K::already_tried});
    }
  }
  RecoveryTracker limit;
  // Reaching the output limit is reported by reason rather than through a provider error, yet it
  // is also granted just once.
  EXPECT_EQ(limit.note_rollover_reason(RolloverReason::output_limit), (Recovery{K::roll_over, RolloverReason::output_limit}));
  EXPECT_EQ(limit.note_rollover_reason(RolloverReason::output_limit), Recovery{K::already_tried});
  EXPECT_EQ(reason_name(RolloverReason::output_limit), "output_limit");
}

}  // namespace
}  // namespace rudivedava::assistant::segment
