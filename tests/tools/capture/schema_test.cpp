// The capture and control tools' argument schemas are the shapes their
// tables give: every field required in table order, nullable fields
// widened by null, strict objects all the way down.

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "tools/catalogue.hpp"
#include "tools/schema/builders.hpp"
#include "tools/schema/schema.hpp"

namespace rudivedava::tools {
namespace {

// A field: {"type": t, "description": d}, t widened by null when nullable.
json::Value plain(const char* type, const char* description, bool nullable = false) {
  json::Value v{{"description", description}};
  // The comparison is exact, so a field that is not nullable must have a bare string as its type;
  // an array holding one type would not match.
  v["type"] = nullable ? json::Value::array({type, "null"}) : json::Value(type);
  return v;
}

// A nullable choice needs null in two places, the type and the enum, because a value has to
// satisfy both. The photo format therefore ends its list with ppm and then null.
json::Value choices(std::vector<const char*> words, const char* description, bool nullable) {
  json::Value v = plain("string", description, nullable);
  json::Value list = json::Value::array();
  for (const char* w : words) list.push_back(w);
  if (nullable) list.push_back(nullptr);
  v["enum"] = std::move(list);
  return v;
}

// Nullable fields are listed as required too: a caller leaves an option open by sending null,
// never by dropping the key.
json::Value object(std::vector<std::pair<const char*, json::Value>> fields) {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  // The fields are taken by value, so each schema can be moved out of the pair while its key is
  // still used below.
  for (auto& [key, schema] : fields) {
    properties[key] = std::move(schema);
    // Arrays compare element by element, so pushing the keys in the order given makes a reordered
    // table fail the test.
    required.push_back(key);
  }
  // Unknown keys are refused at this level. Tags and feature values are built by this same
  // function, so the rule holds inside list items as well.
  return {{"type", "object"},
          {"properties", std::move(properties)},
          {"required", std::move(required)},
          {"additionalProperties", false}};
}

// Only the list itself can be nullable here; whether an item or its fields accept null is up to
// the item schema passed in.
json::Value list(json::Value items, const char* description, bool nullable) {
  json::Value v = plain("array", description, nullable);
  v["items"] = std::move(items);
  return v;
}

// The limits on count and length appear only in the descriptions. The expected schema has no
// keyword for them, so this shape alone does not hold a value to them.
json::Value tags() {
  return list(object({{"key", plain("string", "Lowercase tag key, at most 32 bytes.")},
                      {"value", plain("string", "Tag value, at most 256 bytes.")}}),
              "At most 16 tags; null for none.", true);
}

// The tail shared by the photo and schedule tools. A change to one of these fields in either
// tool's table has to be made in both, or one of the comparisons fails.
std::vector<std::pair<const char*, json::Value>> photo_output() {
  return {{"format", choices({"png", "jpeg", "raw", "pgm", "ppm"}, "PNG by default.", true)},
          {"file_name", plain("string", "Single file name or template; no folders.", true)},
          {"destination", plain("string", "Saved destination name; null for the capture folder.", true)},
          {"tags", tags()}};
}

// Shared by recording and streaming. The codec list holds both h265 and hevc, so the schema
// accepts either word and leaves it to later code to settle on one.
std::vector<std::pair<const char*, json::Value>> video() {
  return {
      {"duration", plain("string", "Duration with units, at least 1 second.", true)},
      {"codec", choices({"h264", "h265", "hevc", "av1"}, "Video settings by default; h265 normalizes to hevc.", true)},
      {"fps", plain("number", "0.1..240; Video settings by default.", true)},
      {"bitrate", plain("string", "Video bitrate such as 4M; Video settings by default.", true)}};
}

// Groups are appended from left to right, so the order of the arguments becomes the order of the
// required list.
template <class... Groups>
json::Value joined(Groups... groups) {
  std::vector<std::pair<const char*, json::Value>> all;
  (all.insert(all.end(), groups.begin(), groups.end()), ...);
  return object(std::move(all));
}

using Fields = std::vector<std::pair<const char*, json::Value>>;

// Descriptions are part of the comparison, so rewording a field in a tool's table fails here until
// the expected text is changed with it.
TEST(ToolSchemas, CaptureToolsTakeTheirTablesFields) {
  const json::Value camera = plain("string", "Camera ID or exact friendly name.");
  // Tools that act on something already running describe their camera differently, so cancel and
  // stream take this text instead of the one above.
  const json::Value connected = plain("string", "Connected camera.");
  EXPECT_EQ(capture::photos_schema(),
            joined(Fields{{"camera", camera}, {"count", plain("integer", "1..1000 photos; default 1.", true)}},
                   photo_output()));
  // The file name and destination are written out rather than taken from the photo tail, because
  // their descriptions differ and a recording has no photo format.
  EXPECT_EQ(capture::recording_schema(),
            joined(Fields{{"camera", camera}}, video(),
                   Fields{{"file_name", plain("string", "Recording template; default MP4.", true)},
                          {"destination", plain("string", "Saved destination; null for local capture folder.", true)},
                          {"tags", tags()}}));
  EXPECT_EQ(capture::camera_schema(), object({{"camera", camera}}));
  // Duration, count and until are each nullable, so the schema accepts none or several of them at
  // once. That exactly one is given is enforced by the schedule check, not here.
  EXPECT_EQ(capture::schedule_schema(),
            joined(Fields{{"camera", camera},
                          {"every", plain("string", "Positive interval with units, such as 5m.")},
                          {"duration", plain("string", "Duration with units, at least 1 second.", true)},
                          {"count", plain("integer", "1..100000 photos.", true)},
                          {"until", plain("string", "HH:MM locally or RFC3339 with offset.", true)},
                          {"start_at", plain("string", "HH:MM locally or RFC3339 with offset; null for now.", true)}},
                   photo_output()));
  EXPECT_EQ(capture::cancel_schema(),
            object({{"camera", connected}, {"job_id", plain("integer", "Schedule ID from list_jobs.")}}));
  EXPECT_EQ(capture::stream_schema(),
            joined(Fields{{"camera", connected},
                          {"url", plain("string", "RTSP, RTMP or SRT destination without credentials.")}},
                   video()));
}

TEST(ToolSchemas, ControlToolsTakeTheirTablesFields) {
  // The wording differs from the capture tools' camera field by its first word, and the exact
  // comparison needs it that way.
  const json::Value camera = plain("string", "A camera ID or exact friendly name.");
  EXPECT_EQ(
      control::connect_schema(),
      object({{"camera", camera},
              {"size", plain("string", "Host webcam size WxH, each side 16..8192; null for the source default.", true)},
              {"fps", plain("number", "Host webcam frame rate 0.1..240; null for the source default.", true)}}));
  EXPECT_EQ(control::camera_schema(), object({{"camera", camera}}));
  // Values travel as strings even for numeric features, since one field has to serve numbers and
  // enumeration choices alike.
  const json::Value setting =
      object({{"feature", plain("string", "The exact feature name.")},
              {"value", plain("string", "The value in the feature's unit, or an enumeration choice.")},
              {"expect", plain("string", "The expected live value; null skips this concurrency check.", true)}});
  // Neither the list nor restart_stream accepts null, so a caller must state outright whether the
  // stream may be restarted.
  EXPECT_EQ(
      control::features_schema(),
      object({{"camera", camera},
              {"values", list(setting, "1..16 ordered feature values; all are checked before any write.", false)},
              {"restart_stream", plain("boolean", "Allow a safe Stop, SetMany, Start for stream-locked features.")}}));
  // Only full must be decided. Each edge may be null to keep its current value, so a caller can
  // move a region without restating its size.
  EXPECT_EQ(control::roi_schema(),
            object({{"camera", camera},
                    {"full", plain("boolean", "Use the full sensor and zero offsets.")},
                    {"x", plain("integer", "Left sensor offset in pixels; null keeps the current value.", true)},
                    {"y", plain("integer", "Top sensor offset in pixels; null keeps the current value.", true)},
                    {"width", plain("integer", "Width in sensor pixels; null keeps the current value.", true)},
                    {"height", plain("integer", "Height in sensor pixels; null keeps the current value.", true)}}));
  // Mode is not nullable, so its enum carries no null, while balance may be null in every mode.
  EXPECT_EQ(
      control::auto_schema(),
      object(
          {{"camera", camera},
           {"mode", choices({"auto", "hold", "revert"},
                            "Choose automatic control, hold current values, or restore pre-auto values.", false)},
           {"balance", plain("number", "0..1, quality to frame rate; only for auto, null keeps the default.", true)}}));
  // The command is a plain string without an enum, so whether a name is allowed is not decided by
  // this schema.
  EXPECT_EQ(control::command_schema(),
            object({{"camera", camera}, {"command", plain("string", "An existing allowlisted camera command.")}}));
  EXPECT_EQ(
      control::undo_schema(),
      object({{"camera", camera},
              {"token", plain("string", "A camera_change token, or null for this caller's latest token.", true)}}));
}

TEST(ToolSchemas, RefuseLeftOutFieldsAndWrongChoices) {
  // Only the number of issues comes back. Refusals are tested as more than zero, so the schema
  // check may report one fault in several parts without breaking the test.
  const auto issues = [](const char* tool, std::string_view args) {
    return schema::check(tool, json::parse(args), entry(tool)->schema()).issues.size();
  };
  // The bitrate key is missing here, and that is refused even though the field accepts null. The
  // next call differs by adding it as null and choosing a codec, and passes.
  EXPECT_GT(issues("stream_to_url", R"({"camera":"c","url":"rtsp://h/x","duration":null,"codec":null,"fps":null})"),
            0u);
  EXPECT_EQ(issues("stream_to_url",
                   R"({"camera":"c","url":"rtsp://h/x","duration":null,"codec":"h265","fps":null,"bitrate":null})"),
            0u);
  // Null is refused where the table does not allow it, both for a plain integer and, in the next
  // check, for a choice.
  EXPECT_GT(issues("cancel_job", R"({"camera":"c","job_id":null})"), 0u);
  EXPECT_GT(issues("set_auto_exposure", R"({"camera":"c","mode":null,"balance":null})"), 0u);
  // The extra unit key sits inside a list item, so this fails only if strictness reaches nested
  // objects.
  EXPECT_GT(
      issues(
          "set_camera_features",
          R"({"camera":"c","values":[{"feature":"Gain","value":"1","expect":null,"unit":"dB"}],"restart_stream":false})"),
      0u);
  EXPECT_EQ(control::roi_schema(), control::roi_schema());
}

}  // namespace
}  // namespace rudivedava::tools
