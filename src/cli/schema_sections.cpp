// The fixed sections of the automation contract. Each text restates a rule
// that another part of the program carries out; the numbers in them are
// those parts' own.

#include "cli/schema.hpp"
#include "simulation/simulation.hpp"
#include "media_forward/config.hpp"
#include "storage/admission.hpp"
#include "storage/free_space/free_space.hpp"
#include "storage/policy.hpp"

namespace rudivedava::cli::contract {

using V = json::Value;

// Appending one text at a time keeps the result an array whatever the number of texts: two strings
// cannot be taken for a key and its value, and an empty list gives an empty array.
json::Value texts(std::initializer_list<const char*> list) {
  V out = V::array();
  for (const char* t : list) out.push_back(t);
  return out;
}


// Tells how a command finds its camera: through a running session, by a direct selector, or by a
// name that has to lead to one camera.
V selection() {
  V s = V::object();
  // The number of active sessions decides. With one the command attaches, with none it works
  // directly where it can, and with two it needs --session or --direct. A binary capture to
  // standard output is the exception: it gets a temporary worker even while a session is active.
  s["automatic"] =
      "Camera/session commands attach to the only authenticated active session; zero sessions falls back to direct operation where "
      "supported; multiple sessions require --session NAME or --direct. Binary stdout captures always use a temporary worker.";
  // The selectors form one string, joined from adjacent literals and separated by bars. A new
  // selector needs its own bar, or it runs into the one before it.
  s["direct"] =
      "--camera ID|serial|IPv4|sim:NAME|RTSP/SRT/media URI|avfoundation:NAME_OR_INDEX[?size=WxH&fps=F]|v4l2:/dev/videoN[?size=WxH&fps=F]"
      "|dshow:video=NAME[?size=WxH&fps=F]|onvif:http://HOST[:PORT]/PATH|onvif://[USER:PASS@]HOST[:PORT][/PATH]|hub:NAME/CAMERA"
      "[?stream=MODE&fps=F]|scanner:sane:DEVICE|scanner:wia:ID|scanner:ica:UUID";
  // The variable and the option are treated differently: an explicit --session beside --direct is
  // a conflict, while a set RUDIVEDAVA_SESSION simply loses. A script can therefore bypass the
  // session of its environment for one command.
  s["direct_mode"] = "--direct --camera ID bypasses automatic session attachment; --direct conflicts with explicit --session and overrides RUDIVEDAVA_SESSION";
  s["existing_session"] = "--session NAME [--camera ID] targets an existing visible GUI or headless worker";
  // Gives the names alone. Some are explained where they take effect: the actor variables in
  // activity, RUDIVEDAVA_EFFICIENCY in efficiency, and the two directory variables in doctor.
  s["environment"] = texts({"RUDIVEDAVA_CAMERA", "RUDIVEDAVA_SESSION", "RUDIVEDAVA_SESSION_DIR", "RUDIVEDAVA_CACHE_DIR", "RUDIVEDAVA_HWACCEL",
                            "RUDIVEDAVA_EFFICIENCY", "RUDIVEDAVA_ACTOR", "RUDIVEDAVA_ACTOR_KIND"});
  // Exact identifiers come before names. For a camera of model Cam 20 the name 20 matches as a
  // whole word, but 2 does not. Two cameras of that model make the name ambiguous and end in exit
  // 3, so a script that must keep its target should pass an ID.
  s["matching"] =
      "An exact ID, serial or address wins; otherwise a bare name opens the one local camera whose model or name (the ID after its kind) "
      "equals it, or whose model contains it as whole words, ignoring case (never part of a serial or ID), and stderr names the camera "
      "chosen. Hub cameras need their exact selector; several matches fail with exit 3. connect and select take the camera as an "
      "argument or from --camera / RUDIVEDAVA_CAMERA. Scripts should use IDs from discover.";
  // The same relative text can mean two files: file:clip.mp4 on the command line is looked up in
  // the caller's directory, but in a workflow it is looked up beside the workflow file. The paths
  // member of workflow gives the matching rule for outputs.
  s["source_base"] =
      "Relative file: and sim:replay: inputs, and existing bare media paths, resolve in the calling terminal for CLI/RPC and beside the "
      "file for workflows; network/device locators keep their meaning";
  // One reply can speak of two cameras. active_camera stays the session's selection while the
  // top-level fields follow the camera asked for, so a reader must take target_camera as the owner
  // of those fields.
  s["addressed_status"] =
      "status --camera retains session context and actual active_camera selection; target_camera identifies the camera whose top-level "
      "connected/features/streaming/forwarding/jobs/history fields are returned";
  return s;
}

// Covers what is saved and how: names and conflicts, the tags and metadata stored with a file, and
// the shapes of the results. placeholders and result are built apart and moved in, so additions to
// them belong before their move.
V capture() {
  V c = V::object();
  c["formats"] = texts({"png", "jpeg", "raw", "pgm", "ppm"});
  // The image bytes take standard output for themselves, which leaves no room there for a JSON
  // result. The raw format is just the example's choice; without --format this output is png, as
  // format_default says.
  c["stdout"] = "--camera ... capture -n 1 -o - --format raw; no --json; stdout must be a pipe or file, not a terminal";
  c["destination"] =
      "--destination NAME (or \"destination\" in capture/schedule/forward RPC): -o is a relative name inside a saved folder; see "
      "destination list and volumes";
  // For example shot.jpg without --format is saved as jpeg and a folder of frames as png. shot.png
  // with --format jpeg ends in exit 2, while shot.jpg with --format jpeg passes, because both
  // spellings mean one format.
  c["format_default"] =
      "Known single file/template extension infers png/jpeg/raw/pgm/ppm; sequences to directories and stdout default to png; --format "
      "overrides inference, but an explicit format that differs from a png/jpg/jpeg/raw/pgm/ppm extension in the name is a usage error "
      "(exit 2; jpg and jpeg are the same)";
  c["path_base"] =
      "CLI capture/record/RPC local output paths resolve in the calling terminal; workflow paths resolve beside their file; named "
      "destination paths remain relative to the destination";
  // Examples: shot in raw format becomes shot.raw, and in a folder whose highest number is 41 the
  // next file is frame-000042. A sequence sent to shots.png has two outcomes: the command line
  // refuses it unless that directory exists, while a request or workflow step saves into a folder
  // of that name. Keep both cases when editing this text.
  c["paths"] =
      "An output is a file, a directory (an existing one, or a name ending in a separator, where numbering continues frame-NNNNNN after "
      "the highest existing number) or a template. A name whose last component has no extension gets the format's extension (.png, "
      ".jpg, .raw, .pgm, .ppm). With -n above 1 the CLI refuses a name ending in an image extension that is not an existing directory "
      "(usage, exit 2: use a template with {seq} or {frame}, or a folder) and an explicit --format that contradicts an image extension, "
      "while request and workflow capture steps save such a sequence into a folder of that name. {seq} picks the next free number; "
      "other existing names fail unless on_exists=number; files are never overwritten.";
  // The keys are the words written between braces in a template, except schedules and clock, which
  // are notes about the placeholders.
  V placeholders = V::object();
  placeholders["camera"] = "model-serial, limited to A-Z a-z 0-9 . _ - (at most 64 bytes)";
  placeholders["date"] = "YYYY-MM-DD";
  placeholders["time"] = "HHMMSS";
  placeholders["datetime"] = "YYYYMMDD-HHMMSS";
  // Counts on from the files already in the folder, while frame starts again at 000001 with the
  // next request. A fixed name with {frame} alone therefore meets its own earlier files on a
  // second request; with {seq} it finds free names.
  placeholders["seq"] = "next free number in that folder for that pattern, 4 or more digits; file name only";
  placeholders["frame"] = "1-based index within the request, 6 digits";
  // The value stays one path component, so a separator inside it opens no further folder: a/b
  // becomes a_b, and .x becomes _.x. If {seq} could follow directly, the value lot1 and the number
  // 0001 would run together as lot10001.
  placeholders["tag:KEY"] =
      "the capture context value for KEY (--context KEY=VALUE) as one path component: trimmed; / \\ < > : \" | ? * become _; trailing "
      "dots and spaces removed; a leading dot or a Windows device name is prefixed with _; at most 128 bytes; an empty or missing tag is "
      "a usage error (exit 2), and {seq} cannot directly follow it";
  placeholders["schedules"] = "a schedule keeps the context it was created with, so changing tags later does not move its files";
  placeholders["clock"] = "local time when the frame is requested; wall_ms is UTC milliseconds";
  c["placeholders"] = std::move(placeholders);
  // With number, a taken shot.png leads to shot-0001.png and, if that exists too, to
  // shot-0002.png. With fail, the conflict shows before acquisition or encoding starts, so it
  // costs no frame.
  c["on_exists"] = V{{"values", texts({"fail", "number"})},
                     {"default", "fail"},
                     {"number", "an existing name without {seq} becomes stem-0001.ext, stem-0002.ext, ..."},
                     {"applies_to", "capture, schedule and local recordings (record/forward)"},
                     {"taken",
                      "a taken name fails before acquisition or encoding starts (exit 1, operation_failed); the CLI adds "
                      "error.details.hint with the {seq} template and --on-exists number that would save it"}};
  // The key pattern allows one lower-case letter and up to 31 more characters, 32 in total: lot_7
  // passes, 7lot and Lot do not. Sixteen values of 256 bytes come to 4096 bytes, a quarter of the
  // 16384 that metadata gives as its max_bytes.
  c["context"] = V{{"cli", "--context KEY=VALUE (repeatable)"},
                   {"keys", "^[a-z][a-z0-9_]{0,31}$"},
                   {"max_entries", 16},
                   {"max_value_bytes", 256},
                   {"duplicate_key", "usage error (exit 2)"},
                   {"recorded", "echoed in the capture result, kept on scheduled jobs and stored with each file in an open dataset"},
                   {"embedded",
                    "written into each saved PNG (iTXt 'rudivedava' JSON, and Description as key=value; ...) and JPEG (COM JSON), "
                    "including note"}};
  // PNG and JPEG carry the same JSON in different containers. The raw, pgm and ppm files carry
  // none, so for them the context has to be taken from the capture result, the scheduled job or
  // the dataset.
  c["metadata"] = V{
      {"png", "iTXt chunk with keyword 'rudivedava' holding compact JSON; tags also in iTXt 'Description'"},
      {"jpeg", "COM segment holding the same JSON"},
      {"none", texts({"raw", "pgm", "ppm"})},
      {"fields", "{rudivedava:version,frame_id,timestamp_ns,wall_ms,width,height,pixel_format:name,camera?:{vendor,model},settings?,context?}"},
      {"settings", texts({"ExposureTime", "ExposureTimeAbs", "ExposureAuto", "Gain", "GainRaw", "GainAuto", "BlackLevel", "Gamma",
                          "BalanceWhiteAuto", "AcquisitionFrameRate", "AcquisitionFrameRateAbs", "TriggerMode", "TriggerSource",
                          "BinningHorizontal", "BinningVertical", "OffsetX", "OffsetY", "ReverseX", "ReverseY"})},
      {"excludes", "serial numbers, addresses and source URLs"},
      {"max_bytes", 16384},
      {"channels", "monochrome PNG and PGM are one 8-bit gray channel; color and Bayer PNG are 8-bit RGB"}};
  // The shapes are written in a shorthand, not in a schema language: a question mark marks a
  // member that may be absent, a bar separates alternatives, and square brackets mean an array.
  V result = V::object();
  // bytes does not depend on the file format: a 640 by 480 frame at one byte a pixel is 307200
  // bytes whether saved as png or raw, while file_bytes is the size on disk. If the third frame of
  // five fails, the message starts with saved 2 of 5, so a caller must expect kept files even
  // after an error.
  result["capture"] =
      "{files:[path],frames:[{id,width,height,pixel_format,pixel_format_name,timestamp_ns,bytes,file_bytes?,wall_ms,settings?,file?}],"
      "count,context?,destination?}: bytes is the raw acquired frame size, file_bytes the saved file size (absent for standard output), "
      "settings maps the camera's allow-listed acquisition features to their values; a burst that fails part way keeps its saved frames "
      "and its error category, with a message that starts with saved N of M frames to FOLDER (names)";
  // stopped comes in two shapes. When the session ended a timed recording, by is duration; when
  // the session did not end it on time, the conditional-stop result stands there instead. A reader
  // should test for by before it looks for stats, which may be absent as well.
  result["record"] =
      "{forwarding,forwarding_id,since_ms,until_ms?,path?,stopped?}: path is the local recording file; until_ms is the nominal UTC "
      "deadline of a timed recording (elapsed time and computer sleep count; backward clock changes do not extend it). With --duration, "
      "stopped is {forwarding:null,by:\"duration\",stats?:{accepted,written,dropped,late,stalled,recording?:{path,bytes,started_ms,"
      "ended_ms,encoder}}} when the session ended it on time (stats absent from a worker that does not report them), else the "
      "conditional-stop result";
  // The members present tell the cases apart: forwarding_id without forwarding_until_ms is an
  // open-ended run, with it a timed one, and recording_path marks a local file.
  result["status"] =
      "forwarding_id and forwarding_since_ms per camera and at the top level while forwarding, forwarding_until_ms while a timed "
      "recording or forward runs, and recording_path (the resolved absolute file; forwarding keeps the requested output) while a local "
      "recording runs";
  // The identity matters when runs follow each other. If recording A has ended and B has started,
  // a late stop meant for A still names A, is refused and leaves B running. A plain stop-forward
  // has no such check and stops whatever runs at that moment.
  result["conditional_stop"] = V{
      {"rpc", V{{"op", "stop_forward_if"}, {"forwarding_id", "32 lowercase hexadecimal characters"}}},
      {"behavior",
       "Stops only the acknowledged forwarding instance. A different current identity is refused without stopping it. Timed CLI fallback "
       "and assistant cleanup use this form; explicit human stop-forward stops the current instance."}};
  // late is a part of dropped, so the two must not be added: 10 dropped with 4 late means 6 frames
  // lost for other reasons.
  result["stop_forward"] =
      "{forwarding:null,stats:{accepted,written,dropped,late,stalled,encoder,error,recording?}|null}; stop_forward_if returns the same "
      "shape; a timed command-line fallback or an interruption adds the conditional-stop result as stopped; normal timed completion "
      "returns {forwarding:null,by:duration,stats?}; late counts frames lost while the encoder was still busy (dropped includes them); "
      "stalled means no new camera frame for 2 s";
  c["result"] = std::move(result);
  return c;
}

// Separates lost camera frames from frames that a viewer merely did not see. dropped mixes the
// two: 2 receive errors and 5 skipped previews make 7, although captures and recordings still
// received those 5 frames. Read lost to judge missing data.
V status() {
  return V{{"frames", "frames the worker acquired"},
           {"lost", "frames lost on the camera link (incomplete or missing) or in the worker"},
           {"preview_skipped", "preview frames the shared ring replaced while a viewer read it; captures and recordings still receive them"},
           {"dropped", "worker receive errors plus preview_skipped"},
           {"scope", "top level for the selected camera, and per camera in cameras[]"}};
}

// The two ways to write several settings differ on failure. If the second of three assignments
// fails, set leaves the first one applied, while set_many puts the first value back. After a
// success, a set_many needs one undo for the whole group.
std::string writes() {
  return "Camera operations are ordered per camera across GUI, browser and IPC participants; different cameras run independently. "
         "Concurrent scheduled jobs on the same camera share acquisition. Multiple set assignments apply sequentially; failures may leave "
         "earlier assignments applied. RPC set_many writes 1..32 {feature, value} pairs in order as one camera change: a failure restores "
         "every value it wrote, and success returns one camera_change token that undoes them together.";
}

// Builds its example as real JSON, not as text. The order of the steps is the order of execution,
// so the connect has to come before the set and the capture that use the same simulated camera.
V workflow() {
  V steps = V::array();
  steps.push_back(V{{"command", V{{"op", "connect"}, {"camera", "sim:0"}, {"timeout_ms", 2000}}}});
  // Here the camera stands beside the command, whereas the connect step names it inside the
  // command as the thing to connect. The feature value is passed as text, even for a number.
  steps.push_back(V{{"camera", "sim:0"}, {"command", V{{"op", "set"}, {"feature", "ExposureTime"}, {"value", "5000"}}}});
  steps.push_back(V{{"camera", "sim:0"},
                    {"command", V{{"op", "capture"}, {"output", "shot.png"}, {"count", 1}, {"timeout_ms", 2000}, {"format", "png"}}}});
  V w = V::object();
  w["cli"] = "workflow validate FILE | workflow apply FILE [--dry-run]; '-' reads stdin";
  // steps is moved into the document here, so further example steps must be added before this
  // line.
  w["document"] = V{{"version", 1}, {"steps", std::move(steps)}};
  // 1048576 bytes is 1 MiB. Both limits are literals, so a change to the limits that are applied
  // has to be repeated here by hand.
  w["limits"] = V{{"bytes", 1048576}, {"steps", 256}};
  w["validation"] = "Strict fields; validate every step before execution; stdout captures rejected; camera-specific constraints remain live";
  // Nothing is rolled back. If step 3 of 5 fails, steps 1 and 2 keep their effects and steps 4 and
  // 5 do not run. Applying the same file again therefore repeats the first two steps, and
  // error.details tells where to resume.
  w["execution"] =
      "Apply requires a persistent session. Steps execute in order and stop on first failure; earlier effects remain applied. JSON "
      "error.details records completed steps and the failing step. Streams/jobs continue in the session after the CLI exits.";
  w["paths"] =
      "Relative outputs resolve beside the workflow file; stdin uses caller directory; destination-relative names and stream URLs retain "
      "their meaning";
  return w;
}

// Describes the shared record of actions in a session. A client takes the history with its
// revision and then waits for changes after that revision, over HTTP or private IPC, so it has no
// need to poll in a tight loop.
V activity() {
  V a = V::object();
  a["snapshot"] = "status.activity; status.activity_revision";
  // The caller names itself, so these fields tell people who acted and must not decide what a
  // participant may do.
  a["actor"] = V{{"fields", V{{"id", "stable participant identifier"}, {"name", "display name"}, {"kind", "human or agent"}}},
                 {"cli", "--actor NAME --actor-kind human|agent; RUDIVEDAVA_ACTOR and RUDIVEDAVA_ACTOR_KIND"},
                 {"identity", "Self-reported attribution; not authentication. Unnamed CLI calls use a process identity."}};
  a["origins"] = texts({"client", "gui"});
  // These are states of a command; those of a job stand in scheduling.states. A schedule command
  // reads succeeded once it is acknowledged, while its job may still be pending or may fail later,
  // so the outcome has to be read from entry.job.
  a["states"] = texts({"queued", "running", "succeeded", "failed"});
  a["job"] =
      "Schedule acknowledgment is succeeded; entry.job tracks id, worker_pid, status, count, captured, last_file and error through "
      "completion/cancellation/failure.";
  a["display"] =
      "Desktop and browser show actor, target, command lifecycle, progress, errors and saved outputs across cameras. Completed commands "
      "remain visible after selection/disconnect. Each human view keeps its own selected camera.";
  // The loop is to ask without after, keep the revision, then ask again with after set to it. The
  // 20000 ms of the example stays below the 25000 ms maximum, and the client's own HTTP timeout
  // has to be longer than the wait it asks for.
  a["updates"] =
      "GET /api/activity returns {revision,activity}; ?after=REV&timeout_ms=20000 waits for any lifecycle or job change, returning "
      "current history. Reconnect with the last revision, or omit after for the initial history. Maximum wait 25000ms; history retains "
      "200 completed entries plus active work.";
  a["local_updates"] =
      "activity --json returns {revision,activity}; activity --after REV --wait 20s --json waits for shared changes through private "
      "local IPC, without an HTTP listener. RPC command: {op:activity,after:REV,timeout_ms:20000}.";
  // If these reads made entries, a client that polls status would fill the 200 retained entries
  // with its own requests and push out the actions people look for.
  a["polling"] =
      "Status, activity, get, jobs, features, xml, read_memory and authenticated discovery probes do not create activity entries; "
      "targeted status includes all participants without waiting behind captures.";
  // The two kinds of wait have separate limits: a ninth waiting observer on private IPC fails even
  // when HTTP has places left. The failure passes once another wait ends, so a client should try
  // again instead of giving up.
  a["waiting_observers"] = V{{"private_ipc", 8},
                             {"http", 32},
                             {"capacity", "Waiting observers reserve capacity for commands; extra waits fail explicitly and can be retried."}};
  return a;
}

// Explains the job record that several results share. status and next_at_ms refer to scheduling by
// member name, so renaming states or interval there means changing these texts too.
V jobs() {
  V j = V::object();
  j["in"] = "schedule result.job; jobs result.jobs; status jobs and cameras[].jobs";
  // The question marks on the last two names belong to the notation for members that may be
  // absent, not to the keys.
  j["fields"] = texts({"id", "status", "output", "count", "captured", "skipped", "retries", "first_at_ms", "interval_ms", "next_at_ms",
                       "last_file", "error", "destination?", "context?"});
  j["status"] = "One of scheduling.states";
  j["next_at_ms"] = "Follows scheduling.interval";
  // With two frames still being saved, the next shot counts as skipped and is taken at a later
  // interval. A slow disk thus stretches the schedule and does not build up a growing queue of
  // frames.
  j["saving"] =
      "Scheduled frames are encoded and saved on their own thread, which holds at most two frames, so acquisition, previews, recording "
      "and forwarding continue meanwhile.";
  j["skipped"] = "Shots not taken because two earlier frames were still being saved. The job takes them at later intervals.";
  // Errors are split by whether waiting may help: a busy ledger costs one interval, while full
  // storage ends the job. An error text on a job is therefore no proof that it failed; its status
  // decides.
  j["retries"] =
      "Shots that failed for a reason that may pass, a busy storage ledger or a disk timeout, and are taken again at the next interval. "
      "error holds the message until a later shot saves.";
  j["failures"] = "Storage full and other save errors fail the job.";
  return j;
}

// The instant and the offset are kept apart. unix_ms alone orders the entries, and
// utc_offset_seconds shows the producer's local clock: 7200 is two hours east of UTC, and the
// limit of 86399 is one second short of a day.
V logs() {
  return V{{"snapshot", "status.logs; GET /api/session result.logs"},
           {"fields", texts({"timestamp", "level", "message"})},
           {"timestamp", V{{"unix_ms", "signed Unix milliseconds (absolute UTC instant)"},
                           {"utc_offset_seconds", "producer offset, seconds east of UTC (-86399..86399)"}}},
           {"display", "Desktop/browser format instants in the viewer's local zone; copied desktop logs include a dated numeric offset."}};
}

// Treats recording and forwarding together, as both pass camera frames to FFmpeg. It tells who
// ends a run, what remains after an early end, and how encoders and sources recover.
V forwarding() {
  V f = V::object();
  f["cli"] =
      "record|forward -o OUTPUT [--duration 30s] [--on-exists fail|number] [--context KEY=VALUE]...; a local file output accepts the "
      "capture placeholders";
  // The worker holds the deadline, not the command line: with since_ms at 1000000 and a duration
  // of 30 s, the encoder stops at 1030000. The command waits for that end, so its exit status also
  // covers a recording that broke off early.
  f["duration"] =
      "Works with direct workers and persistent sessions. The CLI sends duration_ms: the camera worker stops the encoder at since_ms + "
      "duration_ms (wall clock), commits and catalogs the file, and the CLI stays alive until then. Ctrl-C stops it early. A recording "
      "that stops early or with a new camera error fails the command with that error. Without duration, persistent session forwarding "
      "returns immediately; direct forwarding runs until Ctrl-C.";
  // The file size is a second limit beside the time. At 8 Mbit/s a recording grows by about 1 MB a
  // second, so one hour needs about 3.6 GB; with a smaller max_file_bytes it ends early with
  // storage_full.
  f["duration_ms"] =
      "RPC and workflow forward commands accept duration_ms (1 ms to 10 years); the session ends the recording or stream itself, even "
      "after the client that started it exits. Size max_file_bytes for the whole duration: a recording that reaches it stops with "
      "storage_full and keeps the video written until then.";
  // A timeout says that no answer came in time, not that nothing happened. A write sent again
  // without looking at status first may be carried out twice.
  f["request_timeout"] =
      "--request-timeout controls a session request deadline, not recording duration; a timed-out request may still complete in the "
      "session. Inspect status before retrying writes.";
  // Files and streams treat a stall differently. After a stall of 4 s at 25 frames a second, a
  // recording has a gap of 4 s and no invented frames, while a stream has received about 100
  // repeats of the last frame.
  f["timeline"] =
      "Each new frame goes to FFmpeg once, at most --fps a second, and keeps the time FFmpeg read it, so a recording lasts as long as it "
      "ran and a camera stall leaves a gap; streams repeat the last frame at --fps while the camera stalls. A recording whose encoder "
      "fails or must be stopped keeps the video it wrote";
  // A timed-out probe is not remembered because it proves nothing about the encoder; the next run
  // probes again. The replacement starts a new file and happens once, so an encoder that fails
  // after it has written video is not exchanged.
  f["encoders"] =
      "auto probes encoders at the frame size and remembers working ones for the FFmpeg build until reboot, failures for 5 minutes and "
      "timed-out probes not at all; an auto encoder that exits in the first seconds of a local recording, before writing video, is "
      "replaced once by the next in a new file; a codec with no working encoder fails before recording with unsupported (exit 5) and "
      "names the working codecs";
  // The rejections must come in a row: four followed by a good connection do not stop acquisition.
  // For local files the reader sets the speed: a clip of 60 s takes 60 s in live view at its own
  // rate, while a capture that starts acquisition can read it faster.
  f["sources"] =
      "Network streams reconnect after FFmpeg exits, backing off from 1 s to 30 s until the stream stays up for 10 s; frame waits "
      "meanwhile time out (exit 4), and five credential rejections (401/403) in a row stop acquisition, while a missing path (404) keeps "
      "being retried. Local video files play at their frame rate in live view and recordings unless PlaybackSpeed=Fastest, and captures "
      "that start acquisition read them as fast as they ask. Local files and http(s) URLs naming a video file stop with 'Video file "
      "finished'.";
  return f;
}

// With a first shot at 12:00:00, an interval of 10 s, 3 shots captured and 1 skipped, the next
// falls at 12:00:00 + 4 * 10 s = 12:00:40. A skipped shot delays the end of the job but does not
// lower the number of frames it takes.
V scheduling() {
  // In this example the hundredth frame falls 99 * 10 s = 990 s after the first if no shot is
  // skipped or retried, and the process has to stay up that long, since a job does not outlive it.
  return V{{"cli", "capture --at RFC3339 | --delay 30s; --interval 10s -n 100"},
           {"lifetime", "Schedules run while the GUI, serve session or direct CLI process remains running; jobs are not persisted across exit."},
           {"interval",
            "First time plus interval times the shots so far: captured, being saved, skipped and retried, so a skipped or retried shot "
            "moves the schedule one interval later; zero interval captures consecutive frames. All frames must fall within 10 years. A "
            "past first timestamp starts immediately. Durations must resolve to whole milliseconds. Each job has a per-frame transport "
            "timeout."},
           {"states", texts({"pending", "running", "complete", "cancelled", "failed"})}};
}

// Stored under the key auto; the function needs another name because auto is a C++ keyword.
V automatic() {
  V a = V::object();
  a["cli"] = "--session NAME auto [--balance B] | manual [--revert]; capture|forward|serve --auto [--balance B]";
  a["default"] = "manual; connecting never enables auto mode and it ends on disconnect";
  // The three words are points on one scale, so 0.25 lies halfway between quality and balanced.
  // Leaving the option out is not the same as 0.5: after an earlier 0.8 the value stays 0.8.
  a["balance"] =
      "0 favors image quality, 1 favors frame rate; quality, balanced and frame-rate mean 0, 0.5 and 1; omitted keeps the current value, "
      "initially 0.5";
  a["status"] = "status.auto and cameras[].auto; null in manual mode";
  a["strategies"] = texts({"firmware", "software", "video-mode", "none"});
  a["states"] = texts({"waiting", "converging", "stable", "limited"});
  // limited counts as settled too, so a script should wait for either word and not for stable
  // alone.
  a["settled"] = texts({"stable", "limited"});
  // Auto mode has to go off before the write, or it could overwrite the new value with its own at
  // the next adjustment.
  a["manual"] =
      "Setting a feature in auto.managed switches that camera to manual first and the set result adds \"auto\":null; manual turns "
      "ExposureAuto, GainAuto and BalanceWhiteAuto off so values hold";
  // Leaving auto mode and restoring the settings are two steps. Plain manual keeps the values that
  // auto mode reached, and --revert is needed to get back the ones from before.
  a["persistence"] =
      "Camera settings written by auto mode remain after manual, like set; manual --revert, disconnect and session exit restore their "
      "previous values (best effort)";
  // The wait is the smaller of half the timeout and 3 s: 2000 ms gives 1 s, 60000 ms gives 3 s,
  // and the two meet at 6000 ms. The frame is saved even if exposure has not settled, so check
  // result.auto before relying on it.
  a["capture"] =
      "--set applies before --auto; capture saves once exposure settles or after min(timeout_ms/2, 3 s) and result.auto reports the "
      "state; with --session auto mode stays on afterwards";
  return a;
}

// Describes undo and redo for camera settings. Changes from the GUI, the CLI and RPC share one
// history per camera, so an undo by one participant can take back what another has just set.
V history() {
  V h = V::object();
  h["cli"] = "--session NAME [--camera ID] history | undo | redo";
  h["scope"] =
      "Reversible camera changes are recorded by the camera worker, including changes made through the GUI, CLI and RPC; each connected "
      "camera has its own history.";
  h["status"] =
      "status.history and cameras[].history contain undo and redo labels, or null when unavailable, and entries with setting_changes "
      "(the semantic assignment count for bounded assistant undo). history returns the selected or addressed camera's labels.";
  // After the changes A, B and C and two undos, redo offers B and then C. A new change D at that
  // point drops both.
  h["lifetime"] = "History is bounded and lasts while the camera remains connected; a new change clears its redo history.";
  // A token names one change, while undo goes by position in the history. A client can therefore
  // address its own change after others have acted, but must expect a failure if they altered the
  // same state.
  h["checkpoints"] =
      "Successful reversible commands also return camera_change:{token,camera,label,last_changed_at_us}. replay_camera_change targets "
      "that token with undo:true or undo:false for desktop history; expired tokens and conflicting camera state fail.";
  h["conflicts"] = "Replay checks current camera state before changing it. A conflicting or failed replay reports an error and retains the history entry.";
  // Writing old values back restores settings, but it cannot unsave a file or return a scanned
  // page to the feeder; that is where the line is drawn.
  h["effects"] =
      "Captures, recordings, schedules, connection changes, arbitrary commands and raw memory writes cannot be reversed by camera "
      "history. Stopping a stream with schedules or forwarding is also excluded. Scanner settings are reversible; scanner acquisition, "
      "including Start and Stop, may move or consume physical pages and cannot be undone or replayed.";
  return h;
}

// Describes a look at the current picture without a capture. The request waits for earlier
// commands to the same camera, so a frame asked for after a set comes after that change has been
// sent.
V frame() {
  V f = V::object();
  f["rpc"] = "{\"op\":\"frame\"} through rpc, IPC or POST /api/command on a running session; --camera or the request's camera picks the camera";
  f["behavior"] =
      "Read-only: the newest frame of one camera as measurements and a bounded preview. It never saves files, uses storage or changes "
      "settings, and runs after commands sent to that camera before it. A stopped camera acquires one frame and stays stopped; document "
      "scanners are refused.";
  // region holds fractions: [0.25, 0.25, 0.5, 0.5] of a 4000 by 3000 frame starts at 1000, 750 and
  // measures 2000 by 1500. With max_dimension 1024 the preview of that crop is 1024 by 768. fresh
  // must be above 0 when the picture has to be newer than the request.
  f["fields"] = V{
      {"fresh",
       "0..10 frames acquired after the request, default 1 (2 after a change on real hardware); republishing a held frame does not count; "
       "0 accepts the newest frame"},
      {"timeout_ms", "1..10000, default 3000"},
      {"max_dimension", "0 for measurements only, or 64..2048: the preview's longest edge, default 1024"},
      {"format", "auto (JPEG; PNG in builds without the jpeg feature), jpeg or png"},
      {"region", "optional normalized [x, y, width, height] crop of the full-resolution frame, also the focus region"}};
  // Null means that a value does not apply or could not be measured, which is not the same as
  // zero. The focus figures have no common scale, so they can rank two frames of the same region
  // and camera but not two cameras. A Bayer crop that would start at column 1001 starts at 1000,
  // because a quad spans two columns.
  f["result"] = V{
      {"camera", "camera ID"},
      {"frame", "{id, seq, width, height, pixel_format, timestamp_ns, age_ms, source: live|grab, waited_frames}"},
      {"region", "{x, y, width, height, normalized}; Bayer crops widen to whole 2x2 quads"},
      {"exposure",
       "{mean, p01, p50, p99, shadows, highlights, histogram16, channels: {red, green, blue} or null}, 0..1; null for depth, thermal and "
       "line-scan cameras"},
      {"auto_meter", "{mean, p99} at native bit depth, or null"},
      {"focus", "{laplacian, tenengrad, brenner, variance}: compare values for one region of one camera; or null"},
      {"notes", "advisory text (clipped highlights, crushed shadows, dark or bright mean) and why a measurement is missing"},
      {"image", "{mime, width, height, bytes, base64}, area-averaged to max_dimension and at most 1.5 MiB; null when max_dimension is 0"}};
  // A camera that waits for a trigger delivers nothing by itself, so without TriggerSoftware the
  // request runs into its timeout although the camera works.
  f["errors"] =
      "No frame in time fails with \"no new frame from CAMERA within N (timed out)\" (exit 4); a triggered camera needs TriggerSoftware. A "
      "camera that stops streaming fails with its last error.";
  return f;
}

// Describes the HTTP side of serve. The server owns the cameras, files, jobs and hub secrets, and
// the browser is a view of them; the notes on outputs, lifetime and hubs follow from that.
V remote() {
  V r = V::object();
  r["start"] = "serve --listen HOST:PORT [--web-dir DIR] [--allow-hubs]";
  r["authentication"] =
      "The JSON interface under /api/ answers only requests that pass the access check against the random credential the server draws "
      "when it starts; the page and its assets are served without it.";
  r["browser"] =
      "The browser client is a WebAssembly client built by the build script in web-client/ and uses the same-origin HTTP interface; "
      "without --web-dir serve uses the client built into the executable (doctor features.embedded_web), then a web folder beside the "
      "executable, then web-client/dist in the working directory.";
  // The keys are display texts, not bare paths. Some include a query or two methods, so the
  // readiness route is found under GET, HEAD /health and not under GET /health. REV and ID stand
  // for the caller's values.
  V routes = V::object();
  routes["GET /api/session"] = "SessionSnapshot";
  routes["GET /api/activity?after=REV&timeout_ms=20000"] = "{revision,activity}; waits for shared actions and job progress";
  routes["POST /api/command"] = "{version:1,camera?:ID,actor?:{id,name,kind},command:SessionCommand}";
  // The smaller ratio decides the size: a 4000 by 3000 frame is scaled by 720 / 3000 = 0.24 to 960
  // by 720. A 204 means that there is no frame yet and a 304 that the caller already holds this
  // one; neither carries a picture.
  routes["GET /api/preview?camera=ID&format=png|jpeg"] =
      "newest frame scaled to fit 1280x720: Gray PNG for gray images, RGB PNG otherwise, or JPEG with format=jpeg where the build has "
      "the jpeg feature (Content-Type says which); 204 before the first frame. ETag names the frame and format; If-None-Match with it "
      "answers 304";
  routes["GET /api/destinations"] = "saved destination names and locations";
  routes["GET /api/storage"] = "global quota status";
  routes["GET, HEAD /api/resources"] = "resource policy, effective limits, device load, camera buffers, storage and remaining disk space";
  routes["GET, HEAD /health"] = "plain JSON readiness, uptime, camera counts and analytics health (200 ready, 503 unavailable)";
  routes["GET, HEAD /metrics"] = "Prometheus text exposition";
  routes["GET, HEAD /api/analytics"] = "AnalyticsSnapshot for the current session";
  routes["GET, HEAD /api/analytics.svg"] = "SVG acquisition dashboard drawn by the chart library";
  routes["GET, HEAD /api/measurements"] = "Retained prompt-defined numeric measurements; no API keys or frames";
  routes["GET, HEAD /api/measurements.svg"] = "SVG chart of prompt measurements drawn by the chart library";
  r["routes"] = std::move(routes);
  r["result"] = "JSON APIs use the versioned ok/result/error envelope; /health returns plain JSON";
  // One sample covers all cameras together, so the number depends on time alone: 24 hours of 3600
  // s make 86400 samples for one camera or for ten. When comparing figures, note that dropped
  // includes skipped previews while lost does not.
  r["analytics"] =
      "In-memory DuckDB collects independently of clients, starting with the first connected camera: one sample per second of all "
      "cameras together, so 24 hours of time-series history for any camera count within a fixed sample limit; samples counts those "
      "samples, and seconds with no camera store nothing. Missed-frame charts and percentages count lost frames: totals and cameras add "
      "lost and preview_skipped, cameras and points add lost and lost_percent, and dropped/drop_percent keep the status meaning. /metrics "
      "adds rudivedava_{session,camera}_lost_frames_total and rudivedava_{session,camera}_preview_skipped_frames_total. Session counters "
      "survive camera disconnects and reset with the server process.";
  r["outputs"] = "Capture paths and destinations belong to the server. Stdout captures are rejected.";
  r["lifetime"] = "Browser disconnection leaves cameras and jobs running in the serve session. Jobs stop when the server exits.";
  r["network"] = "No remote listener unless --listen is given. Bind a Tailscale address, or loopback behind Tailscale Serve.";
  r["hubs"] =
      "Connecting a hub:NAME/CAMERA camera (or a discovered hub camera) is refused unless serve was started with --allow-hubs, because "
      "it would use this computer's hub secrets";
  return r;
}

// Covers measurements that a provider's model makes from camera frames by prompt. Collection needs
// a key and an explicit start, and it stops on errors, so a connected camera alone sends nothing.
V video_analytics() {
  V v = V::object();
  v["desktop"] =
      "Settings configures provider API keys in the OS native credential store; Analytics configures prompts and explicitly starts "
      "collection on a live camera.";
  v["providers"] = texts({"openai", "gemini", "claude"});
  // Where two names are listed, either can supply the key. An empty variable counts as not set,
  // but a nonempty one hides the key saved in the keyring, which matters when a newly saved key
  // seems to have no effect.
  v["environment"] = V{{"openai", texts({"OPENAI_API_KEY"})},
                       {"gemini", texts({"GOOGLE_API_KEY", "GEMINI_API_KEY"})},
                       {"claude", texts({"ANTHROPIC_API_KEY"})}};
  v["credentials"] =
      "First nonempty environment variable takes precedence over the saved native-keyring credential. Keys are never included in "
      "preferences or measurement history.";
  v["measurements"] = "Up to 16 named prompts with expected units; structured nullable value, confidence and note per measurement.";
  v["sampling"] = "5..3600 seconds; one request at a time; starts paused and stops on errors.";
  // Whichever limit is reached first applies. One prompt sampled every 5 s gives 86400 / 5 = 17280
  // rows a day, so 10000 rows last 50000 s, a little under 14 hours. Sampled once every 3600 s it
  // gives 24 rows a day, and the time limit decides.
  v["retention"] = "In-memory DuckDB; at most 24 hours and 10000 measurement rows; history resets with the process.";
  return v;
}

// A profile says what a camera is for and helps to choose the controls to show. It grants nothing:
// whether a feature can be written now still has to be read from FeatureInfo.
V camera_profiles() {
  V c = V::object();
  c["location"] = "CameraInfo.profile: discover.devices[], info.camera, status.connected and status.cameras[].info";
  c["kinds"] = texts({"unknown", "area_scan", "line_scan", "depth", "microscope", "thermal", "document_scanner"});
  c["sources"] = texts({"unknown", "transport", "identity", "features", "device_metadata"});
  c["capabilities"] = texts({"exposure", "gain", "roi", "binning", "frame_rate", "line_rate", "trigger", "encoder", "depth_components",
                             "depth_range", "spatial_calibration", "focus", "magnification", "illumination", "temperature",
                             "scan_resolution", "scan_source"});
  c["fields"] = V{{"kind", "Camera purpose from kinds; independent of its transport"},
                  {"source", "Source of the classification from sources"},
                  {"evidence", "Array of strings explaining the detected kind"},
                  {"capabilities",
                   "Array of advertised control families; FeatureInfo remains authoritative for live availability, access, selectors, "
                   "choices and limits"}};
  // The order is a priority, so an earlier sign settles the kind. A scanner transport decides
  // before features are considered, and the model name counts only when declared geometry has not.
  // Since detection may be provisional, a client should read the profile again after connecting.
  c["detection"] =
      "Discovery may be provisional; connection refines from readable features. Priority: scanner transport, explicit "
      "DeviceType/CameraType/SensorType class, explicit Linescan geometry, specialty feature families, remaining declared scan geometry, "
      "model identity, conventional image dimensions and frame timing, then unknown. A one-row ROI, high bit depth or vendor name alone "
      "does not identify a specialty camera.";
  c["simulators"] = texts({"sim:0", "sim:NAME", "sim:line[:name]", "sim:depth[:name]", "sim:microscope[:name]", "sim:thermal[:name]",
                           "sim:replay:PATH"});
  c["ui"] =
      "Prioritizes advertised type-specific controls. Line history shows recent received display rows with gaps for skipped blocks; "
      "scalar depth/thermal previews automatically color raw sample bounds without applying device calibration; Sensor pixels returns to "
      "the ordinary preview. Captures save individual blocks, not display history.";
  // An 8-bit image has 256 levels, so a depth sample of 1000 cannot be read back from a PNG. The
  // raw file keeps the number, but its unit, scale and offset have to be stored beside it to give
  // it a meaning.
  c["measurements"] =
      "Raw captures preserve acquired bytes and sample precision without embedded calibration. Keep component, unit, scale, offset and "
      "calibration features separately. PNG/JPEG/PGM/PPM and forwarded video are 8-bit visualizations; forwarding carries no measurement "
      "calibration or GUI color map.";
  c["auto"] =
      "Generic auto exposure is unsupported for line_scan, depth, thermal and document_scanner. Image cameras, including microscopes with "
      "suitable advertised controls, retain support.";
  c["stream_limits"] =
      "Existing transports acquire single rasters. Depth requires a compatible single-component stream; multipart, GenDC, point-cloud "
      "payloads and vendor SDK-only access remain unsupported. Detection does not establish hardware compatibility.";
  return c;
}

// Joins fixed texts with the preset list of the simulation module, so a preset added there appears
// in the contract without a change to that member. The cli text names the presets by hand and has
// to be kept in step.
V simulation() {
  V s = V::object();
  s["cli"] = "simulate presets | simulate run --preset gige|rtsp|onvif|vision [--source PATH] [--duration 30s]";
  // Held in a named value because the iterator below points into it until the list has been copied
  // out.
  const V listing = rudivedava::simulation::presets();
  auto presets = listing.is_object() ? listing.find("presets") : listing.end();
  // If the listing has no presets member, the contract still has the key, with null, so readers
  // can rely on its presence.
  s["presets"] = listing.is_object() && presets != listing.end() ? *presets : V(nullptr);
  s["replay"] =
      "--camera sim:replay:PATH uses a local simulator with configurable Width, Height and AcquisitionFrameRate; network presets use "
      "--source PATH";
  // Names are compared as text, so clip10.png comes before clip2.png. Padded numbers such as
  // clip02.png and clip10.png play in the expected order.
  s["playlist"] =
      "A file or one-level directory of supported images/videos. Regular files only, lexicographically sorted by filename, no recursion "
      "or symlink traversal; loops until stopped.";
  s["timing"] =
      "Fixed delivered frame rate; frames are letterboxed to camera dimensions. Frame IDs and timestamps continue across file and "
      "playlist boundaries.";
  s["network"] =
      "Loopback by default. Use --bind LAN_IP for remote clients, or --bind 0.0.0.0 --advertise LAN_IP. Ports default to GigE 3956/UDP, "
      "RTSP 8554/TCP and ONVIF 8080/HTTP.";
  s["lifetime"] = "Runs in foreground until Ctrl-C or --duration; protocol listeners and decoder/encoder children are stopped on exit.";
  return s;
}

// Presents document scanners as cameras of another transport. The differences that callers must
// handle are the slow pages, the paper that moves with an acquisition, and settings that depend on
// the driver.
V scanners() {
  V s = V::object();
  s["enumeration"] = "scanners --json or discover --json; transport is scanner";
  s["backends"] = V{{"linux", "SANE drivers (installed separately)"},
                    {"windows", "Windows Image Acquisition (WIA)"},
                    {"macos", "ImageCaptureCore through the program's own native scanner companion"}};
  s["feature"] = "scanner; enabled by default";
  // The defaults and choices here are literals. A listed choice can still be refused by a driver,
  // as compatibility says, so a client must handle a failed set.
  s["settings"] = V{{"ScanResolution", V{{"default", 150}, {"range", V::array({75, 600})}, {"unit", "dpi"}}},
                    {"ScanMode", V{{"default", "Color"}, {"choices", texts({"Color", "Gray", "Lineart"})}}},
                    {"ScanSource", V{{"default", "Default"}, {"choices", texts({"Default", "Flatbed", "Feeder"})}}}};
  s["acquisition"] =
      "capture requests one page; count requests successive pages, including feeder pages; connecting/start never scans; forwarding and "
      "auto exposure are unsupported";
  // The deadline is per page: three pages with 60000 ms each may take up to 180 s, so a caller's
  // own limit has to allow for the count.
  s["timeout"] =
      "Use --timeout-ms 60000 for physical scans; GUI scanner timeout defaults to 60000. Each page has its own deadline and timeout "
      "cancels the helper.";
  s["outputs"] = "Existing capture image formats, destinations and storage quotas; no PDF/OCR conversion";
  // 134217728 bytes is 128 MiB. A Color page of 8.5 by 11 inches at 600 dpi is 5100 * 6600 pixels,
  // or 100980000 bytes at 3 bytes a pixel, and fits. The two values are equal, so a frame of the
  // largest size fits one ring slot.
  s["limits"] = V{{"frame_bytes", 134217728}, {"shared_ring_default_bytes_per_slot", 134217728}};
  s["compatibility"] =
      "Driver-dependent settings; unsupported resolutions, modes and source names fail without silent fallback. SANE source names vary "
      "between drivers.";
  return s;
}

// Describes the limits that the resources command changes. A new thread limit reaches codecs that
// start later, so a recording in progress keeps its encoder as it is and has to be started again
// to use the new value.
V resources() {
  return V{{"cli", "resources [status] | configure [--cpu-threads auto|N] [--camera-buffers auto|SIZE] | reset"},
           {"defaults",
            "Automatic: bounded image/codec threads, a shared camera-buffer budget from host RAM, and existing storage quotas. CPU and "
            "low-memory pressure reduce parallel work."},
           {"scope",
            "App-wide local settings in resources.json; new buffers are admitted within budget. Thread changes affect future pixel work "
            "and newly started codecs, never restart ongoing recordings."},
           {"status", "policy, effective, host, buffers and storage; unknown readings remain null or report an error"},
           {"http", "GET /api/resources"}};
}

// Mixes values taken from the storage and media modules with fixed text, so the quota defaults,
// the file cap and the disk floor follow their constants while the sentences must be edited by
// hand.
V storage() {
  V s = V::object();
  // These are the built-in defaults, not the policy in force on this computer, which a client has
  // to read with the command named under status.
  s["default"] = rudivedava::storage::policy_json(rudivedava::storage::StoragePolicy::defaults());
  s["scope"] =
      "All Rudivedava-owned capture and recording files across output directories, recorded in this user's state directory. "
      "Reservations count toward quota. Existing/unowned/modified files are never deleted.";
  s["recording_file_cap_default"] = media::kDefaultMaxFileBytes;
  s["recording_cut"] =
      "A recording that reaches its maximum file size (storage_full) or fails to write stops, and keeps the video written until then, "
      "recorded in the ledger";
  s["on_full"] = texts({"stop", "delete-oldest"});
  s["status"] = "rudivedava storage --json";
  s["error"] = "storage_full; exit 6";
  s["free_space_floor"] = rudivedava::storage::free_space::kFloor;
  // The floor comes on top of what is still to be written. If a save needs 3 GB and active
  // recordings may write another 5 GB, the disk must have the floor plus 8 GB free. Quota and
  // floor are separate limits, so a save can fail although the quota has room.
  s["free_bytes"] =
      "storage --json reports free space on the disk of the default capture folder (~/Rudivedava), or null. Every save must leave "
      "free_space_floor bytes free on its own disk, counting what active recordings may still write; delete-oldest removes the oldest "
      "owned files on that disk to keep it, except on Windows, and not again on a disk where that freed no space until a save there fits.";
  return s;
}

// Describes the mode that trades smooth display for less work. It changes previews, polling and
// encoder presets, not the number of frames that captures and recordings keep.
V efficiency() {
  V e = V::object();
  e["cli"] = "--efficiency auto|smooth|efficient (global)";
  e["environment"] = "RUDIVEDAVA_EFFICIENCY";
  // The first source that is set wins, so the variable overrides the desktop setting. A misspelt
  // value in the variable does not fail; it acts as auto, and doctor shows the mode that resulted.
  e["precedence"] =
      "--efficiency, then RUDIVEDAVA_EFFICIENCY, then, in the desktop window only, its setting (Settings > Performance), then auto; serve "
      "and direct commands do not read the desktop setting; an unknown RUDIVEDAVA_EFFICIENCY value means auto";
  // One condition is enough: a computer with 2 cores runs efficient even with 64 GiB of memory.
  e["auto"] =
      "efficient with at most 2 CPU cores, at most 2 GiB of memory, the OS low-power or battery-saver mode, or a desktop runtime hint "
      "(software rendering, or a preview that keeps falling behind); running on battery alone stays smooth";
  // A poll every 500 ms instead of 250 ms halves four polls a second to two. The 1280 pixel limit
  // turns a 4000 by 3000 picture into 1280 by 960 in the window, while a capture of it keeps its
  // full size.
  e["scope"] =
      "The mode applies to the process that parses it (the desktop window, serve or a direct command) and to the camera workers it "
      "starts, which are told efficient whenever that process resolved efficient; a running session keeps its own setting, and its "
      "workers follow a change for decoders they start afterwards. In workers, efficient decodes each live stream with one thread and "
      "picks a faster libx264 preset. The session polls its workers every 500 ms instead of 250 ms while a camera streams or a view "
      "watches, and every 2 s instead of 1 s otherwise. The desktop window draws at most 15 camera frames a second in a camera's view and "
      "5 per overview tile, keeps a scaled-down picture of at most 1280 pixels on its long side, checks for new frames less often and "
      "skips animations. Scaled-down previews, desktop and remote, keep one pixel of each block instead of averaging. Captures and "
      "recordings keep every frame in every mode.";
  e["status"] = "doctor --json efficiency {setting,efficient,reasons}";
  return e;
}

// Explains the doctor report member by member. Facts such as host and paths are kept apart from
// checks, which judge them; a script should act on the level and id of a check and leave message
// and fix to people.
V doctor() {
  V d = V::object();
  d["host"] = "{cpu_cores,memory_total,memory_available,on_battery,low_power}; on_battery is reported but never switches efficiency by itself";
  d["efficiency"] = "{setting:auto|smooth|efficient,efficient,reasons}";
  d["paths"] =
      "{runtime,state,cache,temp,working_directory}, each {path,exists,fs_type,ram_backed,total_bytes,free_bytes} (cache is null without "
      "a home folder); without exists the facts describe the nearest existing parent";
  // The order of the Linux locations matters: the first that applies is used, so a service without
  // XDG_RUNTIME_DIR can end up with another runtime directory than a desktop login. Two processes
  // then look for sessions in different places unless RUDIVEDAVA_SESSION_DIR is set alike for
  // both.
  d["directories"] =
      "runtime_directory holds session descriptors and their locks, scanner and GPU JPEG staging; state_directory holds GUI settings, "
      "saved hubs and destinations, the storage ledger; cache_directory holds the extracted FFmpeg and, on Linux, dataset staging. On "
      "Linux runtime is $XDG_RUNTIME_DIR/rudivedava, else /run/user/<uid>/rudivedava when the user lingers (loginctl enable-linger) and "
      "that directory is theirs with mode 0700, else ~/.cache/rudivedava/sessions, and state is $XDG_STATE_HOME/rudivedava or "
      "~/.local/state/rudivedava; elsewhere both are one directory. RUDIVEDAVA_SESSION_DIR sets both and RUDIVEDAVA_CACHE_DIR the cache";
  d["limits"] = "{rmem_max,usbfs_memory_mb}; null outside Linux";
  d["graphics"] =
      "{available,adapter,backend,device_type,driver,max_texture_dimension_2d,software} from a helper process with a 3 s deadline in "
      "desktop builds, or {available:false,reason}";
  // A missing id means that the check does not apply here, not that it passed, so a script must
  // not wait for a fixed number of checks.
  d["checks"] =
      "[{id,level:ok|warn,message,fix}]; ids include efficiency, graphics, runtime_dir, session_storage, private_dirs, camera_network, "
      "ffmpeg, receive_buffer, usb_access, storage_budget, install_location and updates (an available version, or an unrecognized "
      "RUDIVEDAVA_UPDATE_CHECK); checks that do not apply are omitted; camera_network is always ok";
  d["update_check"] = "{compiled,automatic,policy,skipped,last_checked,latest,update_available,last_error}, as version --json; doctor never fetches";
  d["ring_backing"] =
      "memfd|posix-shm|file: where camera frame rings live; file only on Windows or where anonymous shared memory is unavailable";
  d["human"] = "Plain doctor prints the host summary and one line per check with its fix";
  return d;
}

}  // namespace rudivedava::cli::contract
