#include "gui/features/update_checks/update_checks.hpp"

#include <exception>

#include <fmt/format.h>

#include "gui/jobs/worker.hpp"
#include "match/match.hpp"
#include "updates/check.hpp"
#include "updates/report.hpp"
#include "updates/version.hpp"

namespace rudivedava::gui::features::update_checks {

namespace {

// A failure, said as an error.
void fail(Update& u, std::string text, std::string detail) {
  events::say(u.events, Notice{std::move(text), std::move(detail), {}, notice::Level::error});
}

// The sheet's close button (`sheet_close_id`).
constexpr const char* kSheetClose = "sheet-close";

// Starts a check unless one runs, checks are off here or a sample release
// is shown. A thread that cannot start is said, and nothing runs.
void spawn(State& s, const Context& context, bool automatic, Update& u) {
  if (!s.checker || !context.threads || s.checking || s.policy_block || s.demo) return;
  try {
    u.task = jobs::on_worker<Msg>(
        *context.threads, "rudivedava-updates",
        [checker = s.checker, automatic]() -> std::optional<Msg> {
          try {
            return Checked{(*checker)(automatic)};
          } catch (const std::exception&) {
            return std::nullopt;  // dropped without a reply: the check ends with no outcome
          }
        },
        Checked{std::nullopt});
  } catch (const std::exception& e) {
    fail(u, "Couldn't check for updates", e.what());
    return;
  }
  s.checking = true;
  s.automatic = automatic;
  // The schedule's own checks run unseen; one a person asked for is shown.
  if (!automatic) s.checking_since = context.now;
}

void take_reply(State& s, const Checked& answer, Instant now) {
  s.checking = false;
  if (!answer.reply) return;  // the worker went without answering
  const Reply& r = *answer.reply;
  s.settings = r.settings;
  switch (r.outcome) {
    case Reply::Outcome::success: s.last_failure.reset(); break;
    case Reply::Outcome::failure:
      // An automatic check fails quietly; the sheet shows its own.
      if (!r.automatic && r.failure) {
        s.last_failure = r.failure;
        if (r.failure->kind() == checks::UpdateError::Kind::policy_off) s.policy_block = r.failure->source().describe();
      }
      break;
    case Reply::Outcome::none: break;
  }
  if (r.outcome != Reply::Outcome::none) s.last_reply_at = now;
  if (r.automatic)
    if (auto release = s.settings.announce(); release && release != s.shared->announced) s.pending = release;
}

// One of the user's choices: shown at once, written to the update settings
// under their lock on a worker (a running check may hold the lock for a few
// seconds, which the interface thread never waits for), and undone here if
// the write fails. Screenshot data is never written.
using Choice = void (*)(checks::Settings&, const std::optional<std::string>&, bool);

void set_skipped(checks::Settings& s, const std::optional<std::string>& version, bool) { s.skipped = version; }
void set_automatic(checks::Settings& s, const std::optional<std::string>&, bool on) { s.automatic = on; }

constexpr auto kLockPatience = std::chrono::seconds(15);

void save_choice(State& s, const Context& context, Choice choice, std::optional<std::string> version, bool on,
                 Update& u) {
  choice(s.settings, version, on);
  if (s.demo) return;
  if (!context.threads) {
    fail(u, "Couldn't save the update setting", "this window has no worker threads");
    return;
  }
  try {
    u.task.join(jobs::on_worker<Msg>(
        *context.threads, "rudivedava-updates",
        [choice, version, on]() -> std::optional<Msg> {
          try {
            const auto dir = checks::state_dir();
            auto lock = checks::open_lock(dir);
            lock.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(kLockPatience),
                          "another Rudivedava process keeps the update settings locked");
            auto stored = checks::Settings::load(dir);
            choice(stored, version, on);
            stored.save(dir);
            return Saved{std::move(stored), {}};
          } catch (const std::exception& e) {
            return Saved{std::nullopt, e.what()};
          }
        },
        Saved{std::nullopt, "the settings thread ended without saving"}));
    ++s.saving;
  } catch (const std::exception& e) {
    fail(u, "Couldn't save the update setting", e.what());
  }
}

// A write answered: the settings as the file now holds them, or, when it
// failed, the file's values read again (the choice shown is taken back).
void take_saved(State& s, Saved& saved, Update& u) {
  if (s.saving > 0) --s.saving;
  if (saved.settings) {
    s.settings = std::move(*saved.settings);
    return;
  }
  try {
    s.settings = checks::Settings::load(checks::state_dir());
  } catch (const std::exception&) {
    // Unreadable: the choice stays shown; the failure below says why.
  }
  fail(u, "Couldn't save the update setting", std::move(saved.failure));
}

// Opens the sheet; whether its close button is to take the focus (it
// opened or was asked for again), which the caller raises last.
bool open_sheet(State& s, const Context& context, Update& u) {
  const Gates& g = context.gates;
  if (g.confirming || g.settings_window_active) return false;
  if (s.open) return true;
  if (g.other_sheet) return false;
  s.open = true;
  s.divider = false;
  // A reply within the last minute is recent enough to show as it stands.
  if (!s.last_reply_at || context.now - *s.last_reply_at >= std::chrono::seconds(60)) spawn(s, context, false, u);
  return true;
}

void focus_close(Update& u, bool focus) {
  if (focus) u.events.push_back(events::Focus{kSheetClose});
}

void open_link(const std::optional<std::string>& address, Update& u) {
  if (!address) return;
  if (auto refused = link_refusal(*address)) {
    fail(u, "Couldn't open the link", fmt::format("{}: {}", *address, *refused));
    return;
  }
  u.events.push_back(OpenLink{*address});
}

}  // namespace

