/*
 * Holds the static table of tools on offer, with the arguments, risk and wording of each, and
 * turns its entries into JSON. Constant arrays of choices feed the field tables, which feed the
 * rows of kCatalogue; callers reach those rows through catalogue() or by name through entry(). An
 * entry gives a short index form or a full description that adds its text and argument schema.
 * Schemas come from separate builder functions, run on first use and cached behind a mutex, so a
 * change to an argument usually touches the field table, the builder and the prose.
 */
#include "tools/catalogue.hpp"

#include <map>
#include <mutex>

#include "tools/schema/builders.hpp"
#include "tools/schema/schema.hpp"

namespace rudivedava::tools {

// The words go into index_json as the risk value, so changing one changes what readers of that
// JSON have to match.
std::string_view risk_word(Risk r) {
  switch (r) {
    case Risk::observe: return "observe";
    case Risk::reversible: return "reversible";
    case Risk::bounded: return "bounded";
    case Risk::disruptive: return "disruptive";
    case Risk::human_only: return "human_only";
  }
  // Reached only by a value outside the enumerators. It reports human_only, so an unknown risk is
  // not shown as a lighter one. The switch has no default case, which lets a compiler warn when a
  // new enumerator is left out.
  return "human_only";
}

// Supplies the kind value in index_json. In the catalogue the read kind goes with Risk::observe in
// each case, and the other kinds go with a higher risk, so change the two together.
std::string_view tool_kind_word(ToolKind k) {
  switch (k) {
    case ToolKind::read: return "read";
    case ToolKind::control: return "control";
    case ToolKind::capture: return "capture";
    case ToolKind::configure: return "configure";
  }
  // A value outside the enumerators is reported as read.
  return "read";
}

namespace {

// Each option pairs the value used in the argument with a label for people. The wait_for
// description explains the same six words one by one, so an option added or renamed here has to be
// changed there as well.
constexpr ChoiceOption kUntilChoices[] = {
    {"time", "The whole time"},
    {"frames", "New frames"},
    {"auto_settled", "Auto exposure settles"},
    {"job_done", "A scheduled capture finishes"},
    {"recording_stopped", "Recording or streaming stops"},
    {"activity", "Someone else uses the session"}};
// The three modes differ in how they treat the file: create refuses one that exists, open requires
// one, and auto takes either case.
constexpr ChoiceOption kOpenModeChoices[] = {{"auto", "Open or create"}, {"create", "Create new"}, {"open", "Open existing"}};
// The export_dataset description lists these formats again in its prose.
constexpr ChoiceOption kExportFormatChoices[] = {
    {"csv", "CSV"},
    {"parquet", "Parquet"},
    {"json", "JSON"},
    {"jsonl", "JSON Lines"}};
// hold and revert both turn auto exposure off. hold keeps the values it had reached, while revert
// brings back those from before it was turned on.
constexpr ChoiceOption kAutoModeChoices[] = {
    {"auto", "Automatic"},
    {"hold", "Hold current values"},
    {"revert", "Restore values before auto"}};
// Shared by capture_photos and schedule_captures. JPEG is listed in every build; check_format
// compares against the exact word "jpeg" and adds an unsupported issue when the build cannot write
// it, so renaming that value here would bypass the comparison.
constexpr ChoiceOption kPhotoFormatChoices[] = {{"png", "PNG"}, {"jpeg", "JPEG"}, {"raw", "Raw"}, {"pgm", "PGM"}, {"ppm", "PPM"}};
// Shared by recording and streaming. The value for H.265 is hevc, so the label cannot be used as
// the argument.
constexpr ChoiceOption kCodecChoices[] = {{"h264", "H.264"}, {"hevc", "H.265"}, {"av1", "AV1"}};

// Rows in this and the following field tables are positional: kind, argument name, label, help
// text, then two flags. The two flags have the same type, so swapping them compiles without
// complaint. Both switches here are plain booleans, and the first one is what makes the tool spend
// about 3 seconds searching.
constexpr FieldSpec kListCamerasFields[] = {
    {FieldKind::Boolean{}, "discover", "Search for cameras",
     "Search the network and this computer for about 3 seconds.", false, false},
    {FieldKind::Boolean{}, "include_simulated", "Include simulated cameras",
     "List simulator cameras, which make synthetic test images.", false, false},
};

// An empty camera is a valid request with its own meaning, every camera, and not a missing value
// to report.
constexpr FieldSpec kListJobsFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "Only this camera's work; empty lists every camera.", true, false},
};

// search and names narrow the result in different ways: search matches part of a name, names reads
// exact features. With both empty the tool returns its set of imaging controls, as its description
// explains.
constexpr FieldSpec kGetCameraFeaturesFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected camera.", false, false},
    {FieldKind::Text{}, "search", "Search",
     "Part of a feature name, such as Exposure.", true, false},
    {FieldKind::TextList{}, "names", "Features",
     "Exact feature names to read.", true, false},
};

