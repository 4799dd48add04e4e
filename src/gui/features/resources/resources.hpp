#pragma once
// The resources sheet and the resource safeguards behind it: one change of
// the saved resource limits at a time, saved on one of the window's worker
// threads under the limits lock as a read-modify-write (a limit another
// process saved meanwhile is kept); the resource sample (host figures, the
// saved and the effective limits, the camera buffers in use) taken on
// another at most once a second; the ten-second window of frame losses read
// from the cameras' counters; the preview hints and one-shot notices that
// pressure and loss raise; and the one status line with its level that the
// toolbar and the sheet show.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/features/events/events.hpp"
#include "gui/features/resources/messages/resources_messages.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::efficiency {
class State;
}
namespace rudivedava::runtime {
class Threads;
}
namespace rudivedava::session {
struct CameraSnapshot;
}

namespace rudivedava::gui::features::resources {

// The process's resource monitor, which its owner holds.
using Monitor = limits::Monitor;
using Instant = std::chrono::steady_clock::time_point;

// The saved limits after the change.
limits::Policy changed(limits::Policy saved, const LimitsChange& change);

// The settings worker's body: saves the change and makes the monitor's
// limits in force follow at once. Never throws.
SaveOutcome save(Monitor& monitor, const LimitsChange& change);

// The sampler's body. Never throws: a part that cannot be read carries its
// error text, the host figures and the limits in force are always there.
Sample sample(Monitor& monitor, std::uint64_t generation);

// The level of a status line; views colour Warning and Critical.
enum class Level : std::uint8_t { Ok = 0, Warning = 1, Critical = 2, Undetermined = 3 };

// One reading's losses: frames the cameras lost, previews replaced before
// they were drawn, recording or stream frames dropped and, of those, the
// ones late at the encoder.
struct LossSample {
  Instant at{};
  std::uint64_t camera_lost = 0, preview_skipped = 0, stream_dropped = 0, stream_late = 0;
};

// The last reading of one camera's delivery counters. Readings of two
// generations (a restarted worker) are never compared.
struct Counters {
  struct Forwarding {
    std::string id;  // the recording or stream
    std::uint64_t dropped = 0, late = 0;
  };
  std::optional<Forwarding> forwarding;
  std::uint64_t lost = 0, skipped = 0;
  std::uint32_t generation = 0;
};

// No section expanded.
inline constexpr std::uint8_t kNoSection = 255;

struct State {
  // ---- the sample ----
  std::optional<Sample> sample;  // the newest accepted one
  std::optional<Instant> sampled_at, requested_at;
  bool pending = false;  // a sample is outstanding (at most one)
  // A sample counts only when it answers this; each apply moves it on.
  std::uint64_t generation = 0;
  std::optional<std::string> error;  // sampling and saving failures
  // ---- frame delivery ----
  std::deque<LossSample> losses;  // oldest first, the last 10 s
  std::map<std::string, Counters, std::less<>> counters;
  std::optional<Instant> counters_at;
  bool loss_baseline = false;  // some camera was read twice in one generation
  bool cameras_streaming = false, encoder_waiting = false;
  // The episode's notice is showing or was shown.
  bool pressure_notice_shown = false, loss_notice_shown = false;
  // A screenshot scene's fixed figures: nothing is sampled or read, and the
  // sample always counts as fresh.
  bool frozen = false;
  // ---- the sheet ----
  bool open = false;
  bool sheet_flag = false;  // the body is scrolled: the rule under the title shows
  bool applying = false;    // a change is being saved: no other, and no sampling
  std::uint8_t expanded = kNoSection;
};

// Whether it waits for an answer of the session: never (its limits are
// saved by the process's resource monitor, and its samples come at their
// own pace).
inline bool busy(const State&) { return false; }

// What the resource stage reads of the window.
struct Context {
  Monitor& monitor;
  ::rudivedava::runtime::Threads* threads = nullptr;  // none: nothing runs
  Instant now{};
  bool screenshot = false;  // a scripted scene runs: nothing is sampled
  std::span<const session::CameraSnapshot> cameras;
  // The cameras are the records of the last tick: what they said of
  // streaming and the encoder stands.
  bool cameras_as_before = false;
  efficiency::State* efficiency = nullptr;  // where the preview hints go; none: nowhere
  // The notice slot would drop a warning now (an error shows there).
  bool notice_blocked = false;
};

// What the resource stage tells the window: the warnings that pressure and
// loss raise, said of the window's own accord, and what an editor the
// window built for the sheet sent.
RDV_MESSAGE_LIST(Event, events::Notice, events::Embedded);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

// The sheet's messages. Open (true) opens in any case: whether something
// else in front keeps it closed is the window's to decide.
Update update(State& state, const Msg& message, const Context& context);

// The window's periodic step: the loss window aged, the counters read and
// the loss notices once a second, the next sample when it is due. Never
// blocks; with the figures fixed, nothing.
Update tick(State& state, const Context& context);

// The sampler may start now: none outstanding, no change being saved, and
// a whole second since the last request.
bool sampling_due(const State& state, Instant now);

// The fill of the camera buffers, 0 to 1: the larger of the budget's share
// in use and the share of what could still be allocated; none when the
// figures do not divide.
std::optional<float> buffer_fill(std::uint64_t used, std::uint64_t budget, std::uint64_t headroom);

// The memory camera buffers leave the host: max(total / 20, 256 MiB), 256
// MiB without a total.
std::uint64_t device_reserve(std::optional<std::uint64_t> total);

// The window's sums, each saturating.
struct LossSums {
  std::uint64_t lost = 0, skipped = 0, dropped = 0, late = 0;
};
LossSums loss_sums(const State& state);

// The sample exists and counts as current (5 s, or fixed figures).
bool fresh(const State& state, Instant now);

struct Status {
  Level level = Level::Undetermined;
  std::string text;
  bool operator==(const Status&) const = default;
};
// The capture storage as the storage panel reads it: none while its policy
// or usage is unknown, else its usage line's level (0 to 2), or 3 once a
// limit is reached (the next save is refused).
using StorageLevel = std::optional<std::uint8_t>;
// The one status line, first match wins: losses, then freshness, host
// pressure, camera buffers and capture storage.
Status status_text(const State& state, Instant now, StorageLevel storage);

// ---- limits ----
// One entry of a limit's list: Automatic (kind 0) or a fixed limit (kind 1)
// of `value` threads or bytes.
struct LimitChoice {
  std::uint64_t kind = 0;
  std::uint64_t value = 0;
  std::string label;
  static LimitChoice make(bool bytes, std::uint64_t kind, std::uint64_t value);
  bool operator==(const LimitChoice& o) const {
    return kind == o.kind && label == o.label && (kind == 0 || value == o.value);
  }
};
struct LimitChoices {
  std::vector<LimitChoice> options;
  LimitChoice current;
};
// Automatic and four presets, then the current choice when it is none of them.
LimitChoices limit_choices(bool bytes, std::uint64_t kind, std::uint64_t value);

// "512 KiB", "768 MiB", "1.5 GiB": every byte figure of the sheet.
std::string bytes_text(std::uint64_t bytes);

// ---- screenshot scenes ----
// The seven sheet scenes.
inline constexpr std::array<std::string_view, 7> kSceneNames{
    "resources",      "resources-cpu",  "resources-memory",     "resources-disk",
    "resources-loss", "resources-busy", "resources-unavailable"};
// Stages one of the seven; false for any other name, exactly compared.
// With `check_only` nothing changes. The storage panel's figures are the
// window's to stage (see scene_storage).
bool stage_scene(State& state, Instant now, std::string_view name, bool check_only);
// The storage figures a staged scene shows: known with usage, or (for
// "resources-unavailable") the policy unreadable.
enum class SceneStorage : std::uint8_t { known, unavailable };
SceneStorage scene_storage(std::string_view name);

}  // namespace rudivedava::gui::features::resources
