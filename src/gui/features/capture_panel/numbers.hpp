#pragma once
// The capture panel's background jobs: the next free file number of the
// capture and recording outputs, which both panels' previews show, and the
// picture of the newest capture. Each runs on a thread of the window's set
// (joined when the last window lets the set go) and answers once, as the
// panel's own message; a thread the system refuses drops the request
// without a trace.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "frame/work.hpp"
#include "gui/features/capture_panel/messages/capture_panel_messages.hpp"
#include "camera_profile/profile.hpp"
#include "gui/task/basic_task.hpp"
#include "naming/naming.hpp"
#include "types/types.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::capture_panel {

// A key as the tick looks it up, over the window's own texts: the idle
// tick asks on every pass and copies nothing. Ordered as the key is.
struct NextNumberKeyView {
  std::string_view output;
  std::optional<std::string_view> destination;
  auto operator<=>(const NextNumberKeyView&) const = default;
};
// A destination as such a key holds it.
inline std::optional<std::string_view> destination_view(const std::optional<std::string>& d) {
  return d ? std::optional<std::string_view>(*d) : std::nullopt;
}

// The output a number is kept for: its template and the destination chosen
// for it.
struct NextNumberKey {
  std::string output;
  std::optional<std::string> destination;
  auto operator<=>(const NextNumberKey&) const = default;
  operator NextNumberKeyView() const { return {output, destination_view(destination)}; }
};

// Keys and their views in one order, so that either finds a kept key.
struct NextNumberKeyOrder {
  using is_transparent = void;
  static NextNumberKeyView view(const NextNumberKey& k) { return k; }
  static NextNumberKeyView view(const NextNumberKeyView& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) < view(b);
  }
};

// The known next numbers: at most eight, one job at a time, and the keys
// whose number was worked out before a later save.
struct NextNumbers {
  static constexpr std::size_t kKept = 8;
  bool running = false;
  std::uint64_t generation = 0;
  std::map<NextNumberKey, NextNumberRecord, NextNumberKeyOrder> records;
  std::set<NextNumberKey, NextNumberKeyOrder> stale;

  // The key is to be asked (again) for this camera label and date.
  bool needs(NextNumberKeyView key, std::string_view camera_label, std::string_view date) const;
  // The number known for the key, label and date.
  std::optional<std::uint32_t> number(NextNumberKeyView key, std::string_view camera_label,
                                      std::string_view date) const;
  // A file was saved: every kept number may be behind now.
  void saved();
  // A job's answer; one worked out before the last save is kept but asked
  // again.
  void apply(NextNumberRecord record);
};

// The job's work: the output resolved with its destination, then the number
// its {seq} takes next at that time; nothing is created.
NextNumberRecord probe_next_number(NextNumberRecord input, const naming::NamingTime& time);

// Start the jobs; none when no thread could be had. They answer NumberReady
// (an empty record when the job ended without one) and ThumbnailReady (the
// key, and the picture unless the frame could not be shown).
std::optional<BasicTask<Msg>> next_number_task(::rudivedava::runtime::Threads& threads, NextNumberRecord input,
                                               naming::NamingTime time);
// How a camera's picture is drawn: a depth or thermal map over its own
// range, as the stage shows it (through its colour ramp, or in gray as
// sensor pixels), any other frame as it is.
struct Look {
  camera_profile::CameraKind kind = camera_profile::CameraKind::unknown;
  bool sensor_pixels = false;
  std::optional<float> invalid;  // the camera's invalid-sample value
};
// The picture of a saved frame, 128 x 96 at most; none when it cannot be shown.
std::optional<Image> thumbnail_of(const types::Frame& frame, const Look& look, const frame::Work& work = {});
std::optional<BasicTask<Msg>> thumbnail_task(::rudivedava::runtime::Threads& threads, types::SharedFrame frame, std::string key,
                                             Look look = {}, const frame::Work& work = {});

}  // namespace rudivedava::gui::features::capture_panel