// The camera changes what is returned, not which setups are listed: with one, each setup also gets
// a model match.
constexpr FieldSpec kListCameraSetupsFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "Show how each setup matches this connected camera; empty lists them only.", true, false},
};

// Used by both preview_camera_setup and apply_camera_setup, which also share the
// setups::setup_schema builder. A field added for one appears on the other, so an argument that
// only one of them needs calls for a separate table and builder.
constexpr FieldSpec kSetupFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The connected camera to compare or restore.", false, false},
    {FieldKind::Setup{}, "name", "Setup",
     "A saved setup's name, from list_camera_setups.", false, false},
    {FieldKind::Boolean{}, "allow_other_model", "Allow another model",
     "Use a setup saved from another camera model where both have the values.", false, false},
};

// A range holds only a lowest and a highest value, so for max_dimension it runs from 0 to 1,568,
// and the rule that other sizes start at 256 is carried by the help text. The defaults, such as 1
// fresh frame and 1,024 pixels, also appear only as words, here and again in the description.
constexpr FieldSpec kInspectFrameFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected camera.", false, false},
    {FieldKind::Integer{0, 10}, "fresh", "New frames",
     "Frames to wait for first; 1 by default, 2 after changing settings.", true, false},
    {FieldKind::Integer{0, 1568}, "max_dimension", "Image size",
     "Longest edge in pixels: 0 for measurements only, else 256 to 1,568; 1,024 by default.", true, false},
    {FieldKind::Region{}, "region", "Region",
     "Part of the frame to crop and measure; the whole frame by default.", true, false},
    {FieldKind::Boolean{}, "include_image", "Include the image",
     "Send a downscaled image with the measurements; on by default.", true, false},
};

// Which optional fields matter depends on until: frames goes with "frames", job_id with
// "job_done", and camera with frames, auto exposure and recordings. The table cannot express that
// link, so the help texts state it. The 1 second to 10 minutes limit on timeout is likewise text,
// as the Duration kind takes no bounds here. Job IDs start at 1.
constexpr FieldSpec kWaitForFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to watch; needed for frames, auto exposure and recordings.", true, false},
    {FieldKind::Choice{kUntilChoices}, "until", "Wait until",
     "What to wait for.", false, false},
    {FieldKind::Duration{}, "timeout", "At most",
     "How long to wait: 1 second to 10 minutes, such as 30s or 2m.", false, false},
    {FieldKind::Integer{1, 1000}, "frames", "Frames",
     "New frames to wait for, 1 to 1,000.", true, false},
    {FieldKind::Integer{1, kMaxI64}, "job_id", "Job",
     "The scheduled capture to wait for, from list_jobs.", true, false},
};

// The limit of 1,000 rows and the 16 KiB response size apply separately, so a query can come back
// cut short well below its row limit. The description adds the 1s to 30s range for timeout, which
// the Duration kind does not hold.
constexpr FieldSpec kQueryDatasetFields[] = {
    {FieldKind::Text{}, "sql", "Read-only query",
     "One SELECT statement; never reads files outside this dataset.", false, false},
    {FieldKind::Integer{1, 1000}, "limit", "Maximum rows",
     "At most 1,000 rows; 100 by default, with a separate 16 KiB response limit.", true, false},
    {FieldKind::Duration{}, "timeout", "At most",
     "A finite duration such as 5s, 30s or 2m.", false, false},
};

// The upper bound, 1,099,511,627,776, is 2^40 bytes or 1 TiB. The range itself starts at 1, while
// the 16 MiB minimum is given in the help text. The policy is checked during writes, so the file
// may exceed it for a time and is not a hard cap.
constexpr FieldSpec kOpenDatasetFields[] = {
    {FieldKind::FileName{}, "file_name", "Dataset file",
     "A .duckdb file inside the capture folder.", false, false},
    {FieldKind::Choice{kOpenModeChoices}, "mode", "Open mode",
     "Create refuses an existing file; open requires one.", false, false},
    {FieldKind::Integer{1, 1099511627776}, "max_bytes", "Dataset size policy",
     "Dataset-wide size policy, checked during writes; allocations may temporarily exceed it. Minimum 16 "
     "MiB.", false, false},
};

// The limit of 4,096 bytes is stated in the tool description. It counts bytes, so a note in a
// script that needs several bytes per character holds fewer characters.
constexpr FieldSpec kAnnotateDatasetFields[] = {
    {FieldKind::Text{}, "text", "Note",
     "A timestamped note saved in the dataset.", false, false},
};

