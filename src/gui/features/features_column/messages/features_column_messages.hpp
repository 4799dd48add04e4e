#pragma once
// What the Features column hears: its categories and sections opening and
// closing, a fresh reading of the camera's features, the search and the
// typed texts of its editors, the writes and commands they send, the
// exposure mode card's switch between Manual and Auto, its balance slider
// and its Auto changes list, the session's answers to what it sent
// (stream starts and stops, and the replays of undo and redo, included),
// and what its buttons ask of the rest of the window.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "genicam/feature_info.hpp"
#include "gui/notice/notice.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"
#include "replies/history.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui {
using Instant = std::chrono::steady_clock::time_point;
}  // namespace rudivedava::gui

namespace rudivedava::gui::features::features_column {

// Every category opens (true), or every one closes.
struct ExpandAll {
  bool expand = false;
};
// A category opens or closes; closing forgets that all of it was listed.
struct ToggleCategory {
  std::string category;
};
// A long category lists all of its features, and the keyboard goes to the
// first newly listed one that takes input.
struct ShowMore {
  std::string category;
};
// The camera type card's details open or close.
struct ToggleCameraDetails {};
// The selected camera's features are read again (the typed texts go).
struct RefreshFeatures {};
// What the session said to the reading: the camera's features, and the
// notice of a reading that succeeded ("Read {n} features").
struct FeaturesRead {
  std::string camera;
  Result<std::vector<genicam::FeatureInfo>> features = std::vector<genicam::FeatureInfo>{};
  std::optional<Notice> said;
};

// Manual (false) or Auto (true) for the selected camera.
struct SetAuto {
  bool on = false;
};
// The balance slider dragged to the target (0 image quality .. 1 frame rate).
struct AutoTargetDrag {
  double target = 0;
};
// The drag ended: a changed balance is written.
struct AutoTargetRelease {};
// A balance typed or stepped by key: dragged there and released.
struct AutoTargetSet {
  double target = 0;
};
// The Auto changes list opens or closes.
struct ToggleAutoChanges {};
// An operation sent to several cameras at once, which answers as one
// summary: stream starts or stops, automatic or manual control.
enum class Bulk : std::uint8_t { none, start, stop, automatic, manual };

// What the session said to a switch of automatic control on or off, or to
// a balance change, for the camera.
struct AutoAnswered {
  std::string camera;
  bool balance_change = false;
  Result<session::AutoReply> reply = session::AutoReply{};
  Bulk bulk = Bulk::none;  // automatic or manual: one of a switch of several cameras
  bool manual = false;     // a switch to manual, not to auto mode
};

// The feature search as typed.
struct FeatureSearch {
  std::string text;
};
// A feature's editor text as typed (its error goes).
struct FeatureDraft {
  std::string feature;
  std::string text;
};
// Enter or Apply: the typed text is written.
struct CommitFeature {
  std::string feature;
};
// A slider let go: the text it dragged to is written.
struct SubmitFeature {
  std::string feature;
  std::string text;
};
// A value chosen (a switch, a list, a step): written as it is.
struct SetFeature {
  std::string feature;
  std::string value;
};
// A command feature pressed.
struct ExecuteFeature {
  std::string feature;
};
// What the session said to a write (with its value) or a command of the
// camera's feature sent at `started`: the change it recorded, if any.
struct FeatureAnswered {
  std::string camera;
  std::string feature;
  std::optional<std::string> value;  // none: a command
  Instant started{};
  Result<std::optional<replies::ChangeSummary>> change = std::optional<replies::ChangeSummary>{};
  // The change was made but the session keeps no undo for it: why.
  std::optional<std::string> history_unavailable;
  // What the notice says of the session's answer ("Gain set to 6"), read
  // from the reply's record when it came.
  std::optional<Notice> said;
};
// What the session said to a stream start (or stop) of the camera sent at
// `started`, alone or as one of several: the change it recorded, if any.
struct StreamAnswered {
  std::string camera;
  bool start = true;
  Instant started{};
  Bulk bulk = Bulk::none;
  Result<std::optional<replies::ChangeSummary>> change = std::optional<replies::ChangeSummary>{};
  // The camera had forgotten this connection and was taken again first.
  bool control_taken_again = false;
};
// The camera's state after a replay of a change: the values it put back and
// its history.
struct ReplayedState {
  std::vector<genicam::FeatureInfo> features;
  replies::CameraHistoryStatus history;
};
// What the session said to the replay of the camera change (undo or redo).
struct Replayed {
  std::string camera;
  std::string token;
  Result<ReplayedState> reply = ReplayedState{};
};

// The selected camera's stream starts or stops, whichever it is not doing
// (the stage's, strip's, column's and guide's buttons and the key).
struct ToggleStreaming {};
// Every camera's stream starts (`on`) or stops.
struct AllStreaming {
  bool on = false;
};
// Every camera under automatic control (`on`) or manual.
struct AllAuto {
  bool on = false;
};
// The newest edit or camera change undone, or the last undone one redone.
struct Undo {};
struct Redo {};

// What the column's buttons ask of the rest of the window, which the column
// passes on as it came: a document scanner's "Scan & save", the connection
// badge's network report, "Save setup…" (`save`) or "Restore…" in the
// setups sheet, the exposure tools' histogram and focus region shown or
// hidden, and the assistant banner's Stop and Take over of the camera.
struct ScanAndSave {};
struct ShowNetworkReport {};
struct OpenSetups {
  bool save = false;
};
struct ToggleHistogram {};
struct ToggleFocusRegion {};
struct StopAssistantTask {};
struct TakeOverCamera {
  std::string camera;
};

RDV_MESSAGE_LIST(Msg, ExpandAll, ToggleCategory, ShowMore, ToggleCameraDetails, RefreshFeatures, FeaturesRead, SetAuto,
                 AutoTargetDrag, AutoTargetRelease, AutoTargetSet, ToggleAutoChanges, AutoAnswered, FeatureSearch,
                 FeatureDraft, CommitFeature, SubmitFeature, SetFeature, ExecuteFeature, FeatureAnswered,
                 StreamAnswered, Replayed, ToggleStreaming, AllStreaming, AllAuto, Undo, Redo, ScanAndSave,
                 ShowNetworkReport, OpenSetups, ToggleHistogram, ToggleFocusRegion, StopAssistantTask, TakeOverCamera);

}  // namespace rudivedava::gui::features::features_column
