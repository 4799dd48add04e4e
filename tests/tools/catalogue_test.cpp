// The catalogue and every argument schema, compared byte for byte with the
// stored documents: models and scripts read them. A deliberate change
// updates the stored files: run with RUDIVEDAVA_UPDATE_GOLDEN=1 and review
// the difference.

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tools/catalogue.hpp"
#include "tools/schema/schema.hpp"

namespace rudivedava::tools {
namespace {

void expect_golden(const std::string& name, const std::string& text) {
  const std::string file = std::string(RDV_GOLDEN_DIR) + "/" + name;
  if (const char* update = std::getenv("RUDIVEDAVA_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << text;
    return;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(text, stored.str()) << file;
}

TEST(CatalogueGolden, EverySchemaTheListingsAndTheDescriptions) {
  json::Value index = json::Value::array();
  json::Value full = json::Value::array();
  std::string descriptions;
  for (const ToolEntry& s : catalogue()) {
    expect_golden("schemas/" + std::string(s.name) + ".json", json::dump(s.schema()) + "\n");
    index.push_back(s.index_json());
    full.push_back(s.description_json());
    descriptions += std::string(s.name) + "\t" + std::string(s.description) + "\n";
  }
  expect_golden("index.json", json::dump(index) + "\n");
  expect_golden("catalog.json", json::dump(full) + "\n");
  expect_golden("descriptions.txt", descriptions);
}

TEST(Catalogue, FormsHaveSixAndEightKeysAndNoVisionTool) {
  ASSERT_EQ(catalogue().size(), 32u);
  for (const ToolEntry& s : catalogue()) {
    EXPECT_EQ(s.index_json().size(), 6u) << s.name;
    EXPECT_EQ(s.description_json().size(), 8u) << s.name;
    EXPECT_FALSE(s.needs_vision) << s.name;
  }
  EXPECT_EQ(json::dump(entry("stream_to_url")->index_json()),
            R"({"kind":"capture","name":"stream_to_url","needs_session":true,"needs_vision":false,"risk":"disruptive","title":"Stream to a URL"})");
}

TEST(Catalogue, LookupIsExactByName) {
  EXPECT_EQ(entry("get_overview"), &catalogue().front());
  EXPECT_EQ(entry("create_folder_destination"), &catalogue().back());
  for (const char* name : {"Get_overview", " get_overview", "get_overview ", "", "replace_step", "remember", "finish_task", "remove_step"}) {
    EXPECT_EQ(entry(name), nullptr) << '"' << name << '"';
  }
  std::set<std::string_view> names;
  for (const ToolEntry& s : catalogue()) EXPECT_TRUE(names.insert(s.name).second) << s.name;
}

TEST(Catalogue, SessionAndRiskClasses) {
  std::set<std::string_view> without_session, disruptive, human_only;
  for (const ToolEntry& s : catalogue()) {
    if (!s.needs_session) without_session.insert(s.name);
    if (s.risk == Risk::disruptive) disruptive.insert(s.name);
    if (s.risk == Risk::human_only) human_only.insert(s.name);
  }
  EXPECT_EQ(without_session, (std::set<std::string_view>{"create_folder_destination", "list_cameras", "get_overview",
                                                         "list_destinations", "get_storage", "list_camera_setups"}));
  EXPECT_EQ(disruptive, (std::set<std::string_view>{"close_dataset", "stream_to_url"}));
  EXPECT_EQ(human_only, (std::set<std::string_view>{"create_folder_destination"}));
}

// The plan-card fields and the schema describe the same arguments, but for
// the stream password, which is never an argument.
TEST(Catalogue, FieldsAndSchemaNameTheSameKeys) {
  for (const ToolEntry& s : catalogue()) {
    const json::Value schema = s.schema();
    std::vector<std::string> required = schema["required"].get<std::vector<std::string>>();
    std::vector<std::string> keys;
    for (const FieldSpec& f : s.fields) {
      EXPECT_EQ(f.secret, s.name == "stream_to_url" && f.key == "password") << s.name << "." << f.key;
      if (!f.secret) keys.emplace_back(f.key);
    }
    if (s.name == "start_recording") {
      // The schema lists the video keys before where to save.
      EXPECT_EQ(required, (std::vector<std::string>{"camera", "duration", "codec", "fps", "bitrate", "file_name", "destination", "tags"}));
      EXPECT_EQ(keys, (std::vector<std::string>{"camera", "duration", "file_name", "destination", "codec", "fps", "bitrate", "tags"}));
      continue;
    }
    EXPECT_EQ(keys, required) << s.name;
  }
  EXPECT_EQ(entry("stream_to_url")->fields.size(), 7u);
  EXPECT_EQ(entry("stream_to_url")->schema()["properties"].size(), 6u);
}

TEST(Catalogue, ArgumentlessToolsTakeAnEmptyObject) {
  for (const char* name : {"get_overview", "list_destinations", "get_storage", "get_dataset", "close_dataset"}) {
    EXPECT_EQ(entry(name)->description_json()["input_schema"], schema::no_arguments()) << name;
    EXPECT_TRUE(entry(name)->fields.empty()) << name;
  }
  EXPECT_EQ(json::dump(schema::no_arguments()), R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
}

TEST(SchemaBuilders, NullableAndDescribed) {
  const json::Value mode = schema::choice({"auto", "hold"}, "Mode");
  const json::Value once = schema::nullable(mode);
  EXPECT_EQ(json::dump(once), R"({"description":"Mode","enum":["auto","hold",null],"type":["string","null"]})");
  EXPECT_EQ(schema::nullable(once), once);
  const json::Value region = schema::object({{"x", schema::number("X")}});
  const json::Value maybe = schema::nullable(region);
  EXPECT_EQ(maybe["type"], json::Value::array({"object", "null"}));
  EXPECT_EQ(maybe["properties"], region["properties"]);
  EXPECT_EQ(maybe["required"], region["required"]);
  EXPECT_EQ(schema::described(schema::string("old"), "new")["description"], "new");
}

}  // namespace
}  // namespace rudivedava::tools