Checker native_checker() {
  return [](bool automatic) {
    Reply r;
    r.automatic = automatic;
    const auto dir = checks::state_dir();
    const auto now = std::chrono::system_clock::now();
    auto fetcher = checks::native();
    if (!fetcher) {
      r.outcome = Reply::Outcome::failure;
      r.failure = fetcher.error();
      r.settings = checks::Settings::load(dir);
      return r;
    }
    if (automatic) {
      auto done = checks::automatic_with(**fetcher, dir, now);
      if (!done) {
        r.settings = checks::Settings::load(dir);
        return r;
      }
      r.settings = std::move(done->second);
      if (auto* e = std::get_if<checks::UpdateError>(&done->first)) {
        r.outcome = Reply::Outcome::failure;
        r.failure = *e;
      } else {
        r.outcome = Reply::Outcome::success;
      }
      return r;
    }
    auto done = checks::check_with(**fetcher, dir, checks::manifest_url(), checks::policy(), now);
    if (done) {
      r.outcome = Reply::Outcome::success;
      r.settings = std::move(done->second);
    } else {
      r.outcome = Reply::Outcome::failure;
      r.failure = done.error();
      r.settings = checks::Settings::load(dir);
    }
    return r;
  };
}

State boot(std::shared_ptr<const Checker> checker, std::shared_ptr<Shared> shared, Instant booted_at) {
  State s;
  if (shared) s.shared = std::move(shared);
  if (!checker) return s;
  if (!s.shared->due) s.shared->due = booted_at + kFirstCheck;
  s.checker = std::move(checker);
  try {
    s.settings = checks::Settings::load(checks::state_dir());
  } catch (const std::exception&) {
    // No state directory: the defaults, and the check says why later.
  }
  if (auto p = checks::policy()) s.policy_block = p->describe();
  return s;
}

bool may_announce(const State& state) { return state.pending || state.checking; }

bool checking_shown(const State& state, Instant now) {
  if (state.checking) return true;
  return state.checking_since && now >= *state.checking_since && now - *state.checking_since < kLeastChecking;
}