// Here max_bytes is a hard ceiling on the whole bundle, unlike the size policy of open_dataset. An
// attempt reserves twice that amount, for a staged and a published copy, so a ceiling of 1 GiB
// reserves 2 GiB even if the export fails. The start time may be 0, the Unix epoch, and both ends
// of the time range are inclusive.
constexpr FieldSpec kExportDatasetFields[] = {
    {FieldKind::FileName{}, "folder", "New export folder",
     "A new folder inside the capture folder; existing files are never replaced.", false, false},
    {FieldKind::Choice{kExportFormatChoices}, "format", "File format",
     "Export format.", false, false},
    {FieldKind::TextList{}, "tables", "Tables",
     "Selected tables, or empty for the standard analysis bundle.", true, false},
    {FieldKind::Integer{0, kMaxI64}, "since_ms", "From Unix milliseconds",
     "Optional inclusive start time.", true, false},
    {FieldKind::Integer{0, kMaxI64}, "until_ms", "Until Unix milliseconds",
     "Optional inclusive end time.", true, false},
    {FieldKind::Integer{1, 1099511627776}, "max_bytes", "Export bytes",
     "Hard ceiling on all generated bundle files, including its manifest and loading instructions.", false, false},
    {FieldKind::Duration{}, "timeout", "At most",
     "A finite duration such as 5s, 30s or 2m.", false, false},
};

constexpr FieldSpec kConnectCameraFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Text{}, "size", "Size",
     "Webcams only, such as 1920x1080; empty uses the source default.", true, false},
    {FieldKind::Number{0.1, 240.0}, "fps", "Frame rate",
     "Webcams only; empty uses the source default.", true, false},
};

// Shared by start_live_view and stop_live_view, together with control::camera_schema.
constexpr FieldSpec kLiveViewFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
};

// The entries in values are written in the order given and as one atomic change, so a setting that
// depends on another belongs after it. An entry may carry an expected value, which is compared
// with the current one before anything is written. The limit of 16 entries is stated in words and
// not in the Settings kind.
constexpr FieldSpec kSetCameraFeaturesFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Settings{}, "values", "Settings",
     "1 to 16 feature, value and nullable expected-value entries.", false, false},
    {FieldKind::Boolean{}, "restart_stream", "Restart live view",
     "Temporarily stop live view for settings locked while streaming.", false, false},
};

// Offsets may be 0, but width and height start at 1 because a region without pixels has no
// meaning. Empty numbers keep the current region, and full replaces it with the maximum size and
// zero offsets. Values need not match the camera's increments, as the description says they are
// rounded.
constexpr FieldSpec kSetCameraRoiFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Boolean{}, "full", "Full sensor",
     "Restore full sensor dimensions and zero offsets.", false, false},
    {FieldKind::Integer{0, kMaxI64}, "x", "Left",
     "Horizontal sensor offset in pixels.", true, false},
    {FieldKind::Integer{0, kMaxI64}, "y", "Top",
     "Vertical sensor offset in pixels.", true, false},
    {FieldKind::Integer{1, kMaxI64}, "width", "Width",
     "Region width in pixels.", true, false},
    {FieldKind::Integer{1, kMaxI64}, "height", "Height",
     "Region height in pixels.", true, false},
};

// balance has an effect only with the auto mode. Leaving it empty uses the existing or default
// balance, which is not the same as sending 0, the quality end of the scale.
constexpr FieldSpec kSetAutoExposureFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Choice{kAutoModeChoices}, "mode", "Mode",
     "Automatic, hold, or restore pre-auto settings.", false, false},
    {FieldKind::Number{0.0, 1.0}, "balance", "Balance",
     "0 favors quality; 1 favors frame rate.", true, false},
};

// The command is free text and not a choice list, so a reader of this table cannot tell which
// names are accepted; the tool description names the permitted kinds and the refused ones.
constexpr FieldSpec kRunCameraCommandFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Text{}, "command", "Command",
     "An existing allowlisted command, such as TriggerSoftware.", false, false},
};

// An empty token means the latest change that this caller made on the camera. A change made by
// someone else is not picked up that way, so undoing cannot reverse another participant's work by
// accident.
constexpr FieldSpec kUndoCameraChangeFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "The camera to control.", false, false},
    {FieldKind::Text{}, "token", "Change token",
     "Empty uses this caller's latest change token for the camera.", true, false},
};

// These argument names tie in with the checks: check_tags, check_format and photo_count file their
// issues under "tags", "format" and "count", so a renamed field would no longer match the issues
// raised for it. photo_count takes its maximum from the caller, which has to agree with the 1,000
// given here.
constexpr FieldSpec kCapturePhotosFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
    {FieldKind::Integer{1, 1000}, "count", "Photos",
     "One photo by default.", true, false},
    {FieldKind::Choice{kPhotoFormatChoices}, "format", "Format",
     "PNG by default.", true, false},
    {FieldKind::FileName{}, "file_name", "File name",
     "A single file name or template, without folders. Existing files are numbered.", true, false},
    {FieldKind::Destination{}, "destination", "Destination",
     "Empty saves in the capture folder.", true, false},
    {FieldKind::Tags{}, "tags", "Tags",
     "Up to 16 short key/value tags.", true, false},
};

