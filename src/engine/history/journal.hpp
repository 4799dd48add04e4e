#pragma once
// The journal of reversible camera changes of one connection: every entry
// keeps what puts the camera back to its state before the change, or
// forward to its state after it. It lives in the worker's memory only.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "error/error.hpp"
#include "json/json.hpp"
#include "replies/history.hpp"

namespace rudivedava::engine::history {

// The place of one value: a feature and the selector bank it lives in.
struct Address {
  std::string feature;
  // (selector name, selector value as text), in selection order.
  std::vector<std::pair<std::string, std::string>> selectors;

  // Feature first, then pair by pair; fewer pairs first when all common
  // pairs are equal. Byte-wise throughout.
  auto operator<=>(const Address&) const = default;
  bool operator==(const Address&) const = default;
};

using Values = std::map<Address, json::Value>;

// The camera's state on one side of a change.
struct Checkpoint {
  std::optional<auto_::AutoController> auto_control;  // absent while automatic control is off
  Values values;  // JSON null where the feature is not available in that bank
};

struct StreamEffect {
  bool before = false;
  bool after = false;
};
struct SettingsEffect {
  std::vector<Address> addresses;  // in the order the recorder listed them
  Checkpoint before;
  Checkpoint after;
};
using Effect = std::variant<StreamEffect, SettingsEffect>;

struct Change {
  std::string token;
  std::string camera;
  std::string label;
  std::string kind;
  std::optional<std::string> feature;
  Effect effect;
  std::uint64_t created_at_ms = 0;
  std::uint64_t last_changed_at_us = 0;
  bool applied = true;
};

// At most this many entries are kept; the oldest leaves first.
inline constexpr std::size_t kJournalBound = 200;

class Journal {
 public:
  // Created reset.
  Journal();

  // A new connection id, no entries, tokens from 1 again.
  void reset();
  // Records a change: undone entries leave first, then the new entry gets
  // the next token and the current time. Returns a copy of it.
  Change push(std::string camera, std::string label, std::string kind, std::optional<std::string> feature,
              Effect effect);
  Change* find(std::string_view token);
  // The applied (undone) entry changed last; the later one on a tie.
  Change* next_undo();
  Change* next_redo();

  const std::string& id() const { return id_; }
  std::vector<Change> entries;

 private:
  std::string id_;
  std::uint64_t next_ = 1;
};

// The journal with the lock the engine's shared handle keeps it behind.
struct SharedJournal {
  mutable std::mutex lock;
  Journal journal;
};

// Microseconds since the UNIX epoch; 0 before it, saturated at the top.
std::uint64_t micros_since_epoch(std::chrono::system_clock::time_point t);
std::uint64_t now_us();
// "{pid}-{nanoseconds}-{counter}" for a given clock reading.
std::string connection_id(std::chrono::system_clock::time_point t);

replies::CameraHistoryStatus status(const std::vector<Change>& entries);

// Both absent, or both present with the same balance (a NaN never equals).
bool same_control(const std::optional<auto_::AutoController>& a, const std::optional<auto_::AutoController>& b);
bool manages(const std::optional<auto_::AutoController>& controller, std::string_view feature);
// Gain, GainAbs, ExposureTime, ExposureTimeAbs and BalanceRatio: values a
// managing controller moves all the time.
bool moved_by_control(std::string_view feature);

// {"camera", "label", "last_changed_at_us", "token"} of a recorded change.
replies::ChangeSummary change_summary(const Change& change);

// The value of the feature at the address, JSON null where it is not
// available in that bank; defined with the bank protocol.
json::Value read_in_bank(camera::Camera& camera, const Address& address);

// The camera read again at every address of the template, with a copy of
// the controller in the slot.
Checkpoint read_after(camera::Camera& camera, const std::optional<auto_::AutoController>& controller,
                      const Checkpoint& templ);

}  // namespace rudivedava::engine::history
