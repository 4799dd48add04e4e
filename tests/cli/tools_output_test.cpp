// What people read from `tools`, by the shape of each result, and the
// `tools` member of the automation contract, against stored copies.

#include <gtest/gtest.h>

#include "cli/golden.hpp"
#include "cli/tools/tools.hpp"

namespace rudivedava::cli::tools {
namespace {

rt::exec::Checked checked_step(std::string summary) {
  rt::exec::Checked step(1, rt::ToolCall{"set_camera_features", nullptr});
  step.summary = std::move(summary);
  return step;
}

rt::exec::StepResult step_result(std::string summary) { return rt::exec::StepResult{std::move(summary), {}, {}}; }

TEST(ToolsOutput, EachResultAsPeopleReadIt) {
  const ToolsCommand call{ToolsCommand::Call{}};
  const ToolsCommand apply{ToolsCommand::Apply{}};
  const json::Value other = json::parse(R"({"name":"get_overview","input_schema":{"type":"object"}})");
  std::string text;
  text += "== list\n" + human(ToolsCommand{ToolsCommand::List{}}, Answer{json::Value::array()});
  text += "== checked\n" +
          human(call, DryRun{{checked_step("Set ExposureTime to 5000 on sim:0"), checked_step("")}});
  text += "== checked, empty\n" + human(apply, DryRun{});
  text += "== summary\n" + human(call, StepDone{step_result("Saved 2 photos to /captures")});
  text += "== completed\n" +
          human(apply, rt::exec::Completed{{step_result("Started recording on sim:0"), step_result("")}});
  text += "== completed, empty\n" + human(apply, rt::exec::Completed{});
  text += "== describe\n" + human(ToolsCommand{ToolsCommand::Describe{}}, Answer{other});
  rdv_golden::expect_stored("tools_output.txt", text);
}

TEST(ToolsOutput, CheckedSummariesPrintWithoutCredentials) {
  const std::string text =
      human(ToolsCommand{ToolsCommand::Apply{}}, DryRun{{checked_step("Stream cam-1 to rtmp://ann:hunter2@example.net/live")}});
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find("example.net"), std::string::npos) << text;
}

// A read tool's value prints by its shape.
TEST(ToolsOutput, ReadValuesPrintByTheirShape) {
  const struct {
    const char* result;
    std::string printed;
  } cases[] = {
      {R"({"checked":[{"summary":"Set ExposureTime to 5000 on sim:0"},{"title":"no summary"}],"summary":"ignored"})",
       "1. Set ExposureTime to 5000 on sim:0\n2. \n"},
      {R"({"summary":"Saved 2 photos to /captures","results":[]})", "Saved 2 photos to /captures\n"},
      {R"({"checked":{"summary":"not a list"},"summary":"s"})", "s\n"},
      {R"({"checked":[3,{"summary":5}]})", "1. \n2. \n"},
      {R"({"summary":7,"completed":[null,{"summary":"Done."}]})", "Completed step.\nDone.\n"},
      {R"({"summary":null,"completed":"all"})", "{\n  \"completed\": \"all\",\n  \"summary\": null\n}\n"},
      {"[1]", "[\n  1\n]\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(human(ToolsCommand{ToolsCommand::Call{}}, Answer{json::parse(c.result)}), c.printed) << c.result;
}

TEST(ToolsOutput, ListIsTheHeaderAndOneLinePerTool) {
  const std::string text = human(ToolsCommand{ToolsCommand::List{}}, Answer{json::parse(R"({"anything":true})")});
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
}

TEST(ToolsContract, MemberIsFixedApartFromTheCatalogue) {
  const json::Value section = contract();
  ASSERT_EQ(section["catalog"].size(), 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(section["catalog"][i], rt::catalogue()[i].description_json());
  EXPECT_TRUE(section["images"]["directory_mode"].is_string());
  EXPECT_TRUE(section["images"]["max_files"].is_number_unsigned());
  json::Value fixed = section;
  fixed.erase("catalog");
  rdv_golden::expect_stored("tools_contract.json", json::dump_pretty(fixed) + "\n");
}

}  // namespace
}  // namespace rudivedava::cli::tools
