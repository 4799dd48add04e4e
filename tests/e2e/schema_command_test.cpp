// `schema` from the shell: the bare contract for people and pipes, the same
// document inside the envelope with --json, and a refused extra argument.

#include <gtest/gtest.h>

#include <string>

#include "executable.hpp"
#include "json/json.hpp"

namespace rudivedava {
namespace {

TEST_F(Executable, SchemaPrintsTheContractBareOrInsideTheEnvelope) {
  Outcome bare = run({"schema"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.err, "");
  // One compact line.
  ASSERT_TRUE(bare.out.ends_with("}\n"));
  EXPECT_EQ(bare.out.find('\n'), bare.out.size() - 1);
  EXPECT_TRUE(bare.out.starts_with(R"({"activity":{)")) << bare.out.substr(0, 40);
  json::Value document = json::parse(bare.out);
  EXPECT_EQ(document["program"], "rudivedava");

  Outcome wrapped = run({"schema", "--json"});
  ASSERT_EQ(wrapped.status, 0) << wrapped.err;
  EXPECT_TRUE(wrapped.out.starts_with(R"({"ok":true,"result":{"activity":)")) << wrapped.out.substr(0, 40);
  EXPECT_TRUE(wrapped.out.ends_with(",\"version\":1}\n"));
  json::Value result = json::parse(wrapped.out)["result"];
  // The same document but for the one time-dependent example.
  result["rpc"]["commands"][24].erase("first_at_ms");
  document["rpc"]["commands"][24].erase("first_at_ms");
  EXPECT_EQ(result, document);

  Outcome refused = run({"--json", "schema", "extra"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(json::parse(refused.out)["error"]["code"], "usage");
}

}  // namespace
}  // namespace rudivedava