// check_storage looks up "bitrate" by this name in the call's arguments to suggest the longest
// recording that fits the budget; under another name it would fall back to general advice. An
// empty duration is allowed, and the description says such a recording stops before its 512 MiB
// reservation is reached. Codec, frame rate and bitrate fall back to the Video settings.
constexpr FieldSpec kStartRecordingFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
    {FieldKind::Duration{}, "duration", "Duration",
     "Use units, such as 90s, 15m or 1h30m; at least 1 second.", true, false},
    {FieldKind::FileName{}, "file_name", "File name",
     "A single file name or template, without folders. Existing files are numbered.", true, false},
    {FieldKind::Destination{}, "destination", "Destination",
     "Empty saves in the capture folder.", true, false},
    {FieldKind::Choice{kCodecChoices}, "codec", "Codec",
     "Uses the Video settings when empty.", true, false},
    {FieldKind::Number{0.1, 240.0}, "fps", "Frames per second",
     "Output frame rate; faster output repeats frames.", true, false},
    {FieldKind::Text{}, "bitrate", "Bitrate",
     "For example 4M; uses the Video settings when empty.", true, false},
    {FieldKind::Tags{}, "tags", "Tags",
     "Up to 16 short key/value tags.", true, false},
};

// A camera has at most one recording or stream at a time, so the camera alone identifies what to
// stop, and no job ID is needed.
constexpr FieldSpec kStopRecordingFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
};

// Exactly one of duration, count and until ends a schedule. The table marks the three alike and
// cannot state that rule, so the description does. Together with every, the ending fixes the
// number of photos: 5m over a duration of 1h spans twelve intervals. count goes up to 100,000
// here, against 1,000 for capture_photos, because the photos are spread over time.
constexpr FieldSpec kScheduleCapturesFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
    {FieldKind::Duration{}, "every", "Every",
     "A positive interval, such as 5m.", false, false},
    {FieldKind::Duration{}, "duration", "Duration",
     "Use units, such as 90s, 15m or 1h30m; at least 1 second.", true, false},
    {FieldKind::Integer{1, 100000}, "count", "Photos",
     "Choose one way to end.", true, false},
    {FieldKind::Time{}, "until", "Until",
     "HH:MM locally or RFC3339 with offset.", true, false},
    {FieldKind::Time{}, "start_at", "Start at",
     "Empty starts now; a local time is pinned on first check.", true, false},
    {FieldKind::Choice{kPhotoFormatChoices}, "format", "Format",
     "PNG by default.", true, false},
    {FieldKind::FileName{}, "file_name", "File name",
     "A single file name or template, without folders. Existing files are numbered.", true, false},
    {FieldKind::Destination{}, "destination", "Destination",
     "Empty saves in the capture folder.", true, false},
    {FieldKind::Tags{}, "tags", "Tags",
     "Up to 16 short key/value tags.", true, false},
};

// Needs both the camera and the job ID, since a camera can have several schedules active at once,
// up to 32 by the description of schedule_captures.
constexpr FieldSpec kCancelJobFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
    {FieldKind::Integer{1, kMaxI64}, "job_id", "Job",
     "The schedule's ID from list_jobs.", false, false},
};

// check_stream uses these names when it files issues under "camera", "url" and "duration". It
// refuses a URL that carries a password and sends the user to Stream password, which is the label
// of the last field, so label and message have to change together. That password row is the only
// one in these tables with its final flag set. check_stream does not connect the camera itself;
// one that is not connected yet needs a connect_camera step first.
constexpr FieldSpec kStreamToUrlFields[] = {
    {FieldKind::Camera{}, "camera", "Camera",
     "A connected or discovered camera.", false, false},
    {FieldKind::Url{}, "url", "Stream URL",
     "A destination URL without credentials.", false, false},
    {FieldKind::Duration{}, "duration", "Duration",
     "Use units, such as 90s, 15m or 1h30m; at least 1 second.", true, false},
    {FieldKind::Choice{kCodecChoices}, "codec", "Codec",
     "Uses the Video settings when empty.", true, false},
    {FieldKind::Number{0.1, 240.0}, "fps", "Frames per second",
     "Output frame rate; faster output repeats frames.", true, false},
    {FieldKind::Text{}, "bitrate", "Bitrate",
     "For example 4M; uses the Video settings when empty.", true, false},
    {FieldKind::Secret{}, "password", "Stream password",
     "Used only when starting the stream; never sent to the assistant.", true, true},
};

