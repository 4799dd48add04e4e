// The step-card drafts: typed texts checked against their catalogue field
// and written into the plan, errors kept beside a text that was not
// accepted, file names following the format or codec, drafts following a
// plan the assistant changed, and typed secrets that reach only snapshots.
#include <gtest/gtest.h>

#include <string>

#include "gui/features/assistant/quick/drafts.hpp"

namespace rudivedava::gui::features::assistant::drafts {
namespace {

using rudivedava::assistant::agent::Plan;
using rudivedava::assistant::agent::PlanStep;

enum : tools::StepId { kRecord = 1, kPhotos, kStream, kInspect, kSettings, kNames };

// One step of each kind of field the tests edit.
Plan sample_plan() {
  Plan plan;
  auto add = [&](const char* tool, json::Value args) { (void)plan.propose(tools::ToolCall{tool, std::move(args)}); };
  add("start_recording", {{"camera", "cam1"}, {"file_name", "clip.webm"}, {"codec", "av1"}});
  add("capture_photos", {{"camera", "cam1"}, {"format", "png"}, {"file_name", "shot.PNG"},
                         {"tags", json::Value::array({{{"key", "a"}, {"value", "1"}}, {{"key", "b"}, {"value", "2"}}})}});
  add("stream_to_url", {{"camera", "cam1"}, {"url", "rtsp://example.com/live"}});
  add("inspect_frame", {{"camera", "cam1"}});
  add("set_camera_features", {{"camera", "cam1"}, {"values", json::Value::array({{{"feature", "Gain"}}})}});
  add("get_camera_features", {{"camera", "cam1"}, {"names", json::Value::array({"Gain"})}});
  return plan;
}

const PlanStep& step(const Plan& plan, tools::StepId id) {
  for (const auto& s : plan.steps())
    if (s.id == id) return s;
  throw std::runtime_error("no such step");
}

json::Value arg(const Plan& plan, tools::StepId id, std::string_view key) { return value_at(step(plan, id).call.args, key); }

std::optional<std::string> error_of(const Drafts& d, tools::StepId id, const std::string& key) {
  auto it = d.errors.find({id, key});
  return it == d.errors.end() ? std::nullopt : std::optional<std::string>(it->second);
}

struct FieldCase {
  tools::StepId step;
  const char* key;
  const char* text;
  json::Value stored;            // the argument after the edit
  std::optional<std::string> error;  // recorded beside the text
};

TEST(Drafts, TypedTextIsCheckedAgainstItsField) {
  const std::string whole_number = "Enter a whole number from 1 to 1000.";
  const std::string fps = "Enter a number from 0.1 to 240.";
  const std::string unit = "Enter a number from 0 to 1.";
  const FieldCase cases[] = {
      {kRecord, "fps", "30", 30.0, std::nullopt},
      {kRecord, "fps", "0", "0", fps},
      {kRecord, "fps", "240", 240.0, std::nullopt},
      {kRecord, "fps", "240.5", "240.5", fps},
      {kRecord, "fps", "0x10", "0x10", fps},
      {kRecord, "fps", "inf", "inf", fps},
      {kRecord, "fps", "   ", nullptr, std::nullopt},  // optional: empty stands for the default
      {kPhotos, "count", " 12 ", 12, std::nullopt},
      {kPhotos, "count", "+5", 5, std::nullopt},
      {kPhotos, "count", "1000", 1000, std::nullopt},
      {kPhotos, "count", "1001", "1001", whole_number},
      {kPhotos, "count", "0", "0", whole_number},
      {kPhotos, "count", "-", "-", whole_number},
      {kPhotos, "count", "12a", "12a", whole_number},
      {kPhotos, "count", "99999999999999999999", "99999999999999999999", whole_number},
      {kPhotos, "format", "png", "png", std::nullopt},
      {kPhotos, "format", "PNG", "PNG", std::string("Choose an option from the list.")},
      {kInspect, "include_image", "yes", "yes", std::string("Choose on or off.")},
      {kInspect, "include_image", "True", "True", std::string("Choose on or off.")},
      {kInspect, "include_image", "false", false, std::nullopt},
      {kRecord, "duration", " 90s ", "90s", std::nullopt},
      {kPhotos, "tags", "{}", "{}", std::string("Enter a list of values.")},
      {kNames, "names", "[\"a\", 1]", "[\"a\", 1]", std::string("Enter a list of names.")},
      {kNames, "names", "[]", json::Value::array(), std::nullopt},
      {kInspect, "region", "[1]", "[1]", std::string("Enter left, top, width and height from 0 to 1.")},
      {kInspect, "region.width", "1.5", "1.5", unit},
      {kInspect, "region.width", "-0.1", "-0.1", unit},
      {kInspect, "region.width", "nan", "nan", unit},
      {kInspect, "region.width", "-0", 0.0, std::nullopt},
      {kSettings, "values.0.expect", "", nullptr, std::nullopt},
      {kSettings, "values.0.value", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " <- '" + c.text + "'");
    Plan plan = sample_plan();
    Drafts d;
    EXPECT_EQ(d.edit(plan, c.step, c.key, c.text), std::nullopt);
    const json::Value stored = arg(plan, c.step, c.key);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(stored.type(), c.stored.type());  // whole numbers stay integers, numbers floating point
    EXPECT_EQ(error_of(d, c.step, c.key), c.error);
    EXPECT_EQ(d.texts.at({c.step, c.key}), c.text);  // kept exactly as typed
    EXPECT_TRUE(step(plan, c.step).user_edited);
  }
}

TEST(Drafts, EditsThatApplyNothingAreRefused) {
  struct Case {
    tools::StepId step;
    const char* key;
    const char* text;
    const char* error;
  } cases[] = {
      {99, "fps", "30", "Choose an existing plan step."},
      {kRecord, "nope", "1", "Choose an existing step field."},
      {kStream, "password", "pw", "Enter secrets only in their secure fields."},
      {kNames, "names.1", "x", "Choose an existing list row."},
      {kNames, "names.-1", "x", "Choose an existing list row."},
      {kPhotos, "tags.16.key", "x", "Keep lists to at most 16 entries."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Plan plan = sample_plan();
    const auto revision = plan.revision();
    Drafts d;
    EXPECT_EQ(d.edit(plan, c.step, c.key, c.text), std::optional<std::string>(c.error));
    EXPECT_EQ(plan.revision(), revision);
    EXPECT_TRUE(d.texts.empty());
  }
}

TEST(Drafts, ListsAndRegionsAreEditedByRowAndAsAWhole) {
  Plan plan = sample_plan();
  Drafts d;
  // A row beyond the list appends rows, leaving the gap null.
  ASSERT_EQ(d.edit(plan, kPhotos, "tags.3.key", "k"), std::nullopt);
  const json::Value tags = arg(plan, kPhotos, "tags");
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_TRUE(tags[2].is_null());
  EXPECT_EQ(tags[3], (json::Value{{"key", "k"}}));
  // The whole list replaces its rows' drafts.
  ASSERT_EQ(d.edit(plan, kPhotos, "tags.0.value", "oops"), std::nullopt);
  d.visited.insert({kPhotos, "tags.0.value"});
  d.changed[{kPhotos, "tags.1.key"}] = "Tags";
  ASSERT_EQ(d.edit(plan, kPhotos, "tags", "[]"), std::nullopt);
  EXPECT_EQ(arg(plan, kPhotos, "tags"), json::Value::array());
  for (const auto& [ref, text] : d.texts) EXPECT_FALSE(ref.second.starts_with("tags.")) << ref.second;
  EXPECT_FALSE(d.edited.contains({kPhotos, "tags.3.key"}));
  EXPECT_TRUE(d.visited.empty());
  EXPECT_TRUE(d.changed.empty());
  // A region number on a step without a region starts from the whole frame.
  ASSERT_EQ(d.edit(plan, kInspect, "region.width", "0.5"), std::nullopt);
  EXPECT_EQ(arg(plan, kInspect, "region"), (json::Value{{"x", 0.0}, {"y", 0.0}, {"width", 0.5}, {"height", 1.0}}));
}

TEST(Drafts, FileNamesFollowTheFormatAndCodec) {
  struct Case {
    tools::StepId step;
    const char* key;
    const char* value;
    json::Value name_before;
    json::Value name_after;
  } cases[] = {
      {kPhotos, "format", "jpeg", "shot.PNG", "shot.jpeg"},
      {kPhotos, "format", "jpeg", "shot", "shot"},
      {kPhotos, "format", "jpeg", "shot.tif", "shot.tif"},
      {kRecord, "codec", "h264", "clip.webm", "clip.mp4"},
      {kRecord, "codec", "av1", "clip.webm", "clip.webm"},
      {kRecord, "codec", "hevc", "clip.mp4", "clip.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_before.dump() + " " + c.value);
    Plan plan = sample_plan();
    auto call = step(plan, c.step).call;
    call.args["file_name"] = c.name_before;
    if (c.step == kRecord) call.args["codec"] = "av1";
    ASSERT_TRUE(plan.edit(c.step, call, false));
    Drafts d;
    d.texts[{c.step, "file_name"}] = "typed";
    ASSERT_EQ(d.edit(plan, c.step, c.key, c.value), std::nullopt);
    EXPECT_EQ(arg(plan, c.step, "file_name"), c.name_after);
    EXPECT_EQ(d.texts.contains({c.step, "file_name"}), c.name_before == c.name_after);
  }
  // A JPEG name written .jpg follows to PNG.
  Plan plan = sample_plan();
  auto call = step(plan, kPhotos).call;
  call.args["format"] = "jpeg";
  call.args["file_name"] = "a.jpg";
  ASSERT_TRUE(plan.edit(kPhotos, call, false));
  Drafts d;
  ASSERT_EQ(d.edit(plan, kPhotos, "format", "png"), std::nullopt);
  EXPECT_EQ(arg(plan, kPhotos, "file_name"), "a.png");
}

TEST(Drafts, TheCameraChosenByThePersonStaysChosen) {
  Plan plan = sample_plan();
  Drafts d;
  ASSERT_EQ(d.edit(plan, kPhotos, "camera", "cam2"), std::nullopt);
  EXPECT_TRUE(step(plan, kPhotos).check_flag);
  ASSERT_EQ(d.edit(plan, kPhotos, "count", "3"), std::nullopt);
  EXPECT_TRUE(step(plan, kPhotos).check_flag);
  ASSERT_EQ(d.edit(plan, kRecord, "fps", "3"), std::nullopt);
  EXPECT_FALSE(step(plan, kRecord).check_flag);
}

TEST(Drafts, FieldTextShowsTheTypedTextElseTheValue) {
  Plan plan = sample_plan();
  Drafts d;
  const auto& inspect = step(plan, kInspect).call.args;
  EXPECT_EQ(d.field_text(kInspect, "region.x", inspect), "0");
  EXPECT_EQ(d.field_text(kInspect, "region.y", inspect), "0");
  EXPECT_EQ(d.field_text(kInspect, "region.width", inspect), "1");
  EXPECT_EQ(d.field_text(kInspect, "region.height", inspect), "1");
  EXPECT_EQ(d.field_text(kNames, "names", step(plan, kNames).call.args), "[\"Gain\"]");
  const json::Value stream{{"url", "rtsp://user:pw@example.com/live"}};
  EXPECT_EQ(d.field_text(kStream, "url", stream).find("pw"), std::string::npos);
  EXPECT_EQ(d.field_text(kStream, "missing", stream), "");
  ASSERT_EQ(d.edit(plan, kPhotos, "count", " 12 "), std::nullopt);
  EXPECT_EQ(d.field_text(kPhotos, "count", step(plan, kPhotos).call.args), " 12 ");
}

TEST(Drafts, FollowingAPlanKeepsOnlyWhatStillHolds) {
  Plan plan = sample_plan();
  Drafts d;
  ASSERT_EQ(d.edit(plan, kPhotos, "count", "oops"), std::nullopt);
  ASSERT_EQ(d.edit(plan, kInspect, "region.x", "0.25"), std::nullopt);
  d.secrets[{kStream, "password"}] = sys::SecretBuffer("pw");
  d.texts[{kRecord, "fps"}] = "7";
  d.edited.insert({kRecord, "fps"});
  const auto before = plan.steps();

  // The assistant proposes the inspection with another region, keeps the
  // stream as it was and drops the recording.
  Plan later = plan;
  (void)later.remove(kRecord);
  auto call = step(later, kInspect).call;
  call.args["region"] = json::Value{{"x", 0.5}, {"y", 0.0}, {"width", 0.5}, {"height", 1.0}};
  ASSERT_TRUE(later.propose(call, kInspect));
  d.follow_plan(before, later.steps());

  EXPECT_FALSE(d.texts.contains({kRecord, "fps"}));
  EXPECT_FALSE(d.edited.contains({kRecord, "fps"}));
  EXPECT_FALSE(d.texts.contains({kInspect, "region.x"}));
  EXPECT_EQ(d.changed.at({kInspect, "region.x"}), "Region");
  EXPECT_TRUE(d.edited.contains({kInspect, "region.x"}));
  EXPECT_EQ(d.current, std::nullopt);                              // named the changed step
  EXPECT_EQ(error_of(d, kPhotos, "count"), "Enter a whole number from 1 to 1000.");  // unchanged step
  EXPECT_TRUE(d.secrets.contains({kStream, "password"}));
}

TEST(Drafts, AnyChangeOfAStepWipesItsTypedSecrets) {
  Plan plan = sample_plan();
  Drafts d;
  d.secrets[{kStream, "password"}] = sys::SecretBuffer("pw");
  // The same value again changes nothing.
  ASSERT_EQ(d.edit(plan, kStream, "url", "rtsp://example.com/live"), std::nullopt);
  EXPECT_TRUE(d.secrets.contains({kStream, "password"}));
  // A refused edit still changes the arguments.
  ASSERT_EQ(d.edit(plan, kStream, "fps", "0"), std::nullopt);
  EXPECT_FALSE(d.secrets.contains({kStream, "password"}));
}

TEST(Secrets, TheSnapshotHoldsExactlyTheGoodSecrets) {
  Drafts d;
  EXPECT_EQ(d.snapshot()->secret(3, "password"), std::nullopt);
  d.secrets[{3, "password"}] = sys::SecretBuffer("old");
  d.secrets[{4, "secret"}] = sys::SecretBuffer("other");
  d.errors[{4, "secret"}] = "Enter a secret of at most 4,096 bytes.";
  auto taken = d.snapshot();
  EXPECT_EQ(taken->secret(3, "password"), "old");
  EXPECT_EQ(taken->secret(3, "Password"), std::nullopt);
  EXPECT_EQ(taken->secret(4, "password"), std::nullopt);
  EXPECT_EQ(taken->secret(4, "secret"), std::nullopt);  // refused until fixed
  // Later changes reach later snapshots only.
  d.secrets[{3, "password"}] = sys::SecretBuffer("new");
  d.clear();
  EXPECT_EQ(taken->secret(3, "password"), "old");
  EXPECT_EQ(d.snapshot()->size(), 0u);
}

}  // namespace
}  // namespace rudivedava::gui::features::assistant::drafts
