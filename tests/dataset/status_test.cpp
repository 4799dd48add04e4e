/*
 * Checks that a DatasetStatus keeps its values through its two JSON writers and two readers.
 * sample() gives a record with its optional fields unset, and the tests build inputs from the
 * printed form of that record. status_json with deserialize covers the parsed-value path, while
 * write with from_text covers the streamed-text path. Bad input is checked by exact message, so a
 * change of wording in the reader shows up here.
 */
#include "dataset/status.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rudivedava::dataset {
namespace {

DatasetStatus sample() {
  DatasetStatus s;
  s.path = "/data/run.duckdb";
  s.dataset_id = "ds-1";
  s.name = "run";
  s.created_ms = 1;
  s.captures = 2;
  s.recordings = 3;
  s.events = 4;
  s.bytes = 5;
  s.max_bytes = 16777216;
  return s;
}

// Turns the outcome into one string, so accepted and refused inputs fit in the same table.
std::string refusal(const std::string& text) {
  try {
    DatasetStatus::deserialize(json::parse(text));
  } catch (const Error& e) {
    return e.message();
  }
  return "(accepted)";
}

TEST(DatasetStatusRecord, WritesTheSlotTokenOnlyWhenPresentAndNullsOtherwise) {
  DatasetStatus s = sample();
  EXPECT_EQ(json::dump(status_json(s)),
            R"({"bytes":5,"captures":2,"created_ms":1,"dataset_id":"ds-1","events":4,"first_ms":null,"last_error":null,)"
            R"("last_ms":null,"last_saved":null,"max_bytes":16777216,"missed_files":0,"name":"run",)"
            R"("path":"/data/run.duckdb","recordings":3})");
  s.slot_id = "00112233445566778899aabbccddeeff";
  s.first_ms = 10;
  s.last_ms = 20;
  s.last_saved = "/data/a.png";
  s.missed_files = 1;
  s.last_error = "disk full";
  std::string printed = json::dump(status_json(s));
  // The keys come out in alphabetical order here, so slot_id lands last, after recordings. The
  // streamed form below starts with path instead.
  EXPECT_TRUE(printed.ends_with(R"(,"recordings":3,"slot_id":"00112233445566778899aabbccddeeff"})")) << printed;
  EXPECT_EQ(DatasetStatus::deserialize(status_json(s)), s);
  std::string text;
  json::Writer w(text);
  s.write(w);
  EXPECT_EQ(DatasetStatus::from_text(text), s);
  EXPECT_EQ(text.rfind(R"({"path":"/data/run.duckdb","dataset_id":"ds-1","slot_id":)", 0), 0u);
}

TEST(DatasetStatusRecord, ReadsLenientlyAndRefusesWhatItCannotHold) {
  const std::string base = json::dump(status_json(sample()));
  // Both helpers parse base afresh, so one case cannot affect the next.
  auto with = [&](const char* key, const char* value) {
    json::Value v = json::parse(base);
    v[key] = json::parse(value);
    return json::dump(v);
  };
  auto without = [&](const char* key) {
    json::Value v = json::parse(base);
    v.erase(key);
    return json::dump(v);
  };
  struct Case {
    std::string input;
    std::string message;
  };
  // The record may also be an array, but then it needs 15 elements: 14 are refused even though the
  // last may be null.
  const std::vector<Case> cases = {
      {without("missed_files"), "(accepted)"},
      {with("owner", R"({"any":[1]})"), "(accepted)"},
      {with("slot_id", "null"), "(accepted)"},
      {without("bytes"), "missing field `bytes`"},
      {without("path"), "missing field `path`"},
      {with("captures", "null"), "invalid type: unit value, expected u64"},
      {with("created_ms", R"("1")"), "invalid type: string \"1\", expected u64"},
      {R"(["/p","id",null,"n",1,2,3,4,5,6,null,null,null,0])",
       "invalid length 14, expected struct DatasetStatus with 15 elements"},
      {R"(["/p","id",null,"n",1,2,3,4,5,6,null,null,null,0,null])", "(accepted)"},
      {"7", "invalid type: integer `7`, expected struct DatasetStatus"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << c.input;
  EXPECT_EQ(DatasetStatus::deserialize(json::parse(without("missed_files"))).missed_files, 0u);

  std::string twice = R"({"path":"/a","path":"/b"})";
  try {
    DatasetStatus::from_text(twice);
    ADD_FAILURE();
  } catch (const Error& e) {
    // Column 19 is the closing quote of the second "path": the first pair and its comma fill
    // columns 1 to 13, the key 14 to 19.
    EXPECT_EQ(std::string(e.message()), "duplicate field `path` at line 1 column 19");
  }
}

}  // namespace
}  // namespace rudivedava::dataset
