// A task's scope: the record's checks, its JSON, and binding it to the live
// session's cameras, saved destinations and open dataset.

#include "assistant/run/scope.hpp"

#include <gtest/gtest.h>

#include "fixtures/tool_context.hpp"

namespace rudivedava::assistant::run {
namespace {

using rdv_fixtures::camera_info;
using rdv_fixtures::ContextBuilder;
using rdv_fixtures::SnapshotBuilder;

std::string refusal(const Result<std::monostate>& r) { return r ? std::string("valid") : std::string(r.error().what()); }
std::string refusal(const Result<RunScope>& r) { return r ? std::string("bound") : std::string(r.error().what()); }

RunScope cameras(std::vector<std::string> list) {
  RunScope s;
  s.cameras = std::move(list);
  return s;
}

TEST(RunScope, ValidationTakesTheFirstProblemInOrder) {
  auto nine = cameras({"a", "b", "c", "d", "e", "f", "g", "h", "h"});
  auto eight = cameras({"a", "b", "c", "d", "e", "f", "g", "h"});
  auto data_only = RunScope{};
  data_only.dataset = "slot-1";
  data_only.allow_data = true;
  auto no_consent = data_only;
  no_consent.allow_data = false;
  auto blank_dataset = data_only;
  blank_dataset.dataset = " \u3000";
  auto blank_destination = cameras({"sim:0"});
  blank_destination.destinations = {"nas", "\t"};
  auto repeated_destination = cameras({"sim:0"});
  repeated_destination.destinations = {"nas", "nas"};
  auto cameras_no_consent = cameras({"sim:0"});
  cameras_no_consent.allow_data = false;

  const struct {
    const char* name;
    RunScope scope;
    const char* expected;
  } cases[] = {
      {"eight distinct", eight, "valid"},
      {"nine, with a repeat", nine, "Choose up to eight cameras for this task."},
      {"same text twice", cameras({"sim:0", "sim:0"}), "Choose each camera only once."},
      {"case differs", cameras({"sim:0", "SIM:0"}), "valid"},
      {"empty camera", cameras({""}), "Choose each camera only once."},
      {"spaces only", cameras({"   "}), "Choose each camera only once."},
      {"blank destination", blank_destination, "Choose saved destinations by name."},
      {"repeated destination", repeated_destination, "valid"},
      {"nothing", RunScope{}, "Choose a camera or open capture catalog for this task."},
      {"blank dataset", blank_dataset, "Choose the current open dataset."},
      {"dataset without consent", no_consent,
       "Allow capture catalog rows, tags and annotations to reach the AI provider before starting a data task."},
      {"data only", data_only, "valid"},
      {"cameras without consent", cameras_no_consent, "valid"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.scope.validate()), c.expected) << c.name;
}

TEST(RunScope, JsonHasAllEightKeysInSortedOrder) {
  auto scope = cameras({"sim:0"});
  EXPECT_EQ(json::dump(scope.to_json()),
            R"({"allow_data":false,"allow_images":false,"allow_recordings":false,"allow_schedules":false,)"
            R"("cameras":["sim:0"],"dataset":null,"destinations":[],"effects_may_outlive_run":false})");
  scope.dataset = "slot-1";
  EXPECT_EQ(scope.to_json()["dataset"], "slot-1");
}

tools::context::Context live() {
  return ContextBuilder{}
      .snapshot(SnapshotBuilder{}.camera(camera_info("sim:0", types::Transport::of("simulator"), "Bench")).camera("sim:1").dataset("slot-1"))
      .destination("nas", "/mnt/nas")
      .destination("Ärchiv", "/mnt/a")
      .build();
}

TEST(BindScope, ResolvesCamerasAndDestinationsToTheirSessionSpelling) {
  auto scope = cameras({"Bench", "sim:1"});
  scope.destinations = {"NAS", "nas"};
  auto bound = bind_scope(scope, live());
  ASSERT_TRUE(bound) << refusal(bound);
  EXPECT_EQ(bound->cameras, (std::vector<std::string>{"sim:0", "sim:1"}));
  EXPECT_EQ(bound->destinations, (std::vector<std::string>{"nas", "nas"}));
  EXPECT_EQ(scope.cameras[0], "Bench");  // the input stays as the person gave it
}

TEST(BindScope, RefusesWhatTheSessionCannotBackWithNoPartialResult) {
  auto two_for_one = cameras({"sim:0", "SIM:0"});
  auto unknown = cameras({"sim:9"});
  auto folded_non_ascii = cameras({"sim:0"});
  folded_non_ascii.destinations = {"äRCHIV"};
  auto padded = cameras({"sim:0"});
  padded.destinations = {" nas"};
  auto secret_name = cameras({"sim:0"});
  secret_name.destinations = {"rtsp://user:hunter2@host/x"};
  auto data = cameras({"sim:0"});
  data.dataset = "slot-0";
  data.allow_data = true;

  const struct {
    const char* name;
    RunScope scope;
    std::string expected;
  } cases[] = {
      {"two texts for one camera", two_for_one, "Choose each camera only once."},
      {"unknown camera", unknown, "Choose a camera from the list, or type its address in this field."},
      {"non-ASCII letters must match exactly", folded_non_ascii, "äRCHIV is not an available destination."},
      {"no trimming", padded, " nas is not an available destination."},
      {"redacted name", secret_name, "rtsp://<redacted>@host/x is not an available destination."},
      {"dataset replaced", data, "The approved dataset was closed or replaced. Choose the current open dataset before starting."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(bind_scope(c.scope, live())), c.expected) << c.name;

  auto no_saved = ContextBuilder{}.snapshot(SnapshotBuilder{}.camera("sim:0")).build();
  auto named = cameras({"sim:0"});
  named.destinations = {"nas"};
  EXPECT_EQ(refusal(bind_scope(named, no_saved)), "nas is not an available destination.");

  data.dataset = "slot-1";
  auto closed = ContextBuilder{}.snapshot(SnapshotBuilder{}.camera("sim:0")).build();
  EXPECT_EQ(refusal(bind_scope(data, closed)),
            "The approved dataset was closed or replaced. Choose the current open dataset before starting.");
  EXPECT_TRUE(bind_scope(data, live()));
}

TEST(ApplyScope, ReplacesTheContextsDatasetAndConsent) {
  auto context = ContextBuilder{}.task_scope("old", true).build();
  apply_scope(context, cameras({"sim:0"}));
  EXPECT_EQ(context.approved_dataset, std::nullopt);
  EXPECT_FALSE(context.data_permission);
  RunScope data;
  data.dataset = "slot-1";
  data.allow_data = true;
  apply_scope(context, data);
  EXPECT_EQ(context.approved_dataset, "slot-1");
  EXPECT_TRUE(context.data_permission);
}

}  // namespace
}  // namespace rudivedava::assistant::run
