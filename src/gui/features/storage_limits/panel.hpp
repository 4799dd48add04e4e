#pragma once
// The "Storage & retention" panel: the person's own limits for captures and
// recordings (disk budget, file count, what a full store does, an optional
// maximum age) shown against the application-wide policy, which can only
// be stricter. That policy and the usage figures are read on a thread of
// the window's set, never on the interface thread; the panel keeps the last
// reading in a cache, which the reading reaches as the feature's message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/features/storage_limits/messages/storage_limits_messages.hpp"
#include "gui/features/storage_limits/policy/policy.hpp"
#include "gui/style/style.hpp"
#include "gui/task/basic_task.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "storage/policy.hpp"

namespace rudivedava::runtime {
class Threads;
}

namespace rudivedava::gui::features::storage_limits {

// The reading itself (the reader thread's body): the saved policy, the
// usage figures and, with a folder, the free space of its disk.
Reply read_on_worker(const std::optional<std::filesystem::path>& folder);

class Cache {
 public:
  PolicyState state = Checking{};
  std::optional<Usage> usage;
  std::optional<Instant> last_refresh;
  bool in_flight = false;
  // A save ended while a reading ran: that reading may predate it, so the
  // next one starts as soon as it lands.
  bool again = false;

  // Whether refresh would start a reading now: none runs and the last came
  // at least 5 s ago.
  bool due(Instant now) const;
  // A reading on a thread of `threads` when none runs and the last came at
  // least 5 s ago; its reply returns as the task's message. None otherwise.
  // A thread that cannot be started answers at once with the reason.
  std::optional<BasicTask<Msg>> refresh(::rudivedava::runtime::Threads& threads, std::optional<std::filesystem::path> folder, Instant now,
                              std::function<Reply(const std::optional<std::filesystem::path>&)> read = read_on_worker);
  void apply(const Reply& reply, Instant now);
};

// The question a change that deletes files asks: the cautions it would
// add, and the confirming button's label.
struct DeletingQuestion {
  std::vector<std::string> cautions;
  std::string confirm;
};
inline constexpr std::string_view kDeletingTitle = "Permanently delete files?";
// The question's Cancel, where the focus goes when it comes up.
inline constexpr std::string_view kDeletingCancel = "storage-deleting-cancel";
// The controls that can ask it, where the focus goes back once it is answered.
inline constexpr std::string_view kOnFullId = "storage-on-full";
inline constexpr std::string_view kAgeLimitId = "storage-age-limit";

// The cautions the limits `after` add to those of `before`: what switching
// to them newly deletes. Without a known app-wide policy the person's
// limits alone decide.
std::vector<std::string> added_cautions(const PolicyState& state, const storage::StoragePolicy& before,
                                        const storage::StoragePolicy& after);

// What the panel shows: the cache, the limits as stored and as typed.
struct PanelModel {
  std::optional<DeletingQuestion> question;
  PolicyState state = Checking{};
  std::optional<Usage> usage;
  Limits limits;
  std::map<Num, std::string> typed;  // number fields as typed, while they differ from the value
  bool open = false;
  // The card's openness while it opens or closes; none at rest.
  std::optional<float> openness;
};

// The editable limits.
ui::Element<Msg> limits_form(const PanelModel& m, const Palette& p);
ui::Element<Msg> panel_view(const PanelModel& m, const Palette& p);

}  // namespace rudivedava::gui::features::storage_limits
