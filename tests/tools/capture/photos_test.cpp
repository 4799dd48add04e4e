// The photo check with the steps every capture check shares (camera, tags,
// count, format, duration), the output target and the file preview.

#include <gtest/gtest.h>

#include "fixtures/tool_checks.hpp"
#include "fixtures/tool_context.hpp"

namespace rudivedava::tools::capture {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::check_step;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::fact;
using rdv_fixtures::issue_texts;
using rdv_fixtures::ops;
using rdv_fixtures::SnapshotBuilder;
using rdv_fixtures::tool_call;

// Gives each argument as null, so a test names only what it changes. Any extra text goes in after
// the last member and therefore has to begin with a comma.
std::string photos(std::string_view camera, std::string_view rest = "") {
  std::string args =
      fmt::format(R"({{"camera":"{}","count":null,"format":null,"file_name":null,"destination":null,"tags":null{}}})",
                  camera, rest);
  return args;
}

// capture_photos with some arguments replaced.
ToolCall photo_call(std::string_view camera, const rdv_fixtures::Args& with = {}) {
  // Starts from the call with all nulls and then replaces the named arguments, so that anything
  // not listed takes its default.
  ToolCall call = tool_call("capture_photos", photos(camera));
  return rdv_fixtures::with_args(std::move(call), with);
}

// Calls the shared helpers directly on a hand-made Checked, so each result and its issues can be
// seen without the rest of a photo check.
TEST(SharedSteps, ReadTagsCountsFormatsAndDurations) {
  exec::Checked checked(1, {"capture_photos", json::Value::object()});
  // A repeated key is reported, but the map is still built and the later value wins: a becomes 2.
  const auto map = check_tags(checked, std::vector<Tag>{{"a", "1"}, {"a", "2"}});
  EXPECT_EQ(map, (rudivedava::context::Context{{"a", "2"}}));
  EXPECT_EQ(issue_texts(checked), std::vector<std::string>{"tags: Use each tag key only once."});
  exec::Checked many(1, {"capture_photos", json::Value::object()});
  std::vector<Tag> seventeen;
  // Seventeen different keys are one over the limit. The issue is recorded, yet no tag is dropped
  // from the result.
  for (int i = 0; i < 17; ++i) seventeen.push_back({fmt::format("k{}", i), "v"});
  EXPECT_EQ(check_tags(many, seventeen).size(), 17u);
  EXPECT_EQ(issue_texts(many), std::vector<std::string>{"tags: Context accepts at most 16 entries."});
  EXPECT_TRUE(check_tags(many, std::nullopt).empty());

  exec::Checked counts(1, {"capture_photos", json::Value::object()});
  // Out-of-range counts are reported and pulled to the nearest bound, so the check can go on with
  // a usable number: 0 becomes 1 and 5000 becomes 1000. Exactly 1000 passes, which is why four
  // calls leave three issues.
  EXPECT_EQ(photo_count(counts, 0, 1000), 1u);
  EXPECT_EQ(photo_count(counts, 5000, 1000), 1000u);
  EXPECT_EQ(photo_count(counts, 1000, 1000), 1000u);
  EXPECT_EQ(photo_count(counts, 100'001, 100'000), 100'000u);
  EXPECT_EQ(issue_texts(counts),
            (std::vector<std::string>{"count: Enter a whole number of photos from 1 to 1,000.",
                                      "count: Enter a whole number of photos from 1 to 1,000.",
                                      "count: Enter a whole number of photos from 1 to 100,000."}));

  exec::Checked formats(1, {"capture_photos", json::Value::object()});
  // The first argument decides whether jpeg is accepted; png passes even when it is false.
  check_format(true, formats, "jpeg");
  check_format(false, formats, "png");
  EXPECT_TRUE(formats.issues.empty());
  check_format(false, formats, "jpeg");
  EXPECT_EQ(formats.issues.at(0).code, IssueCode::unsupported);

  exec::Checked durations(1, {"start_recording", json::Value::object()});
  // The text is read into milliseconds and the argument is rewritten in standard form, so "90 s"
  // gives 90,000 and "1m30s". The last argument is the minimum, which 500ms misses, leaving no
  // value and one issue.
  EXPECT_EQ(duration_argument(durations, "duration", "90 s", 1000), 90'000u);
  EXPECT_EQ(durations.call.args["duration"], "1m30s");
  EXPECT_FALSE(duration_argument(durations, "duration", "500ms", 1000));
  EXPECT_EQ(issue_texts(durations), std::vector<std::string>{"duration: Choose a duration of at least 1s."});
}

// All optional arguments are null, so the expected count, format, file name and folder are the
// check's own defaults, written back into the call.
TEST(PhotoCheck, PlansOneCaptureWithItsDefaults) {
  const auto ctx = ContextBuilder().snapshot(SnapshotBuilder().camera("cam-1")).use(0, 0, 0, std::nullopt).build();
  exec::PlanState state(ctx, exec::Audience::person);
  const auto checked = check_step(ctx, state, photo_call("cam-1"));
  EXPECT_TRUE(checked.issues.empty()) << ::testing::PrintToString(issue_texts(checked));
  EXPECT_EQ(checked.summary, "Capture 1 PNG photos from cam-1.");
  EXPECT_EQ(checked.call.args["count"], 1);
  EXPECT_EQ(checked.call.args["format"], "png");
  EXPECT_EQ(checked.call.args["file_name"], "{camera}-{datetime}-{seq}.png");
  EXPECT_EQ(fact(checked, "Folder"), "/captures");
  // The preview fills in the name pattern for the first photo, whereas the command below keeps the
  // placeholders, since the time and number are settled for each file at capture.
  EXPECT_EQ(fact(checked, "File"), "/captures/Simulator-20261228-060000-0001.png");
  ASSERT_EQ(checked.commands.size(), 1u);
  const json::Value op = ops(checked)[0];
  EXPECT_EQ(op["camera"], "cam-1");
  EXPECT_EQ(op["command"]["op"], "capture");
  EXPECT_EQ(op["command"]["output"], "/captures/{camera}-{datetime}-{seq}.png");
  EXPECT_EQ(op["command"]["count"], 1);
  EXPECT_EQ(op["command"]["timeout_ms"], 10000);
  EXPECT_EQ(op["command"]["on_exists"], "number");
  // The plan keeps a running total of files across its steps; a single photo adds one.
  EXPECT_EQ(state.planned_files, 1u);
}

// One plan state serves all the checks here, so what an earlier call planned, such as a
// connection, is visible to the later ones.
TEST(PhotoCheck, ReportsEachProblemAndKeepsChecking) {
  const auto ctx = ContextBuilder()
                       .snapshot(SnapshotBuilder().camera("cam-1").device(
                           camera_info("scanner:sane:test:0", types::Transport::of("scanner"), "Feeder")))
                       .build();
  exec::PlanState state(ctx, exec::Audience::person);
  // The count is cut to 1,000 after the issue is recorded, and the summary shows the reduced
  // number, not the 1,200 asked for.
  const auto many = check_step(ctx, state, photo_call("cam-1", {{"count", 1200}}));
  EXPECT_EQ(issue_texts(many).at(0), "count: Enter a whole number of photos from 1 to 1,000.");
  EXPECT_EQ(many.summary, "Capture 1,000 PNG photos from cam-1.");

  // A file name may not carry a folder. With no usable output, the step has no commands and its
  // summary falls back to the title.
  const auto folder = check_step(ctx, state, photo_call("cam-1", {{"file_name", "day/shot.png"}}));
  EXPECT_EQ(
      issue_texts(folder),
      std::vector<std::string>{"file_name: Enter a file name. Choose a folder destination to save somewhere else."});
  EXPECT_TRUE(folder.commands.empty());
  EXPECT_EQ(folder.summary, folder.title);

  // Two issues, one for the blank camera and one for the count of 0, show that a failed camera
  // does not end the check.
  const auto unknown = check_step(ctx, state, photo_call(" ", {{"count", 0}}));
  EXPECT_EQ(unknown.issues.size(), 2u);
  EXPECT_EQ(unknown.summary, unknown.title);

  // A discovered scanner is connected first and waits longer per page.
  const auto scan = check_step(ctx, state, photo_call("scanner:sane:test:0", {{"count", 3}}));
  EXPECT_EQ(issue_texts(scan), std::vector<std::string>{"count: Scans 3 pages from the feeder."});
  const json::Value planned = ops(scan);
  ASSERT_EQ(planned.size(), 2u);
  EXPECT_EQ(planned[0], json::parse(R"({"op":"connect","selector":"scanner:sane:test:0"})"));
  EXPECT_EQ(planned[1]["command"]["timeout_ms"], 60000);
  // Connected once per plan.
  const auto again = check_step(ctx, state, photo_call("scanner:sane:test:0"));
  EXPECT_EQ(again.commands.size(), 1u);
}

TEST(OutputTarget, ChoosesASavedDestinationOrTheCaptureFolder) {
  auto builder = ContextBuilder().destination("lab", "~/lab", 5'000'000'000);
  builder.destination("offsite", "host:/x");
  auto ctx = builder.build();
  // Problems and kinds are set after the build, directly on the context. The problem text has no
  // capital or full stop, and the check turns it into a sentence.
  ctx.destinations[0].problem = "the drive is not mounted";
  ctx.destinations[1].kind = "sftp";
  ctx.destinations[1].problem = "unreachable";
  exec::PlanState state(ctx, exec::Audience::person);

  exec::Checked lab(1, {"capture_photos", json::Value::object()});
  // The saved name is matched without regard to case, and the call is rewritten to "lab". A
  // destination with a problem is still returned, together with its free space, so that the rest
  // of the check can use it.
  const auto found = check_output_target(ctx, state, lab, "a.png", std::string("LAB"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->destination, "lab");
  EXPECT_EQ(found->free_bytes, 5'000'000'000u);
  EXPECT_EQ(lab.call.args["destination"], "lab");
  EXPECT_EQ(issue_texts(lab), std::vector<std::string>{"destination: The drive is not mounted."});
  EXPECT_EQ(fact(lab, "Destination"), "~/lab");

  exec::Checked other(2, {"capture_photos", json::Value::object()});
  // An unsupported kind takes precedence: the "unreachable" problem is not reported alongside it.
  // The target is still returned.
  EXPECT_TRUE(check_output_target(ctx, state, other, "a.png", std::string("offsite")));
  EXPECT_EQ(
      issue_texts(other),
      std::vector<std::string>{
          "destination: Choose a destination supported by this build; sftp destinations are not available in it."});

  // An unknown name gives no target at all, unlike a known destination that has a problem.
  exec::Checked missing(3, {"capture_photos", json::Value::object()});
  EXPECT_FALSE(check_output_target(ctx, state, missing, "a.png", std::string("elsewhere")));
  EXPECT_EQ(missing.issues.at(0).code, IssueCode::unavailable);

  // With no destination named, the capture folder is used and has to be absolute. The second path
  // begins at the root but is refused too, because it contains a parent step.
  for (const char* folder : {"captures", "/data/../captures"}) {
    auto relative = ContextBuilder().capture_folder(folder).build();
    exec::Checked bad(4, {"capture_photos", json::Value::object()});
    EXPECT_FALSE(
        check_output_target(relative, exec::PlanState(relative, exec::Audience::person), bad, "a.png", std::nullopt));
    EXPECT_EQ(issue_texts(bad), std::vector<std::string>{"destination: Choose an absolute capture folder in Settings."})
        << folder;
  }
}

TEST(FilePreview, ShowsTheFirstNameInTheFolder) {
  const auto ctx =
      ContextBuilder()
          .snapshot(SnapshotBuilder().camera(camera_info("cam-1", types::Transport::of("simulator"), "Cam", "S1")))
          .build();
  exec::Checked checked(1, {"capture_photos", json::Value::object()});
  // The folder is placed under the home directory because the preview shortens that part to "~".
  // The closing slash checks that joining the file name does not double it.
  checked.folder = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/root") + "/Captures/";
  file_preview(ctx, checked, "cam-1", "{camera}-{seq}.png");
  // A camera missing from the snapshot does not stop the preview; the word "camera" stands in for
  // its name. Each call adds one fact, so the two results are read back in call order.
  file_preview(ctx, checked, "gone", "{camera}-{seq}.png");
  EXPECT_EQ(checked.facts.at(0).second, "~/Captures/Cam-S1-0001.png");
  EXPECT_EQ(checked.facts.at(1).second, "~/Captures/camera-0001.png");
}

}  // namespace
}  // namespace rudivedava::tools::capture
