#pragma once
// What the capture panel hears: its Save-to field, Capture & save (the
// selected camera, or every camera at once), the options card's schedule,
// Record All, the session's answers to the captures, schedules and
// recordings it sent, its background jobs' answers (the next free file
// number of an output, the newest capture's picture), its copy buttons and
// the output's "Fill in" button, and what the views the window built for it
// (the Save-to picker, the tags and dataset cards, the scheduled jobs, the
// storage limits) sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "gui/features/events/events.hpp"
#include "gui/platform/image.hpp"
#include "gui/values/number.hpp"
#include "message_list/message_list.hpp"
#include "replies/capture.hpp"
#include "replies/forward.hpp"

namespace rudivedava::gui::features::capture_panel {

// Capture & save of the selected camera, from the panel, toolbar, stage,
// strip, guide or keyboard.
struct CaptureAndSave {};
// One capture of every connected camera whose capture is not under way.
struct CaptureAll {};
// The options card's "Capture on a schedule".
struct ScheduleEnabled {
  bool on = false;
};
// "Schedule capture": the capture as a timed job of the selected camera.
struct StartCaptureJob {};
// What the session said to the camera's capture; `in_batch` when it was
// one of Capture All's.
struct Captured {
  std::string camera;
  bool in_batch = false;
  Result<replies::CaptureReply> reply = replies::CaptureReply{};
};
// What the session said to the camera's scheduled capture.
struct Scheduled {
  std::string camera;
  Result<replies::ScheduleReply> reply = replies::ScheduleReply{};
};

// Record All: every camera that can records to a file (on), or every
// camera's recording to a file stops.
struct RecordAll {
  bool on = false;
};
// What the session said to Record All's start of the camera's recording.
struct RecordAllStarted {
  std::string camera;
  Result<replies::ForwardReply> reply = replies::ForwardReply{};
};
// What the session said to Record All's stop of it.
struct RecordAllStopped {
  std::string camera;
  Result<replies::StopForwardReply> reply = replies::StopForwardReply{};
};

// The Save-to field's output template or path as typed.
struct OutputEdited {
  std::string text;
};

// A number field of the panel typed: the count, the time-out, or the
// schedule's delay or interval.
struct NumberText {
  Num kind = Num::count;
  std::string text;
};
// The capture format chosen, by its value ("png").
struct CaptureFormat {
  std::string value;
};
// The "Capture options" card's header.
struct ToggleOptions {};
// The "Shell & agents" card's header.
struct ToggleShell {};
// A saved file shown in the desktop's file manager (the newest capture's
// picture and button, the guide's, a recording's row).
struct RevealFile {
  std::string path;
};
// The file manager refused a file after the panel had asked, and its
// folder could not open either: why.
struct RevealFailed {
  std::string reason;
};

// A path or command copied from the panel (the saved summary's, the shell
// card's).
struct CopyText {
  std::string text;
};
// The button under the output that takes the person to the tag field the
// output needs and nobody filled in; the index is the tag cards' order.
struct FillInTag {
  std::uint8_t kind = 0;
};

// A next-number answer with the inputs it was worked out for.
struct NextNumberRecord {
  std::string output;  // empty: the job ended without an answer
  std::string camera_label;
  std::string date;  // the local date, "%Y-%m-%d"
  std::optional<std::string> destination;
  std::optional<std::uint32_t> number;  // none: the template takes no number, or its folder is unknown
  std::uint64_t generation = 0;
  friend bool operator==(const NextNumberRecord&, const NextNumberRecord&) = default;
};
// The next free {seq} number of an output, as a thread of the window's set
// worked it out.
struct NumberReady {
  NextNumberRecord record;
};
// A file of one of the outputs was saved elsewhere (a recording ended):
// every known number may be behind now.
struct NumberTaken {};
// The picture of the capture with the key; none when its frame could not
// be shown.
struct ThumbnailReady {
  std::string key;
  std::optional<Image> image;
};

RDV_MESSAGE_LIST(Msg, CaptureAndSave, CaptureAll, ScheduleEnabled, StartCaptureJob, Captured, Scheduled, RecordAll,
                 RecordAllStarted, RecordAllStopped, OutputEdited, NumberReady, NumberTaken, ThumbnailReady, NumberText,
                 CaptureFormat, ToggleOptions, ToggleShell, RevealFile, RevealFailed, CopyText, FillInTag,
                 events::Embedded);

}  // namespace rudivedava::gui::features::capture_panel
