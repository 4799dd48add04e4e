#include "cli/routines.hpp"

#include <gtest/gtest.h>

#include "cli/report.hpp"
#include "dataset/command.hpp"

namespace rudivedava::cli {
namespace {

TEST(HumanCells, QueryCellsAndColumns) {
  json::Value row = json::parse(R"(["a\tb\nc\nd",null,1.5,{"k":[1,true]},"plain",7])");
  EXPECT_EQ(human::row_cells(&row), (std::vector<std::string>{"a b c d", "", "1.5", R"({"k":[1,true]})", "plain", "7"}));
  EXPECT_TRUE(human::row_cells(nullptr).empty());
  json::Value columns = json::parse(R"([{"name":"id","type":"BIGINT"},{"type":"x"},"loose",{"name":"when\tdone"}])");
  EXPECT_EQ(human::column_names(&columns), (std::vector<std::string>{"id", "", "", "when done"}));
  EXPECT_TRUE(human::column_names(nullptr).empty());
}

TEST(MemoryWriteData, ReadsPairsOfHexDigits) {
  EXPECT_EQ(parse_hex_data("0aFF"), (std::vector<std::uint8_t>{0x0a, 0xff}));
  EXPECT_EQ(parse_hex_data("0a0B"), (std::vector<std::uint8_t>{0x0a, 0x0b}));
  struct Case {
    std::string data;
    std::string message;
  };
  const Case cases[] = {
      {"", "hex data needs an even number of ASCII digits"},
      {"abc", "hex data needs an even number of ASCII digits"},
      {"\xc3\xa9", "hex data needs an even number of ASCII digits"},
      {"+f00", "invalid digit found in string"},
      {"-100", "invalid digit found in string"},
      {"0a g", "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    try {
      parse_hex_data(c.data);
      ADD_FAILURE() << c.data;
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), c.message) << c.data;
      EXPECT_EQ(error_code(e).status, 2) << c.data;
    }
  }
}

TEST(StorageStatus, WorkspacesAsJson) {
  EXPECT_EQ(json::dump(workspaces_json({})), "[]");
  std::vector<Workspace> list = {{"t1", "/state/tasks/t1", 4096, true, std::nullopt},
                                 {"t2", "/state/tasks/t2", 0, false, "This workspace is still owned by a running session."}};
  EXPECT_EQ(json::dump(workspaces_json(list)),
            R"([{"error":null,"id":"t1","path":"/state/tasks/t1","removable":true,"reserved_bytes":4096},)"
            R"({"error":"This workspace is still owned by a running session.","id":"t2","path":"/state/tasks/t2",)"
            R"("removable":false,"reserved_bytes":0}])");
  list[0].path = std::string("/state/tasks/\xff");
  try {
    workspaces_json(list);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "path contains invalid UTF-8 characters");
  }
}

TEST(SessionVariable, MustBeUtf8) {
  EXPECT_FALSE(session_from_env(std::nullopt));
  EXPECT_EQ(session_from_env(std::string("bench")), "bench");
  try {
    session_from_env(std::string("b\xff"));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "RUDIVEDAVA_SESSION must be valid UTF-8");
    EXPECT_EQ(error_code(e), (ErrorCodeWord{"operation_failed", 1}));
  }
}

TEST(DatasetUsage, BecomesAnInputErrorOfItsOutermostText) {
  Error wrapped = dataset::usage("dataset query limit must be 1..10000").context("dataset query failed");
  Error converted = usage_as_input(wrapped);
  EXPECT_EQ(converted.text(), "dataset query failed");
  EXPECT_TRUE(converted.has(invalid_input_code));
  EXPECT_EQ(error_code(converted).status, 2);
  EXPECT_EQ(usage_as_input(dataset::usage("bad")).text(), "bad");

  Error other = Error("disk full").context("dataset export failed");
  EXPECT_EQ(usage_as_input(other).text(), other.text());
  EXPECT_FALSE(usage_as_input(other).has(invalid_input_code));
}

}  // namespace
}  // namespace rudivedava::cli
