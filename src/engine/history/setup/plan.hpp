#pragma once
// What restoring a saved setup would do, value by value, worked out before
// anything is written: each saved value already holds, would change, or
// cannot be applied and why; which changes need the stream stopped; and
// what must stop before the restore may run. Only selectors are written,
// and each is put back.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "auto/controller.hpp"
#include "camera/camera.hpp"
#include "engine/history/journal.hpp"
#include "genicam/node_map.hpp"
#include "json/json.hpp"
#include "setup/setup.hpp"

namespace rudivedava::engine::history::setup {

namespace st = rudivedava::setup;

enum Verdict : std::uint8_t { same = 0, change = 1, missing = 2, read_only = 3, invalid = 4, skipped_v = 5, refused = 6 };

// "same", "change", "missing", "read_only", "invalid", "skipped", "refused".
std::string_view verdict_word(std::uint8_t verdict);
// Verdicts a strict restore refuses.
bool not_applicable(std::uint8_t verdict);

struct PlanRow {
  std::string feature;
  std::vector<st::Bank> at;
  Address address;
  std::optional<std::string> reason;
  std::optional<std::string> warning;
  std::uint8_t pending_verdict = missing;
  std::optional<std::string> pending_reason;  // present only for a deferred value
  st::Scalar saved;
  json::Value saved_value;
  std::optional<json::Value> current_value;
  bool locked_now = false;
  bool stream_locked = false;
  std::uint8_t verdict = missing;

  bool deferred() const { return verdict == change && pending_reason.has_value(); }
};

struct Plan {
  bool auto_now = false;
  double auto_now_balance = 0;
  bool setup_auto = false;
  double setup_auto_balance = 0;
  std::string name;
  std::vector<PlanRow> rows;
  std::vector<std::string> notes;
  std::string digest;
  std::optional<std::string> stop_first;
  bool restart_stream = false;
  std::uint8_t match_kind = 0;
};

json::Value scalar_json(const st::Scalar& s);

Plan plan(camera::Camera& camera, const camera::SourceFamilies& families,
          const std::optional<auto_::AutoController>& controller, const st::Setup& setup, bool allow_other_model,
          const std::vector<std::string>& running_activities);

// ---- checks in a value's bank ----

// The state of one enumeration entry in the bank.
genicam::Availability entry_state_in_bank(camera::Camera& camera, const Address& bank, std::string_view feature,
                                          std::string_view text);

struct SavedValue {
  Address address;
  json::Value value;
};

// False (and the address added to `skipped`) when a candidate can no
// longer be applied at all; true whenever that cannot be told.
bool still_applicable(const std::set<Address>& candidates, camera::Camera& camera, std::set<Address>& skipped,
                      const SavedValue& value);

// The values that do not hold their saved value, in order, each with one
// check text appended.
std::vector<const SavedValue*> unkept_values(const std::vector<SavedValue>& values, camera::Camera& camera,
                                             std::vector<std::pair<Address, std::string>>& check_texts,
                                             const std::map<Address, std::string>& pass_failures);

}  // namespace rudivedava::engine::history::setup
