// The dataset section of the automation contract.

#include <gtest/gtest.h>

#include "dataset/contract.hpp"

using namespace rudivedava;

TEST(DatasetContract, SectionIsFixedAndKeySorted) {
  const json::Value section = dataset::schema_contract();
  std::vector<std::string> keys;
  for (const auto& [key, value] : section.items()) keys.push_back(key);
  // The list is compared in order, so a new section must be added here at its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{"checked_commands", "default_formats", "exit_codes", "export",
                                            "export_media", "file", "formats", "identity", "limits", "model_query",
                                            "query", "schema_version", "tables", "time_base"}));
  // A second call must give an equal document, so nothing in it may depend on time or on an
  // earlier call.
  EXPECT_EQ(section, dataset::schema_contract());
  // The model query copies the four tables a dataset has.
  EXPECT_TRUE(section["model_query"].get<std::string>().starts_with(
      "dataset_model_query_if copies all four standard base tables into a bounded private in-memory engine, "));
  // 8 GiB, that is 8 x 1024 x 1024 x 1024 bytes.
  EXPECT_EQ(section["limits"]["max_bytes_default"], 8589934592ULL);
  // The bounds match those that the checked query's own validation enforces: 256 bytes to 8 MiB.
  EXPECT_EQ(json::dump(section["limits"]["checked_query_result_bytes"]),
            R"({"includes":"complete JSON response; truncated and truncation_reason mark omitted rows","max":8388608,"min":256})");
}
