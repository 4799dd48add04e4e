/*
 * Checks how a camera's undo and redo status is read from JSON and written back. Input comes
 * either as a parsed value or as text, and two helpers turn the thrown error into its message so
 * that refusals can be compared word for word. The text route adds a line and column to the
 * message, which the value route doesn't have. Reading tolerates missing and unknown keys and the
 * array form, while writing gives the object form with its keys in a fixed order.
 */
#include "replies/history.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/fields.hpp"

namespace rudivedava::replies {
namespace {

// Gives an empty string when the input is accepted, so a case that should be refused but isn't
// shows up as a mismatch.
std::string refusal_from_value(std::string_view text) {
  try {
    CameraHistoryStatus::read(json::In(json::parse(text)));
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

// Works like the helper above, but reads the text directly, so messages end with a position.
std::string refusal_from_text(std::string_view text) {
  try {
    CameraHistoryStatus::from_text(text);
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

const std::string kEntry =
    R"({"token":"1-2-0-1","label":"Set Gain","applied":true,"created_at_ms":5,"last_changed_at_us":5000,"feature":"Gain","kind":"set","setting_changes":1})";

TEST(CameraHistory, ReadsDefaultsAndWritesEveryKey) {
  CameraHistoryStatus empty = CameraHistoryStatus::read(json::In(json::parse("{}")));
  EXPECT_EQ(empty, CameraHistoryStatus{});
  std::string text;
  json::Writer w(text);
  empty.write(w);
  EXPECT_EQ(text, R"({"undo":null,"redo":null,"entries":[]})");

  // Unknown keys are dropped at both levels, here "extra" and "zzz". The absent change time reads
  // as 0 and the absent feature as null, and both are written out explicitly.
  auto status = CameraHistoryStatus::from_text(
      R"({"entries":[{"token":"t","label":"Start stream","applied":false,"created_at_ms":1,"kind":"start","setting_changes":0,"extra":{"x":[1]}}],"undo":null,"zzz":3})");
  ASSERT_EQ(status.entries.size(), 1u);
  EXPECT_EQ(status.entries[0].last_changed_at_us, 0u);
  EXPECT_FALSE(status.entries[0].feature);
  text.clear();
  json::Writer w2(text);
  status.write(w2);
  EXPECT_EQ(text,
            R"({"undo":null,"redo":null,"entries":[{"token":"t","label":"Start stream","applied":false,"created_at_ms":1,"last_changed_at_us":0,"feature":null,"kind":"start","setting_changes":0}]})");
  // The value built by status_json must match what write produces, and reading it back must give
  // an equal status.
  EXPECT_EQ(json::dump(status_json(status)), json::dump(json::parse(text)));
  EXPECT_EQ(CameraHistoryStatus::read(json::In(status_json(status))), status);

  // The array form fills fields by position: undo, redo, then entries. Entries may be left off the
  // end, but one element is too few, as the refusal table shows.
  auto pair = CameraHistoryStatus::read(json::In(json::parse(R"(["Set Gain",null])")));
  EXPECT_EQ(pair.undo, "Set Gain");
  EXPECT_FALSE(pair.redo);
  EXPECT_TRUE(pair.entries.empty());
}

TEST(CameraHistory, RefusesWhatTheRecordsDoNotHold) {
  struct Case {
    std::string input;
    std::string message;
  };
  // 4294967296 is 2^32, one above the largest u32. The entry with four elements is reported as
  // length 5 because the fifth in written order, last_changed_at_us, may be absent; the sixth is
  // the first one missed.
  const std::vector<Case> from_value = {
      {R"({"entries":null})", "invalid type: unit value, expected a sequence"},
      {"null", "invalid type: unit value, expected struct CameraHistoryStatus"},
      {R"({"entries":[1]})", "invalid type: integer `1`, expected struct CameraHistoryEntry"},
      {R"({"entries":[{"token":"t","label":"l","applied":true,"created_at_ms":1,"kind":"set"}]})",
       "missing field `setting_changes`"},
      {R"({"entries":[{"label":"l","applied":true,"created_at_ms":1,"setting_changes":1}]})", "missing field `token`"},
      {R"({"entries":[{"token":"t","label":"l","applied":true,"created_at_ms":1,"kind":"k","setting_changes":4294967296}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"entries":[{"token":"t","label":"l","applied":true,"created_at_ms":-1,"kind":"k","setting_changes":1}]})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"entries":[{"token":"t","label":"l","applied":true,"created_at_ms":1.0,"kind":"k","setting_changes":1}]})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"entries":[{"token":"t","label":"l","applied":1,"created_at_ms":1,"kind":"k","setting_changes":1}]})",
       "invalid type: integer `1`, expected a boolean"},
      {R"(["only"])", "invalid length 1, expected struct CameraHistoryStatus with 3 elements"},
      {R"({"entries":[["t","l",true,1]]})", "invalid length 5, expected struct CameraHistoryEntry with 8 elements"},
      {R"([null,null,[],1])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : from_value) EXPECT_EQ(refusal_from_value(c.input), c.message) << c.input;

  // Column 32 is the closing quote of the second "label" key, so the duplicate is refused before
  // its value is read.
  EXPECT_EQ(refusal_from_text(R"({"entries":[{"label":"a","label":"b"}]})"), "duplicate field `label` at line 1 column 32");
  // The same input gives "invalid length 4" as a value. As text, reading stops at column 14, the
  // comma after the third element.
  EXPECT_EQ(refusal_from_text("[null,null,[],1]"), "trailing characters at line 1 column 14");
  EXPECT_EQ(refusal_from_text("{\"entries\":\n[1]}"), "invalid type: integer `1`, expected struct CameraHistoryEntry at line 2 column 2");
}

}  // namespace
}  // namespace rudivedava::replies