Update update(State& state, const Msg& message, const Context& context) {
  Update u;
  const auto& outcome = state.settings.last_outcome;
  match::match(
      message, [&](const Open&) { focus_close(u, open_sheet(state, context, u)); },
      [&](const ViewFromGuide&) {
        Context without_guide = context;
        if (without_guide.gates.guide_open) without_guide.gates.other_sheet = false;
        const bool focus = open_sheet(state, without_guide, u);
        if (context.gates.guide_open) u.events.push_back(events::CloseGuide{});
        focus_close(u, focus);
      },
      [&](const DetailsFromSettings&) {
        Context hidden = context;
        hidden.gates.settings_window_active = false;
        const bool focus = open_sheet(state, hidden, u);
        u.events.push_back(HideSettings{});
        focus_close(u, focus);
      },
      [&](const Close&) { state.open = false; }, [&](const CheckAgain&) { spawn(state, context, false, u); },
      [&](const Download&) {
        if (outcome && outcome->download) open_link(outcome->download->url, u);
      },
      [&](const ReleaseNotes&) {
        if (outcome) open_link(outcome->url, u);
      },
      [&](const DownloadsPage&) { open_link(std::string(checks::kDownloadsPage), u); },
      [&](const SkipVersion&) {
        const auto status = checks::status(outcome, checks::kRunningVersion);
        if (status.kind == checks::UpdateStatus::Kind::Available) {
          if (state.pending == status.latest) state.pending.reset();
          save_choice(state, context, set_skipped, status.latest, false, u);
        }
        state.open = false;
      },
      [&](const SetAutomatic& m) {
        if (state.policy_block) return;
        save_choice(state, context, set_automatic, std::nullopt, m.on, u);
        // The next tick makes an attempt; the daily rule is the checker's.
        if (m.on && !state.demo) state.shared->due = context.now;
      },
      [&](const SetDivider& m) { state.divider = m.on; },
      // The window's clipboard takes it on the way in.
      [&](const CopyText&) {},
      [&](const Saved& m) {
        Saved copy = m;
        take_saved(state, copy, u);
      },
      [&](const Checked& m) {
        take_reply(state, m, context.now);
        u = upkeep(state, context);
      });
  return u;
}

namespace {

// The waiting release announced when the moment is quiet.
void announce(State& s, const Busy& busy, Update& u) {
  if (!s.pending) return;
  const auto release = s.settings.announce();
  auto& announced = s.shared->announced;
  if (!release || release != s.pending || s.pending == announced) {
    s.pending.reset();
    return;
  }
  if (busy.notice_shown || busy.own_pending || busy.modal || busy.forwarding || s.demo) return;
  announced = std::move(s.pending);
  s.pending.reset();
  events::say(u.events, Notice{announcement(*announced)});
}

}  // namespace

Update upkeep(State& s, const Context& context) {
  Update u;
  const Busy& busy = context.busy;
  // The announcement reads nothing a check starting changes; it is said
  // before a failure to start one, which then shows.
  announce(s, busy, u);
  if (s.checker && !busy.screenshot && !s.demo && !s.checking && !s.policy_block && s.settings.automatic != false) {
    auto& due = s.shared->due;
    if (!due) due = context.booted_at + kFirstCheck;
    if (context.now >= *due) {
      due = context.now + kCheckEvery;
      spawn(s, context, true, u);
    }
  }
  return u;
}

bool upkeep_due(const State& s, Instant now) {
  if (s.pending) return true;
  if (!s.checker || s.demo || s.checking || s.policy_block || s.settings.automatic == false) return false;
  return !s.shared->due || now >= *s.shared->due;
}

std::string announcement(std::string_view version) {
  // The command sits in the Help menu here, not in an application menu.
  return fmt::format("Rudivedava {} is available. Choose Help › Check for Updates… for details.", version);
}

std::optional<std::string> link_refusal(std::string_view address) {
  if (address == checks::kDownloadsPage) return std::nullopt;
  const auto origin = checks::override_origin();
  if (checks::link_allowed(address, origin ? std::optional<std::string_view>(*origin) : std::nullopt))
    return std::nullopt;
  return fmt::format("the link is on neither {} nor the program's releases at {}", checks::kSitePrefix,
                     checks::kReleasePagesPrefix);
}

}  // namespace rudivedava::gui::features::update_checks