// The path must be absolute, with ~/ accepted as the home folder. The limits on the name, 1 to 64
// characters from a small set, are in the help text, since the Text kind takes no bounds here.
constexpr FieldSpec kCreateFolderDestinationFields[] = {
    {FieldKind::Text{}, "name", "Name",
     "A new destination name: 1..64 letters, digits, dots, underscores or hyphens.", false, false},
    {FieldKind::Folder{}, "path", "Capture folder",
     "An absolute folder for captures, such as ~/Captures/line-1.", false, false},
};

// Rows are positional, and the field table and schema builder in a row must describe the same
// arguments. Tools without arguments pair {} with schema::no_arguments. Names are used outside
// this table: check_storage compares them with capture_photos and schedule_captures to word its
// message, and camera_step tells the user to propose connect_camera. The first of the two closing
// booleans is false for tools such as get_overview and list_camera_setups, whose text says they
// work without a session. The descriptions repeat ranges and defaults from the field tables, so
// edit both together.
constexpr ToolEntry kCatalogue[] = {
    {"get_overview", "Get overview",
     "Summarize this Rudivedava session and computer: the local time and UTC offset, whether a session is "
     "running, connected cameras (ID, name, kind, live view, recording, jobs, auto exposure, last error), "
     "cameras found by the last discovery, saved destinations, the storage budget and its use, recording "
     "defaults (codec, fps, bitrate) and FFmpeg encoders. Call this first, and use only the camera IDs, "
     "names and destination names it and the other tools return. Works without a session. Read-only.",
     {}, &schema::no_arguments, Risk::observe, ToolKind::read, false, false},
    {"list_cameras", "List cameras",
     "List connected cameras with their state (live view, frame rate, size, pixel format, recording, "
     "jobs, auto exposure, the change undo would revert) and the cameras found by discovery that are not "
     "connected. discover true searches the network and this computer for about 3 s and needs a running "
     "session; it runs at most once per request, and later calls reuse its result. include_simulated also "
     "lists simulator cameras (sim:N), which make synthetic test images. Webcams are listed by their own "
     "names. Read-only: never connects a camera.",
     kListCamerasFields, &read::list_cameras_schema, Risk::observe, ToolKind::read, false, false},
    {"list_destinations", "List destinations",
     "List the saved folders captures and recordings can go to: name, location, free space and any "
     "problem such as an unmounted drive. A null destination saves to the default capture folder, listed "
     "as default. Read-only.",
     {}, &schema::no_arguments, Risk::observe, ToolKind::read, false, false},
    {"get_storage", "Get storage",
     "Report the storage budget captures and recordings must fit in (bytes, files, maximum age, and "
     "whether a full budget stops captures or deletes the oldest), what is used and reserved, what is "
     "left, and free disk space at the capture folder. Read-only.",
     {}, &schema::no_arguments, Risk::observe, ToolKind::read, false, false},
    {"list_jobs", "List jobs",
     "List work running in the background: scheduled captures (job ID, status, progress, interval, next "
     "and last capture times, file names, last file, error) and recordings or streams (target, start and "
     "end times). camera null lists every camera. Running recordings and schedules cannot be edited: stop "
     "or cancel them and start new ones. Use job IDs with wait_for and cancel_job. Read-only.",
     kListJobsFields, &read::list_jobs_schema, Risk::observe, ToolKind::read, true, false},
    {"get_camera_features", "Get camera features",
     "Read a connected camera's settings. With search and names null it returns the imaging controls the "
     "camera has: exposure, gain, white balance, gamma, black level, pixel format, size and offsets, "
     "binning, decimation, frame rate, trigger, focus, zoom, iris, lighting and webcam video mode. search "
     "matches part of a name; names reads exact features. Each has value, unit, min, max, inc, choices, "
     "writable, locked_while_streaming (change only while live view is stopped) and managed_by_auto "
     "(setting it turns auto exposure off). Rudivedava manages transport, network, user set and file "
     "features; they are never listed. Webcams have no exposure, gain or white balance controls. "
     "Read-only.",
     kGetCameraFeaturesFields, &read::get_camera_features_schema, Risk::observe, ToolKind::read, true, false},
    {"list_camera_setups", "List camera setups",
     "List the camera setups the user saved: name, the camera model it was saved from, when, how many "
     "values it holds, its note and whether it turns on auto exposure. camera (a connected camera, or "
     "null) adds how each setup matches it: same_camera, same_model, other_model (restoring needs "
     "allow_other_model) or unknown_source. Use preview_camera_setup to see what restoring one would "
     "change. Saving and deleting setups is left to the user; no tool does it. Works without a session. "
     "Read-only.",
     kListCameraSetupsFields, &setups::list_schema, Risk::observe, ToolKind::read, false, false},
    {"preview_camera_setup", "Preview camera setup",
     "Compare a saved setup with a connected camera without changing it. Returns the values a restore "
     "would change (feature, saved, current, risk reversible or disruptive, stream_locked), how many "
     "already match, values the camera cannot take (not_applied with a reason), the model match and "
     "warnings, restarts_stream, and blocked when a recording or scheduled captures prevent the restore, "
     "and approval (reversible or human_only, with approval_reason): what apply_camera_setup would need. "
     "At most 40 changes and 20 not-applied rows are listed, with truncated true; `rudivedava setup diff` "
     "shows all. Read-only.",
     kSetupFields, &setups::setup_schema, Risk::observe, ToolKind::read, true, false},
    {"inspect_frame", "Inspect frame",
     "Measure a connected camera's newest frame: exposure (mean, percentiles, clipped highlights, crushed "
     "shadows, histogram, colour means), the auto exposure meter, focus scores and notes, with a "
     "downscaled image when images are allowed. fresh (0..10, default 1) waits for that many new frames; "
     "use 2 after changing settings on a real camera. max_dimension (0 or 256..1568, default 1024) is the "
     "image's longest edge; 0 sends measurements only. region (x, y, width, height from 0 to 1) crops "
     "that part at full resolution and is where focus is measured; use it, not a larger image, to see "
     "detail. include_image false skips the image. A stopped camera takes one frame and stays stopped; a "
     "triggered camera needs TriggerSoftware. Compare focus scores only for the same region. Never "
     "changes settings or saves files.",
     kInspectFrameFields, &read::inspect_frame_schema, Risk::observe, ToolKind::read, true, false},
    {"wait_for", "Wait",
     "Wait without using a round, reading the session every 250 ms. until: time waits the whole timeout; "
     "frames waits for that many new frames (1..1000) from camera; auto_settled waits until camera's auto "
     "exposure is stable or limited; job_done waits until job job_id ends; recording_stopped waits until "
     "camera stops recording or streaming; activity waits until someone else uses the session (on camera, "
     "or anywhere when camera is null). timeout is a duration from 1s to 10m, such as 30s, 2m or 1m30s. "
     "Returns satisfied, waited_ms, reason (met, timeout, human_change or stopped) and the camera's "
     "state. Use wait_for instead of calling inspect_frame repeatedly.",
     kWaitForFields, &read::wait_for_schema, Risk::observe, ToolKind::read, true, false},
    {"get_dataset", "Inspect dataset",
     "Inspect the current dataset identity, row counts, size, limits and errors, plus the standard table "
     "names. Does not query rows or open a file. Use query_dataset for read-only SQL and export_dataset "
     "for an analysis bundle.",
     {}, &schema::no_arguments, Risk::observe, ToolKind::read, true, false},
    {"query_dataset", "Query dataset",
     "Run one read-only SELECT against the exact current dataset, timeout 1s..30s, limit 1..1000 (100 by "
     "default). Built-in model queries first copy the standard tables into a bounded private snapshot, "
     "removing camera serials and private locator details before SQL runs. A snapshot beyond 100,000 rows "
     "or 16 MiB of transferred data fails explicitly. Results have a 16 KiB cap with truncation markers. "
     "Requires permission to send data to the model. Use get_dataset for table names;",
     kQueryDatasetFields, &data::query_schema, Risk::observe, ToolKind::read, true, false},
    {"open_dataset", "Open dataset",
     "Open or create a .duckdb catalog inside the capture folder, with a positive dataset-wide size "
     "policy checked during writes; physical allocations can overshoot. The checked current slot is "
     "matched again before opening. An already-open file keeps its size policy; close it with approval "
     "before changing that policy or opening another file. Never overwrites or clears a database.",
     kOpenDatasetFields, &data::open_schema, Risk::bounded, ToolKind::configure, true, false},
    {"close_dataset", "Close dataset",
     "Close only the exact reviewed dataset instance. This may affect other work, so approval is "
     "required. The database and saved captures remain on disk.",
     {}, &schema::no_arguments, Risk::disruptive, ToolKind::control, true, false},
    {"annotate_dataset", "Add dataset note",
     "Save a timestamped note of at most 4,096 bytes in the exact reviewed dataset. Does not change "
     "captured files or camera settings.",
     kAnnotateDatasetFields, &data::note_schema, Risk::bounded, ToolKind::control, true, false},
    {"export_dataset", "Export analysis bundle",
     "Export the exact reviewed dataset into a new folder under the capture folder, with a hard bundle "
     "max_bytes and timeout. Each attempt reserves twice max_bytes for staged and published copies, "
     "including failed attempts. Keep max_bytes within limits_remaining.export_bundle_bytes. Select csv, "
     "parquet, json or jsonl and optional tables/time range. Returns manifest, row counts, files and "
     "checksums. Existing folders are refused. Unsupported bounded formats fail explicitly.",
     kExportDatasetFields, &data::export_schema, Risk::bounded, ToolKind::capture, true, false},
    {"connect_camera", "Connect camera",
     "Connect a camera from list_cameras, or a selector entered by the user. size (WxH, 16..8192 pixels "
     "per side) and fps (0.1..240) apply only to host webcams; use set_camera_features for other cameras. "
     "Does not start live view. Already connected cameras need no command.",
     kConnectCameraFields, &control::connect_schema, Risk::reversible, ToolKind::control, true, false},
    {"start_live_view", "Start live view",
     "Start acquisition on a connected camera. A scanner start can feed and scan pages and needs "
     "approval. To connect a camera first, propose connect_camera.",
     kLiveViewFields, &control::camera_schema, Risk::reversible, ToolKind::control, true, false},
    {"stop_live_view", "Stop live view",
     "Stop acquisition on a connected camera. Refuses while a recording, stream or scheduled captures are "
     "active: stop or cancel them first. A stopped camera can still be inspected without saving a file.",
     kLiveViewFields, &control::camera_schema, Risk::reversible, ToolKind::control, true, false},
    {"set_camera_features", "Set camera settings",
     "Set 1..16 feature values atomically, in the given order, with one undo token. Values and optional "
     "expect values are strings. expect checks the current value before any write. Rudivedava-managed "
     "transport, persistence, registers and commands are refused. A managed imaging setting turns auto "
     "exposure off. restart_stream allows Stop, SetMany, Start for stream-locked settings only while no "
     "recording or scheduled captures are active.",
     kSetCameraFeaturesFields, &control::features_schema, Risk::reversible, ToolKind::control, true, false},
    {"set_camera_roi", "Set camera region",
     "Set a sensor region in pixels, rounding dimensions and offsets to the camera's increments and "
     "bounds. Empty values keep the current region. full true uses WidthMax and HeightMax and resets "
     "offsets. One atomic write resets offsets, sets size, then sets offsets. An idle live view is "
     "restarted when needed; stop recordings and scheduled captures first.",
     kSetCameraRoiFields, &control::roi_schema, Risk::reversible, ToolKind::control, true, false},
    {"set_auto_exposure", "Set auto exposure",
     "Choose auto, hold (turn auto off and keep its current values), or revert (turn auto off and restore "
     "the values before auto). balance applies only to auto, from 0 for quality to 1 for frame rate; null "
     "uses the existing/default balance. Use wait_for auto_settled before inspecting the result.",
     kSetAutoExposureFields, &control::auto_schema, Risk::reversible, ToolKind::control, true, false},
    {"run_camera_command", "Run camera command",
     "Execute an existing TriggerSoftware, TimestampLatch or one-shot AutoOnce-style command. "
     "AcquisitionStart and AcquisitionStop map to live-view tools and preserve their checks. Other "
     "commands, including reset, firmware, transport, files and user sets, are refused. Commands cannot "
     "be undone.",
     kRunCameraCommandFields, &control::command_schema, Risk::reversible, ToolKind::control, true, false},
    {"undo_camera_change", "Undo camera change",
     "Undo a camera change using its camera_change token. token null selects the latest token this caller "
     "obtained on that camera, never another participant's latest change. A token belongs to one camera "
     "worker lifetime; conflicts are reported without overwriting newer changes.",
     kUndoCameraChangeFields, &control::undo_schema, Risk::reversible, ToolKind::control, true, false},
    {"apply_camera_setup", "Restore camera setup",
     "Restore a saved setup on a connected camera as one camera change with one undo token; a failure "
     "restores every value. The step pins the setup's content, so a setup edited after review is refused. "
     "A setup that changes only image-quality values is reversible; one that changes other values, such "
     "as trigger, line or counter settings, needs a person's approval every time, and the camera refuses "
     "a disruptive change the reviewed step did not list. allow_other_model restores a setup saved from "
     "another model where both have the values. A restore that must restart live view is refused while a "
     "recording or scheduled captures run. Preview with preview_camera_setup first. Saving and deleting "
     "setups is left to the user.",
     kSetupFields, &setups::setup_schema, Risk::reversible, ToolKind::configure, true, false},
    {"capture_photos", "Capture photos",
     "Save 1..1000 photos (default 1) as png (default), jpeg, raw, pgm or ppm. Connects a discovered "
     "camera first. File names are single templates; existing files are numbered. Scanners consume pages "
     "and wait up to 60 seconds per page.",
     kCapturePhotosFields, &capture::photos_schema, Risk::bounded, ToolKind::capture, true, false},
    {"start_recording", "Start recording",
     "Record video with a worker-enforced duration, such as 90s, 15m or 1h30m (1 second..10 years). "
     "Codec, fps and bitrate default to Video settings. Without a duration stops before the 512 MiB "
     "reservation is reached. One recording or stream per camera. Keep Rudivedava open and the computer "
     "awake. Existing files are numbered.",
     kStartRecordingFields, &capture::recording_schema, Risk::bounded, ToolKind::capture, true, false},
    {"stop_recording", "Stop recording or streaming",
     "Finish this camera's current recording or stream. Stopping work started by someone else needs "
     "approval. It does not cancel scheduled captures.",
     kStopRecordingFields, &capture::camera_schema, Risk::bounded, ToolKind::capture, true, false},
    {"schedule_captures", "Schedule captures",
     "Save photos every interval (units required, such as 5m), ending by exactly one of duration, count "
     "or until. Times accept HH:MM locally or RFC3339 with an offset and are pinned on first check. At "
     "most 100000 photos and 32 active schedules per camera. Keep Rudivedava open and awake; missed slots "
     "catch up on wake. Scanners consume pages.",
     kScheduleCapturesFields, &capture::schedule_schema, Risk::bounded, ToolKind::capture, true, false},
    {"cancel_job", "Cancel scheduled captures",
     "Cancel one scheduled capture job by the ID returned by list_jobs. Cancelling a job started by "
     "someone else needs approval. Files already saved stay saved.",
     kCancelJobFields, &capture::cancel_schema, Risk::bounded, ToolKind::capture, true, false},
    {"stream_to_url", "Stream to a URL",
     "Send video to an RTSP, RTMP or SRT URL. Always needs approval. Never put a password or stream key "
     "in the URL; enter it in Stream password instead. Duration uses units; empty runs until stopped. One "
     "recording or stream per camera. Codec, fps and bitrate use Video settings by default.",
     kStreamToUrlFields, &capture::stream_schema, Risk::disruptive, ToolKind::capture, true, false},
    {"create_folder_destination", "Create folder destination",
     "Create a named capture folder without replacing an existing destination. path must be absolute (~/ "
     "expands to your home). Refuses filesystem roots, the home folder itself, hidden path components, "
     "the runtime and state folders, and system and settings folders. The folder is created when the step runs. A "
     "person must approve destination creation.",
     kCreateFolderDestinationFields, &destinations::folder_schema, Risk::human_only, ToolKind::configure, false, false},
};

}  // namespace

