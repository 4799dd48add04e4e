/*
 * Turns the limits panel's messages into state changes and events for the window, and builds the
 * model the panel draws. Preferences are never written here: a change leaves as a closure in a
 * Prefs event, which the window is to apply. Readings take another path: refresh returns a task,
 * its answer comes back as StoragePolicyRead, and update puts it in the cache that model and
 * app_policy read. A change that would add deletions first waits in state.deleting, until
 * AnswerDeleting settles it.
 */
#include "gui/features/storage_limits/storage_limits.hpp"

#include <charconv>
#include <filesystem>
#include <utility>

#include "gui/format/format.hpp"
#include "match/match.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::storage_limits {

namespace {

// Accepts a number only if it fills the whole trimmed text, so "10x" and "10,5" give nothing.
// std::from_chars ignores the locale and rejects a leading plus, which is why one is removed
// first.
std::optional<double> decimal(std::string_view text) {
  std::string t(sys::trim(text));
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

// Num kinds other than these are left alone by typed, before it touches any state.
bool is_limit(Num kind) { return kind == Num::quota_gib || kind == Num::quota_files || kind == Num::retention_days; }

// The limits the window is to keep.
Update keep(std::function<void(prefs::Prefs&)> set) {
  Update u;
  u.events.push_back(events::Prefs{std::move(set)});
  return u;
}

Update focus(std::string_view id) {
  Update u;
  u.events.push_back(events::Focus{std::string(id)});
  return u;
}

// A valid text sets the value; the text stays while it reads otherwise, so
// what was typed is never lost.
Update typed(State& state, const LimitText& n) {
  if (!is_limit(n.kind)) return {};
  Update u;
  // Stays empty when the text is not valid; the preferences then keep their value while the typed
  // text is still remembered.
  std::optional<std::string> shown;
  if (num_text_valid(n.kind, n.text))
    if (auto v = decimal(n.text)) {
      if (n.kind == Num::quota_gib) {
        u = keep([v = *v](prefs::Prefs& p) { p.quota_gib = v; });
        shown = format::number(*v);
      } else if (n.kind == Num::quota_files) {
        // The cast drops any fraction and is defined only for values that fit, so it relies on
        // num_text_valid having checked the range for this kind.
        const auto files = static_cast<std::uint32_t>(*v);
        u = keep([files](prefs::Prefs& p) { p.quota_files = files; });
        shown = std::to_string(files);
      } else {
        const auto days = static_cast<std::uint64_t>(*v);
        u = keep([days](prefs::Prefs& p) { p.retention_days = days; });
        shown = std::to_string(days);
      }
    }
  // Compares with the text the stored value would show. A "007" accepted as a file count stores 7
  // but reads otherwise, so it stays as typed; "7" matches and its entry is removed.
  if (shown && *shown == n.text) state.typed.erase(n.kind);
  else state.typed[n.kind] = n.text;
  return u;
}

// A change that deletes files the limits before it did not is asked about
// first; any other is made at once.
Update change(State& state, const Context& context, Deleting d) {
  // Starts from the current preferences and lays the requested change over them, so both policies
  // compared below differ in that change alone.
  Limits after = limits(context.prefs);
  if (d.on_full) after.on_full = *d.on_full;
  if (d.retention) after.retention = true;
  if (!added_cautions(state.cache.state, person_policy(limits(context.prefs)), person_policy(after)).empty()) {
    // The preferences stay untouched while the question stands; only the request is stored, and
    // focus goes to Cancel.
    state.deleting = std::move(d);
    return focus(kDeletingCancel);
  }
  // A change made at once also drops an older question, which was asked about limits that no
  // longer hold.
  state.deleting.reset();
  return keep([after = std::move(after)](prefs::Prefs& p) {
    p.quota_action = after.on_full;
    p.retention_enabled = after.retention;
  });
}

}  // namespace

bool animating(const State& state, Instant now, const Motion& motion) {
  return is_animating(state.open_anim, now, motion);
}

Limits limits(const prefs::Prefs& p) {
  // Filled by position, so the order here must follow the fields of Limits.
  return {p.quota_gib, p.quota_files, std::string(prefs::quota_action(p.quota_action)), p.retention_enabled,
          p.retention_days};
}

PanelModel model(const State& state, const Context& context) {
  PanelModel m;
  m.state = state.cache.state;
  m.usage = state.cache.usage;
  m.limits = limits(context.prefs);
  m.typed = state.typed;
  m.open = context.open;
  // A pass before the card was retargeted shows it at rest where it is.
  if ((state.open_anim.target() >= 0.5f) == context.open)
    if (const float v = animated_value(state.open_anim, context.now, context.motion); v > 0 && v < 1) m.openness = v;
  // The cautions are worked out anew for each model from the present preferences and cache, so a
  // standing question follows a new reading of the policy.
  if (state.deleting) {
    Limits after = m.limits;
    if (state.deleting->on_full) after.on_full = *state.deleting->on_full;
    if (state.deleting->retention) after.retention = true;
    m.question = DeletingQuestion{added_cautions(state.cache.state, person_policy(m.limits), person_policy(after)),
                                  state.deleting->on_full ? "Use Delete oldest" : "Turn on age limit"};
  }
  return m;
}

// Gives a task only when a reading is due; without threads or with a fixture the cache is not even
// asked.
std::optional<BasicTask<Msg>> refresh(State& state, const prefs::Prefs& prefs, runtime::Threads* threads, Instant now) {
  // Most ticks come between readings: the folder is worked out only for one.
  if (!threads || state.fixture || !state.cache.due(now)) return std::nullopt;
  // The disk measured is the one the capture output saves to.
  const std::filesystem::path output(std::string(sys::trim(prefs.output)));
  // The output names a file, so its folder is measured: "caps/a.png" gives "caps". A bare file
  // name has no parent and falls back to the capture root.
  std::filesystem::path folder = output.parent_path();
  if (folder.empty()) folder = storage::capture_root();
  return state.cache.refresh(*threads, folder, now);
}

void read_again_soon(State& state) {
  // A reading already under way may have measured before the save ended, so another is requested
  // after it. Otherwise, forgetting the last reading's time makes the next one due.
  if (state.cache.in_flight) state.cache.again = true;
  else state.cache.last_refresh.reset();
}

void show_fixture(State& state, bool usage, Instant now) {
  storage::StoragePolicy policy;
  policy.max_bytes = 10'737'418'240ull;
  policy.max_files = 10000;
  policy.on_full = "stop";
  // Goes through the same check and cache as a real reading, so the panel draws it the same way.
  // With usage it shows 8.5 GiB of 10 GiB, 85% full and in the caution tone.
  Reply reply{Policy::try_from(policy), std::nullopt};
  if (usage) reply.usage = Usage{.used_bytes = 9'126'805'504ull, .used_files = 3210, .free = 128'849'018'880ull};
  state.cache.apply(reply, now);
  state.fixture = true;
}

Update update(State& state, const Msg& message, const Context& context, Instant now) {
  return match::match(
      message,
      [&](const StoragePolicyRead& read) -> Update {
        state.cache.apply(read.reply, now);
        return {};
      },
      [&](const ToggleStorageSection&) -> Update {
        Update u;
        // Only asks for the opposite of the present state; the window owns the section, and
        // context.open changes when it has acted.
        u.events.push_back(events::Section{events::Section::Which::storage, !context.open});
        return u;
      },
      [&](const StoragePolicyChoice& c) -> Update {
        // Any other word is ignored, so no unknown action reaches the preferences.
        if (c.value != "stop" && c.value != "delete-oldest") return {};
        return change(state, context, Deleting{.on_full = c.value});
      },
      [&](const StorageOnFull& r) -> Update {
        // Choice 0 turns the age limit off. That adds no deletion by age, so it skips the question
        // and drops one that stands.
        if (r.choice != 0) return change(state, context, Deleting{.retention = true});
        state.deleting.reset();
        return keep([](prefs::Prefs& p) { p.retention_enabled = false; });
      },
      [&](const AnswerDeleting& a) -> Update {
        if (!state.deleting) return {};
        // Takes the question out of the state before acting, so both answers end it and a second
        // answer finds nothing to do.
        const Deleting d = *std::exchange(state.deleting, std::nullopt);
        const std::string_view asker = d.on_full ? kOnFullId : kAgeLimitId;
        if (!a.confirmed) return focus(asker);
        // Writes only the field that was asked about, leaving the other as the preferences hold it
        // when the closure runs.
        Update u = keep([d](prefs::Prefs& p) {
          if (d.on_full) p.quota_action = *d.on_full;
          if (d.retention) p.retention_enabled = true;
        });
        u.events.push_back(events::Focus{std::string(asker)});
        return u;
      },
      [&](const LimitText& n) -> Update { return typed(state, n); });
}

// The reverse of Policy::try_from: the bool becomes the storage word again, so work can run under
// the policy. The string alternative carries the reason, and a policy still being read gets a
// fixed one.
std::variant<storage::StoragePolicy, std::string> app_policy(const State& state) {
  if (const auto* known = std::get_if<Known>(&state.cache.state)) {
    storage::StoragePolicy p;
    p.max_bytes = known->policy.max_bytes;
    p.max_files = known->policy.max_files;
    p.max_age_seconds = known->policy.max_age;
    p.on_full = known->policy.delete_oldest ? "delete-oldest" : "stop";
    return p;
  }
  if (const auto* u = std::get_if<Unavailable>(&state.cache.state)) return u->message;
  return std::string("it has not been read yet");
}

}  // namespace rudivedava::gui::features::storage_limits
