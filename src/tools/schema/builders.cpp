#include "tools/schema/builders.hpp"

#include "tools/schema/schema.hpp"

namespace rudivedava::tools {

namespace {

using schema::Property;

json::Value tags() {
  return schema::nullable(schema::array(schema::object({{"key", schema::string("Lowercase tag key, at most 32 bytes.")},
                                                        {"value", schema::string("Tag value, at most 256 bytes.")}}),
                                        "At most 16 tags; null for none."));
}

// format, file_name, destination, tags
void add_capture_output(std::vector<Property>& p) {
  p.emplace_back("format", schema::nullable(schema::choice({"png", "jpeg", "raw", "pgm", "ppm"}, "PNG by default.")));
  p.emplace_back("file_name", schema::nullable(schema::string("Single file name or template; no folders.")));
  p.emplace_back("destination", schema::nullable(schema::string("Saved destination name; null for the capture folder.")));
  p.emplace_back("tags", tags());
}

// duration, codec, fps, bitrate
void add_video(std::vector<Property>& p) {
  p.emplace_back("duration", schema::nullable(schema::string("Duration with units, at least 1 second.")));
  p.emplace_back("codec", schema::nullable(schema::choice({"h264", "h265", "hevc", "av1"},
                                                          "Video settings by default; h265 normalizes to hevc.")));
  p.emplace_back("fps", schema::nullable(schema::number("0.1..240; Video settings by default.")));
  p.emplace_back("bitrate", schema::nullable(schema::string("Video bitrate such as 4M; Video settings by default.")));
}

json::Value control_camera() { return schema::string("A camera ID or exact friendly name."); }
json::Value capture_camera() { return schema::string("Camera ID or exact friendly name."); }

}  // namespace

namespace read {

json::Value list_cameras_schema() {
  return schema::object({{"discover", schema::boolean("Search for cameras for about 3 s first (needs a session).")},
                         {"include_simulated", schema::boolean("Also list simulator cameras (sim:N).")}});
}

json::Value list_jobs_schema() {
  return schema::object({{"camera", schema::nullable(schema::string("A camera ID or name; null lists every camera."))}});
}

json::Value get_camera_features_schema() {
  return schema::object(
      {{"camera", schema::string("A connected camera's ID or name.")},
       {"search", schema::nullable(schema::string("Part of a feature name, such as Exposure; null for the imaging controls."))},
       {"names", schema::nullable(schema::array(schema::string("A feature name."), "Exact feature names; null for the imaging controls."))}});
}

json::Value inspect_frame_schema() {
  json::Value region = schema::object({{"x", schema::number("Left edge, 0..1.")},
                                       {"y", schema::number("Top edge, 0..1.")},
                                       {"width", schema::number("Width, above 0, with x + width at most 1.")},
                                       {"height", schema::number("Height, above 0, with y + height at most 1.")}});
  return schema::object(
      {{"camera", schema::string("A connected camera's ID or name.")},
       {"fresh", schema::nullable(schema::integer("New frames to wait for, 0..10; null for 1."))},
       {"max_dimension",
        schema::nullable(schema::integer("The image's longest edge: 0 for measurements only, else 256..1568; null for 1024."))},
       {"region",
        schema::nullable(schema::described(std::move(region), "A part of the frame as fractions of its size; null for the whole frame."))},
       {"include_image", schema::nullable(schema::boolean("Send the image when images are allowed; null for true."))}});
}

json::Value wait_for_schema() {
  return schema::object(
      {{"camera", schema::nullable(schema::string(
                      "A connected camera's ID or name; required for frames, auto_settled and recording_stopped."))},
       {"until", schema::choice({"time", "frames", "auto_settled", "job_done", "recording_stopped", "activity"}, "What to wait for.")},
       {"timeout", schema::string("The longest wait, 1s..10m, such as 30s or 2m.")},
       {"frames", schema::nullable(schema::integer("New frames to wait for, 1..1000, with until frames; else null."))},
       {"job_id", schema::nullable(schema::integer("The job to wait for, with until job_done; else null."))}});
}

}  // namespace read

namespace setups {

json::Value list_schema() {
  return schema::object(
      {{"camera", schema::nullable(schema::string("A connected camera ID or name to match the setups against; null lists them only."))}});
}

json::Value setup_schema() {
  return schema::object({{"camera", schema::string("A connected camera ID or exact friendly name.")},
                         {"name", schema::string("A saved setup's name, from list_camera_setups.")},
                         {"allow_other_model", schema::boolean("Use a setup saved from another camera model; false refuses one.")}});
}

}  // namespace setups

namespace data {

json::Value query_schema() {
  return schema::object({{"sql", schema::string("One read-only SELECT")},
                         {"limit", schema::nullable(schema::integer("1..1000 rows, default 100"))},
                         {"timeout", schema::string("1s..30s")}});
}

json::Value open_schema() {
  return schema::object(
      {{"file_name", schema::string("Relative .duckdb file inside capture folder")},
       {"mode", schema::choice({"auto", "create", "open"}, "Open mode")},
       {"max_bytes", schema::integer("Positive dataset-wide size policy in bytes; allocation can overshoot; minimum 16 MiB")}});
}

json::Value note_schema() { return schema::object({{"text", schema::string("Timestamped note, at most 4096 bytes")}}); }

json::Value export_schema() {
  return schema::object(
      {{"folder", schema::string("New relative folder inside capture root")},
       {"format", schema::choice({"csv", "parquet", "json", "jsonl"}, "Export format")},
       {"tables", schema::nullable(schema::array(schema::string("Table name"), "Selected tables"))},
       {"since_ms", schema::nullable(schema::integer("Inclusive start time"))},
       {"until_ms", schema::nullable(schema::integer("Inclusive end time"))},
       {"max_bytes", schema::integer("Maximum complete bundle bytes; reserves twice this amount for staged and published copies")},
       {"timeout", schema::string("1s..10m")}});
}

}  // namespace data

namespace destinations {

json::Value folder_schema() {
  return schema::object({{"name", schema::string("A new destination name, 1..64 letters, digits, dots, underscores or hyphens.")},
                         {"path", schema::string("An absolute capture folder; ~/ expands to the home folder.")}});
}

}  // namespace destinations

namespace capture {

json::Value camera_schema() { return schema::object({{"camera", capture_camera()}}); }

json::Value photos_schema() {
  std::vector<Property> p;
  p.emplace_back("camera", capture_camera());
  p.emplace_back("count", schema::nullable(schema::integer("1..1000 photos; default 1.")));
  add_capture_output(p);
  return schema::object(std::move(p));
}

json::Value recording_schema() {
  std::vector<Property> p;
  p.emplace_back("camera", capture_camera());
  add_video(p);
  p.emplace_back("file_name", schema::nullable(schema::string("Recording template; default MP4.")));
  p.emplace_back("destination", schema::nullable(schema::string("Saved destination; null for local capture folder.")));
  p.emplace_back("tags", tags());
  return schema::object(std::move(p));
}

json::Value schedule_schema() {
  std::vector<Property> p;
  p.emplace_back("camera", capture_camera());
  p.emplace_back("every", schema::string("Positive interval with units, such as 5m."));
  p.emplace_back("duration", schema::nullable(schema::string("Duration with units, at least 1 second.")));
  p.emplace_back("count", schema::nullable(schema::integer("1..100000 photos.")));
  p.emplace_back("until", schema::nullable(schema::string("HH:MM locally or RFC3339 with offset.")));
  p.emplace_back("start_at", schema::nullable(schema::string("HH:MM locally or RFC3339 with offset; null for now.")));
  add_capture_output(p);
  return schema::object(std::move(p));
}

json::Value cancel_schema() {
  return schema::object({{"camera", schema::string("Connected camera.")}, {"job_id", schema::integer("Schedule ID from list_jobs.")}});
}

json::Value stream_schema() {
  // The stream password is no argument: it reaches the step apart from the call.
  std::vector<Property> p;
  p.emplace_back("camera", schema::string("Connected camera."));
  p.emplace_back("url", schema::string("RTSP, RTMP or SRT destination without credentials."));
  add_video(p);
  return schema::object(std::move(p));
}

}  // namespace capture

namespace control {

json::Value camera_schema() { return schema::object({{"camera", control_camera()}}); }

json::Value connect_schema() {
  return schema::object(
      {{"camera", control_camera()},
       {"size", schema::nullable(schema::string("Host webcam size WxH, each side 16..8192; null for the source default."))},
       {"fps", schema::nullable(schema::number("Host webcam frame rate 0.1..240; null for the source default."))}});
}

json::Value features_schema() {
  json::Value item =
      schema::object({{"feature", schema::string("The exact feature name.")},
                      {"value", schema::string("The value in the feature's unit, or an enumeration choice.")},
                      {"expect", schema::nullable(schema::string("The expected live value; null skips this concurrency check."))}});
  return schema::object(
      {{"camera", control_camera()},
       {"values", schema::array(std::move(item), "1..16 ordered feature values; all are checked before any write.")},
       {"restart_stream", schema::boolean("Allow a safe Stop, SetMany, Start for stream-locked features.")}});
}

json::Value roi_schema() {
  return schema::object({{"camera", control_camera()},
                         {"full", schema::boolean("Use the full sensor and zero offsets.")},
                         {"x", schema::nullable(schema::integer("Left sensor offset in pixels; null keeps the current value."))},
                         {"y", schema::nullable(schema::integer("Top sensor offset in pixels; null keeps the current value."))},
                         {"width", schema::nullable(schema::integer("Width in sensor pixels; null keeps the current value."))},
                         {"height", schema::nullable(schema::integer("Height in sensor pixels; null keeps the current value."))}});
}

json::Value auto_schema() {
  return schema::object(
      {{"camera", control_camera()},
       {"mode", schema::choice({"auto", "hold", "revert"}, "Choose automatic control, hold current values, or restore pre-auto values.")},
       {"balance", schema::nullable(schema::number("0..1, quality to frame rate; only for auto, null keeps the default."))}});
}

json::Value command_schema() {
  return schema::object({{"camera", control_camera()}, {"command", schema::string("An existing allowlisted camera command.")}});
}

json::Value undo_schema() {
  return schema::object(
      {{"camera", control_camera()},
       {"token", schema::nullable(schema::string("A camera_change token, or null for this caller's latest token."))}});
}

}  // namespace control

}  // namespace rudivedava::tools