// The span covers a constant array with static storage, so it stays valid for the life of the
// program, and it keeps the order of the table.
std::span<const ToolEntry> catalogue() { return kCatalogue; }

// Compares the whole name, case included, and returns the first match, so a second row with the
// same name would be unreachable from here. The scan is linear, which suits a table of a few dozen
// rows. The result points into the static table and needs no release.
const ToolEntry* entry(std::string_view name) {
  for (const ToolEntry& s : kCatalogue) {
    if (s.name == name) return &s;
  }
  // An unknown name is an ordinary result, and callers have to test for null before using the
  // entry.
  return nullptr;
}

// The short form for listing tools: it leaves out the description and the schema, which are the
// long parts. The text is copied into std::string, so the JSON does not depend on the entry's
// views.
json::Value ToolEntry::index_json() const {
  json::Value out = json::Value::object();
  out["name"] = std::string(name);
  out["title"] = std::string(title);
  out["kind"] = std::string(tool_kind_word(kind));
  out["risk"] = std::string(risk_word(risk));
  out["needs_session"] = needs_session;
  out["needs_vision"] = needs_vision;
  return out;
}

// Builds the schema on the first request and returns the same object afterwards. Entries with the
// same builder, such as start_live_view and stop_live_view, share one cached value. The reference
// stays good after the lock is released because nothing erases or rewrites a cached schema. The
// schema pointer must not be null, as it is called without a test.
const json::Value& ToolEntry::argument_schema() const {
  static std::mutex mutex;
  // Keyed by builder, so an entry made outside the catalogue is served too;
  // map nodes never move, so the references stay good.
  static std::map<json::Value (*)(), json::Value> built;
  // Held while the builder runs, so two threads cannot build the same schema at once. The mutex is
  // not recursive, which means a builder must not call argument_schema itself.
  std::lock_guard lock(mutex);
  auto it = built.find(schema);
  // If the builder throws, nothing has been inserted yet, and the next request tries again.
  if (it == built.end()) it = built.emplace(schema, schema()).first;
  return it->second;
}

// Starts from index_json so that the short and the full form cannot disagree on the values they
// share.
json::Value ToolEntry::description_json() const {
  json::Value out = index_json();
  out["description"] = std::string(description);
  // The assignment copies the cached schema, so a caller may change the returned JSON without
  // affecting later requests.
  out["input_schema"] = argument_schema();
  return out;
}

}  // namespace rudivedava::tools
