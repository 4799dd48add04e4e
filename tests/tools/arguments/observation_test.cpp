// The argument records of the observation, setup, live-view and dataset
// query tools as their readers fill them, and the refusals that name the
// tool that read them.

#include <gtest/gtest.h>

#include "tools/arguments/observation.hpp"
#include "tools/exec/plan.hpp"

namespace rudivedava::tools::arguments {
namespace {

// The lookup result is dereferenced unchecked, so a test must pass the name of a tool that exists.
const ToolEntry& tool(std::string_view name) { return *entry(name); }
json::Value args(std::string_view text) { return json::parse(text); }

// The fields and messages of a refusal, "field: message" each.
std::vector<std::string> refusal(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  // An issue about the call as a whole has no field and shows as "-".
  for (const auto& i : issues) out.push_back(i.field.value_or("-") + ": " + i.message);
  return out;
}

TEST(ObservationArguments, ReadTheirRecords) {
  EXPECT_TRUE(parse_no_args(tool("get_overview"), nullptr));
  // The records are compared whole, so a value read into the wrong member fails here even if the
  // call was accepted.
  EXPECT_EQ(*parse_list_cameras_args(tool("list_cameras"), args(R"({"discover":true,"include_simulated":false})")),
            (ListCamerasArgs{true, false}));
  EXPECT_EQ(*parse_list_jobs_args(tool("list_jobs"), args(R"({"camera":null})")), ListJobsArgs{});
  // An empty list and null are different answers: [] is read as a list with no names, while null
  // in the next case leaves the member unset.
  EXPECT_EQ(*parse_features_args(tool("get_camera_features"), args(R"({"camera":"sim:0","search":null,"names":[]})")),
            (FeaturesArgs{"sim:0", std::nullopt, std::vector<std::string>{}}));
  EXPECT_EQ(*parse_features_args(tool("get_camera_features"), args(R"({"camera":"sim:0","search":"Gain","names":null})")),
            (FeaturesArgs{"sim:0", "Gain", std::nullopt}));
  // 3.0 is read as the whole number 3. The negative dimension and the region reaching outside 0 to
  // 1 are read as they stand, because reading judges types and not ranges.
  EXPECT_EQ(*parse_inspect_args(tool("inspect_frame"),
                                args(R"({"camera":"c","fresh":3.0,"max_dimension":-1,"region":{"x":0.5,"y":-1,"width":2,"height":0.1},)"
                                     R"("include_image":null})")),
            (InspectArgs{"c", 3, -1, RegionArg{0.5, -1, 2, 0.1}, std::nullopt}));
  // Waiting for frames without a frame count is accepted here too; how the keys depend on each
  // other is not the reader's concern.
  EXPECT_EQ(*parse_wait_args(tool("wait_for"), args(R"({"camera":null,"until":"frames","timeout":"30s","frames":null,"job_id":null})")),
            (WaitArgs{std::nullopt, WaitCondition::frames, "30s", std::nullopt, std::nullopt}));
  EXPECT_EQ(*parse_list_setups_args(args(R"({"camera":null})")), ListArgs{});
  EXPECT_EQ(*parse_setup_args(tool("preview_camera_setup"), args(R"({"camera":"sim:0","name":"Bench","allow_other_model":false})")),
            (SetupArgs{"sim:0", "Bench", false}));
  // The timeout stays text: "2m" and even "0s" come through unparsed.
  EXPECT_EQ(*parse_query_args(args(R"({"sql":"SELECT 1","limit":20.0,"timeout":"2m"})")), (QueryArgs{"SELECT 1", 20, "2m"}));
  EXPECT_EQ(*parse_query_args(args(R"({"sql":"SELECT 1","limit":0,"timeout":"0s"})")), (QueryArgs{"SELECT 1", 0, "0s"}));
}

TEST(ObservationArguments, RefuseWithTheReadingToolsName) {
  // Null arguments pass only for a tool without arguments.
  EXPECT_FALSE(parse_list_jobs_args(tool("list_jobs"), nullptr));
  // A key that may be null must still be present, so an empty object is refused.
  EXPECT_FALSE(parse_list_jobs_args(tool("list_jobs"), args("{}")));
  EXPECT_FALSE(parse_list_setups_args(args("{}")));
  // The number is 2^63, one more than a signed 64-bit integer can hold. It is whole, so it passes
  // the schema check and fails only when it is stored.
  const auto fresh = parse_inspect_args(
      tool("inspect_frame"),
      args(R"({"camera":"c","fresh":9223372036854775808,"max_dimension":null,"region":null,"include_image":null})"));
  ASSERT_FALSE(fresh);
  EXPECT_EQ(refusal(fresh.error()),
            std::vector<std::string>{"fresh: The arguments do not match the inspect_frame schema: invalid value: integer "
                                     "`9223372036854775808`, expected i64."});
  // 4294967296 is 2^32, one past the largest unsigned 32-bit value, and -1 is just below the
  // smallest.
  for (const char* limit : {"4294967296", "-1"}) {
    const auto read = parse_query_args(args(std::string(R"({"sql":"SELECT 1","timeout":"5s","limit":)") + limit + "}"));
    ASSERT_FALSE(read) << limit;
    ASSERT_EQ(read.error().size(), 1u);
    EXPECT_EQ(read.error()[0].field, "limit");
    EXPECT_NE(read.error()[0].message.find("query_dataset schema"), std::string::npos) << read.error()[0].message;
  }
  const auto missing_timeout = parse_query_args(args(R"({"sql":"SELECT 1","limit":null})"));
  ASSERT_FALSE(missing_timeout);
  // A null limit is allowed, which leaves the absent timeout as the first error.
  EXPECT_EQ(missing_timeout.error()[0].field, "timeout");
  // The same null is refused under each tool's own name.
  for (const char* name : {"preview_camera_setup", "apply_camera_setup"}) {
    const auto read = parse_setup_args(tool(name), nullptr);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error()[0].message.find(name), std::string::npos) << read.error()[0].message;
  }
  EXPECT_FALSE(parse_setup_args(tool("preview_camera_setup"), args(R"({"camera":"c","name":"n","allow_other_model":null})")));
}

TEST(CameraArguments, AddRefusalsToTheCheckedCall) {
  // The blanks and capitals survive, so the reader hands on the camera text untouched.
  exec::Checked good(1, {"start_live_view", args(R"({"camera":"  SIM:0 "})")});
  EXPECT_EQ(parse_camera_args(good, tool("start_live_view")), CameraArgs{"  SIM:0 "});
  EXPECT_TRUE(good.issues.empty());
  exec::Checked bad(2, {"stop_live_view", nullptr});
  EXPECT_FALSE(parse_camera_args(bad, tool("stop_live_view")));
  // This reader adds its refusal to the checked call's own issues instead of returning it.
  ASSERT_EQ(bad.issues.size(), 1u);
  EXPECT_NE(bad.issues[0].message.find("stop_live_view"), std::string::npos) << bad.issues[0].message;
}

}  // namespace
}  // namespace rudivedava::tools::arguments
