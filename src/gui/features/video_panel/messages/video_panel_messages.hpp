#pragma once
// What the video panel hears: its fields, Start and Stop (and the
// recording shortcut), and the session's answers to them.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "error/error.hpp"
#include "gui/values/number.hpp"
#include "replies/forward.hpp"

namespace rudivedava::gui::features::video_panel {

// "Record to file" (0) or "Forward to URL" (1).
struct ChooseRecordingDestination {
  static constexpr std::string_view name = "ChooseRecordingDestination";
  std::uint8_t kind = 0;
};
// The file template or stream address as typed.
struct OutputEdited {
  static constexpr std::string_view name = "OutputEdited";
  std::string text;
};
// The destination picker's editor asked for (it comes with the
// destinations sheet; until then the panel leaves it closed).
struct OpenEditor {
  static constexpr std::string_view name = "OpenEditor";
};
struct VideoCodec {
  static constexpr std::string_view name = "VideoCodec";
  std::string codec;
};
struct ForwardEncoderText {
  static constexpr std::string_view name = "ForwardEncoderText";
  std::string text;
};
struct ForwardBitrateText {
  static constexpr std::string_view name = "ForwardBitrateText";
  std::string text;
};
// A number field of the video settings typed: the frame rate or the
// maximum file size.
struct NumberText {
  static constexpr std::string_view name = "NumberText";
  Num kind = Num::fps;
  std::string text;
};
// The "Video settings" card's header.
struct ToggleSettings {
  static constexpr std::string_view name = "ToggleSettings";
};
// The "Location & name" card's header.
struct ToggleLocation {
  static constexpr std::string_view name = "ToggleLocation";
};
struct StartRecording {
  static constexpr std::string_view name = "StartRecording";
};
struct StopRecording {
  static constexpr std::string_view name = "StopRecording";
};
// Ctrl+Shift+R: records to a file, or stops that recording.
struct ToggleRecording {
  static constexpr std::string_view name = "ToggleRecording";
};
// What the session said to a start of the camera's recording or forwarding.
struct RecordingStarted {
  static constexpr std::string_view name = "RecordingStarted";
  std::string camera;
  Result<replies::ForwardReply> reply = replies::ForwardReply{};
};
// What the session said to a stop.
struct RecordingStopped {
  static constexpr std::string_view name = "RecordingStopped";
  std::string camera;
  Result<replies::StopForwardReply> reply = replies::StopForwardReply{};
};

using Msg = std::variant<ChooseRecordingDestination, OutputEdited, OpenEditor, VideoCodec, ForwardEncoderText,
                         ForwardBitrateText, StartRecording, StopRecording, ToggleRecording, RecordingStarted,
                         RecordingStopped, NumberText, ToggleSettings, ToggleLocation>;

// The alternative's name ("StartRecording"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::video_panel
