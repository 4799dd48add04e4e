#include "cli/contract.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "cli/invocation.hpp"

namespace rudivedava::cli::contract {
namespace {

Arg make(std::string id, std::string long_flag, std::string value_name, std::string help) {
  Arg a;
  a.id = std::move(id);
  a.long_flag = std::move(long_flag);
  a.value_name = std::move(value_name);
  a.help = std::move(help);
  return a;
}

// A small tree with one of each kind of argument.
CommandDef fixture() {
  CommandDef root;
  root.name = "prog";
  root.version = "1.0";
  Arg json = make("json", "json", "", "Emit JSON");
  json.global = true;
  root.args.push_back(json);
  Arg kind = make("kind", "kind", "KIND", "Who calls");
  kind.default_value = std::string("hum\xff" "an");
  kind.values = {{"human", "A person", {"person"}, false}, {"ghost", "", {}, true}, {"agent", "", {}, false}};
  kind.global = true;
  root.args.push_back(kind);
  CommandDef sub;
  sub.name = "capture";
  Arg output = make("output", "output", "OUTPUT", "Where files go");
  output.short_flag = 'o';
  output.required = true;
  sub.args.push_back(output);
  Arg tag = make("tag", "tag", "TAG", "");
  tag.multiple = true;
  sub.args.push_back(tag);
  Arg file = make("file", "", "", "");
  file.positional = true;
  sub.args.push_back(file);
  root.commands.push_back(sub);
  return root;
}

TEST(ContractArguments, DescribesEachArgumentOfTheBuiltDefinition) {
  const CommandDef root = fixture();
  const auto top = describe_arguments({&root});
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(json::dump(top[0]),
            R"({"action":"SetTrue","choices":["true","false"],"default":[],"description":"Emit JSON","global":true,)"
            R"("long":"json","name":"json","required":false,"short":null})");
  // Hidden values and aliases stay out; an invalid byte of a default becomes U+FFFD.
  EXPECT_EQ(json::dump(top[1]),
            "{\"action\":\"Set\",\"choices\":[\"human\",\"agent\"],\"default\":[\"hum\xEF\xBF\xBD" "an\"],"
            "\"description\":\"Who calls\",\"global\":true,\"long\":\"kind\",\"name\":\"kind\",\"required\":false,"
            "\"short\":null}");
  EXPECT_EQ(json::dump(top[2]),
            R"({"action":"Help","choices":null,"default":[],"description":"Print help","global":false,)"
            R"("long":"help","name":"help","required":false,"short":"h"})");
  EXPECT_EQ(top[3]["action"], "Version");
  EXPECT_EQ(top[3]["short"], "V");

  const auto sub = describe_arguments({&root, &root.commands[0]});
  std::vector<std::string> names;
  for (const auto& a : sub) names.push_back(a["name"].get<std::string>());
  // Own arguments, the help option, then the globals from above; no version below the root.
  EXPECT_EQ(names, (std::vector<std::string>{"output", "tag", "file", "help", "json", "kind"}));
  EXPECT_EQ(json::dump(sub[0]),
            R"({"action":"Set","choices":null,"default":[],"description":"Where files go","global":false,)"
            R"("long":"output","name":"output","required":true,"short":"o"})");
  EXPECT_EQ(sub[1]["action"], "Append");
  EXPECT_TRUE(sub[1]["description"].is_null());
  EXPECT_TRUE(sub[2]["long"].is_null() && sub[2]["short"].is_null());
  EXPECT_EQ(sub[2]["action"], "Set");
}

TEST(ContractArguments, VisibleValuesKeepDeclaredOrderAndDropHiddenOnes) {
  std::vector<PossibleValue> values = {{"b", "", {}, false}, {"a", "", {"x"}, false}, {"h", "", {}, true}};
  EXPECT_EQ(visible_values(values), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(visible_values({{"h", "", {}, true}}).empty());
}

TEST(ContractArguments, EveryCommandOfTheProgramDescribesItsHelpOption) {
  const CommandDef root = Cli::definition();
  std::size_t commands = 0;
  std::function<void(std::vector<const CommandDef*>)> walk = [&](std::vector<const CommandDef*> chain) {
    ++commands;
    const auto args = describe_arguments(chain);
    std::size_t helps = 0;
    for (const auto& a : args) {
      EXPECT_EQ(a.size(), 9u);
      helps += a["name"] == "help";
    }
    EXPECT_EQ(helps, 1u) << chain.back()->name;
    for (const auto& sub : chain.back()->commands) {
      auto next = chain;
      next.push_back(&sub);
      walk(next);
    }
  };
  walk({&root});
  EXPECT_GT(commands, 51u);
  const auto top = describe_arguments({&root});
  auto kind = std::find_if(top.begin(), top.end(), [](const json::Value& a) { return a["name"] == "actor_kind"; });
  ASSERT_NE(kind, top.end());
  EXPECT_EQ((*kind)["choices"], json::Value::array({"human", "agent"}));
  EXPECT_EQ((*kind)["default"], json::Value::array({"human"}));
}

}  // namespace
}  // namespace rudivedava::cli::contract
