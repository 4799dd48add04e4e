/*
 * Works out which widget a plan step's focus goes to, stops the assistant's work when the
 * application quits or the window closes, and turns the window's storage figures into a storage
 * policy. The focus name comes from the step's arguments and the tool's field kinds, through the
 * same cards::field_id that names widgets on the cards, so the suffixes added here must match
 * theirs. The two stop functions differ in reach: quitting also rewrites the task sheet's state,
 * closing only raises stop flags.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "gui/features/assistant/inputs.hpp"
#include "gui/features/assistant/quick/drafts.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "tools/catalogue.hpp"

namespace rudivedava::gui::features::assistant {

namespace {

// Field kinds by their place in the catalogue's list.
constexpr std::size_t kTags = 13, kTextList = 14, kSecret = 15, kSettings = 16, kRegion = 17;

bool has_rows(const json::Value& v) { return v.is_array() && !v.empty(); }

}  // namespace

std::string step_focus_id(const quick::QuickCommand& state, tools::StepId id) {
  const quick::PlanStep* step = nullptr;
  for (const auto& s : state.plan.steps())
    if (s.id == id) step = &s;
  if (step == nullptr) return std::string(quick::kPromptWidget);
  const tools::ToolEntry* tool = tools::entry(step->call.tool);
  if (tool == nullptr || tool->fields.empty()) return cards::field_id(id, "", true);
  const json::Value& args = step->call.args;
  for (const auto& f : tool->fields) {
    const std::size_t kind = drafts::kind_of(f);
    if (kind == kSecret) continue;
    const std::string key(f.key.substr(0, f.key.find('.')));
    const json::Value& value = drafts::member(args, key);
    if (value.is_null()) continue;
    std::string field = key;
    if (step->call.tool == "schedule_captures" && (key == "count" || key == "duration" || key == "until")) {
      // The end condition the step uses is the one field shown for all three.
      field = "duration";
      for (const char* end : {"count", "duration", "until"})
        if (!drafts::member(args, end).is_null()) {
          field = end;
          break;
        }
    } else if (kind == kTags) {
      // A list with rows focuses its first row, "tags.0.key" for a field called tags; an empty one
      // has no row, so the id ends in "-add" instead.
      field += has_rows(value) ? ".0.key" : "-add";
    } else if (kind == kTextList) {
      field += has_rows(value) ? ".0" : "-add";
    } else if (kind == kSettings) {
      field += has_rows(value) ? ".0.feature" : "-add";
    } else if (kind == kRegion) {
      field += ".x";
    }
    return cards::field_id(id, field, &f == &tool->fields.front());
  }
  return cards::field_id(id, "", true);
}

void stop_for_app_quit(tasks::State& sheet) {
  // The worker is dealt with first; phase and message are written after stop_for_quit so that they
  // stand whatever it leaves there.
  if (sheet.worker) {
    sheet.worker->control.finish_app_quit();
    if (sheet.worker->approver) sheet.worker->approver->secrets()->clear();
  }
  sheet.stop_for_quit();
  sheet.status.phase = rudivedava::assistant::run::RunPhase::stopped;
  sheet.status.message = std::string(kStoppedForQuit);
  sheet.busy = false;
  sheet.clear_approval();
}

void stop_for_close(quick::QuickCommand& quick) {
  if (quick.turn && quick.turn->stop) quick.turn->stop->store(true);
  if (quick.run && quick.run->stop) quick.run->stop->store(true);
}

storage::StoragePolicy storage_policy(const StorageFigures& f) {
  storage::StoragePolicy p;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const double bytes = std::round(f.quota_gib * 1073741824.0);
  // NaN and negatives give 0; 2^64 and above (and infinity) the largest value.
  if (!(bytes > 0)) {
    // NaN fails every comparison, so the negated test above brings it here.
    p.max_bytes = 0;
  } else if (bytes >= 18446744073709551616.0) {
    // Converting a double this large to a 64-bit integer would be undefined.
    p.max_bytes = kMax;
  } else {
    p.max_bytes = static_cast<std::uint64_t>(bytes);
  }
  p.max_files = f.quota_files;
  // Dividing the limit first keeps the product from wrapping; 7 days give 604800 seconds.
  if (f.retention_enabled)
    p.max_age_seconds = f.retention_days > kMax / 86'400 ? kMax : f.retention_days * 86'400;
  p.on_full = f.quota_action;
  return p;
}

}  // namespace rudivedava::gui::features::assistant
