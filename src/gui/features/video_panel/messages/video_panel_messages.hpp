#pragma once
// What the video panel hears: its fields, Start and Stop (and the
// recording shortcut), the session's answers to them, its copy box and the
// recorded file's folder button, and what the views the window built for
// it (the Save-to picker, the storage limits) sent.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "gui/features/events/events.hpp"
#include "gui/values/number.hpp"
#include "message_list/message_list.hpp"
#include "replies/forward.hpp"

namespace rudivedava::gui::features::video_panel {

// "Record to file" (0) or "Forward to URL" (1).
struct ChooseRecordingDestination {
  std::uint8_t kind = 0;
};
// The file template or stream address as typed.
struct OutputEdited {
  std::string text;
};
// The person accepts (or no longer) that the stream address's secret is
// shown on FFmpeg's command line, which FFmpeg needs for RTMP and SRT.
struct AllowVisibleSecret {
  bool allow = false;
};
struct VideoCodec {
  std::string codec;
};
struct ForwardEncoderText {
  std::string text;
};
struct ForwardBitrateText {
  std::string text;
};
// A number field of the video settings typed: the frame rate or the
// maximum file size.
struct NumberText {
  Num kind = Num::fps;
  std::string text;
};
// The "Video settings" card's header.
struct ToggleSettings {};
// The "Location & name" card's header.
struct ToggleLocation {};
struct StartRecording {};
struct StopRecording {};
// Ctrl+Shift+R: records to a file, or stops that recording.
struct ToggleRecording {};
// What the session said to a start of the camera's recording or forwarding.
struct RecordingStarted {
  std::string camera;
  Result<replies::ForwardReply> reply = replies::ForwardReply{};
};
// The encoder list's command copied from its copy box.
struct CopyCommand {
  std::string text;
};
// The recorded file shown in the desktop's file manager.
struct RevealFile {
  std::string path;
};
// What the session said to a stop.
struct RecordingStopped {
  std::string camera;
  Result<replies::StopForwardReply> reply = replies::StopForwardReply{};
};

RDV_MESSAGE_LIST(Msg, ChooseRecordingDestination, OutputEdited, AllowVisibleSecret, VideoCodec, ForwardEncoderText,
                 ForwardBitrateText, StartRecording, StopRecording, ToggleRecording, RecordingStarted, RecordingStopped,
                 NumberText, ToggleSettings, ToggleLocation, CopyCommand, RevealFile, events::Embedded);

}  // namespace rudivedava::gui::features::video_panel
