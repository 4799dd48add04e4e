// What people read from `tools`, by the shape of each result, and the
// `tools` member of the automation contract, against stored copies.

#include <gtest/gtest.h>

#include "cli/golden.hpp"
#include "cli/tools/tools.hpp"

namespace rudivedava::cli::tools {
namespace {

TEST(ToolsOutput, EachResultShapeAsPeopleReadIt) {
  const json::Value checked = json::parse(R"({"checked":[{"summary":"Set ExposureTime to 5000 on sim:0"},{"title":"no summary"}],
                                               "summary":"ignored while checked is a list","commands":[]})");
  const json::Value summary = json::parse(R"({"summary":"Saved 2 photos to /captures","results":[]})");
  const json::Value completed = json::parse(R"({"completed":[{"summary":"Started recording on sim:0"},{"results":[]}]})");
  const json::Value other = json::parse(R"({"name":"get_overview","input_schema":{"type":"object"}})");
  std::string text;
  text += "== list\n" + human(ToolsCommand{ToolsCommand::List{}}, json::Value::array());
  text += "== checked\n" + human(ToolsCommand{ToolsCommand::Call{}}, checked);
  text += "== checked, empty\n" +
          human(ToolsCommand{ToolsCommand::Apply{}}, json::parse(R"({"checked":[],"summary":"x"})"));
  text += "== summary\n" + human(ToolsCommand{ToolsCommand::Call{}}, summary);
  text += "== completed\n" + human(ToolsCommand{ToolsCommand::Apply{}}, completed);
  text += "== completed, empty\n" + human(ToolsCommand{ToolsCommand::Apply{}}, json::parse(R"({"completed":[]})"));
  text += "== describe\n" + human(ToolsCommand{ToolsCommand::Describe{}}, other);
  rdv_golden::expect_stored("tools_output.txt", text);
}

TEST(ToolsOutput, MembersOfAnotherTypePrintAsAbsent) {
  const struct {
    const char* result;
    std::string printed;
  } cases[] = {
      {R"({"checked":{"summary":"not a list"},"summary":"s"})", "s\n"},
      {R"({"checked":[3,{"summary":5}]})", "1. \n2. \n"},
      {R"({"summary":7,"completed":[null,{"summary":"Done."}]})", "Completed step.\nDone.\n"},
      {R"({"summary":null,"completed":"all"})", "{\n  \"completed\": \"all\",\n  \"summary\": null\n}\n"},
      {"[1]", "[\n  1\n]\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(human(ToolsCommand{ToolsCommand::Apply{}}, json::parse(c.result)), c.printed) << c.result;
}

TEST(ToolsOutput, ListIsTheHeaderAndOneLinePerTool) {
  const std::string text = human(ToolsCommand{ToolsCommand::List{}}, json::parse(R"({"anything":true})"));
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
