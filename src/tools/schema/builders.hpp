#pragma once
// The argument schema of every catalogue tool, one builder each; the
// catalogue entries point to them. Each builds a new document on every call.

#include "json/json.hpp"

namespace rudivedava::tools {

namespace read {
json::Value list_cameras_schema();
json::Value list_jobs_schema();
json::Value get_camera_features_schema();
json::Value inspect_frame_schema();
json::Value wait_for_schema();
}  // namespace read

namespace setups {
json::Value list_schema();
json::Value setup_schema();  // preview_camera_setup and apply_camera_setup
}  // namespace setups

namespace data {
json::Value query_schema();
json::Value open_schema();
json::Value note_schema();
json::Value export_schema();
}  // namespace data

namespace destinations {
json::Value folder_schema();
}  // namespace destinations

namespace capture {
json::Value camera_schema();  // stop_recording
json::Value photos_schema();
json::Value recording_schema();
json::Value schedule_schema();
json::Value cancel_schema();
json::Value stream_schema();
}  // namespace capture

namespace control {
json::Value camera_schema();  // start_live_view and stop_live_view
json::Value connect_schema();
json::Value features_schema();
json::Value roi_schema();
json::Value auto_schema();
json::Value command_schema();
json::Value undo_schema();
}  // namespace control

}  // namespace rudivedava::tools
