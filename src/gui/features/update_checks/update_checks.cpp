#include "gui/features/update_checks/update_checks.hpp"

#include <exception>

#include <fmt/format.h>

#include "gui/jobs/worker.hpp"
#include "updates/check.hpp"
#include "updates/report.hpp"
#include "updates/version.hpp"

namespace rudivedava::gui::features::update_checks {

namespace {

// Starts a check unless one runs, checks are off here or a sample release
// is shown. A thread that cannot start ends the check with no outcome.
BasicTask<Msg> spawn(State& s, const Context& context, bool automatic) {
  if (!s.checker || !context.threads || s.checking || s.policy_block || s.demo) return {};
  s.checking = true;
  s.automatic = automatic;
  try {
    return jobs::on_worker<Msg>(
        *context.threads, "rudivedava-update-check",
        [checker = s.checker, automatic]() -> std::optional<Msg> {
          try {
            return Checked{(*checker)(automatic)};
          } catch (const std::exception&) {
            return std::nullopt;  // dropped without a reply: the check ends with no outcome
          }
        },
        Checked{std::nullopt});
  } catch (const std::exception&) {
    s.checking = false;
    return {};
  }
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

// Turning checks on starts the daily period now.
Said set_automatic(State& s, bool on) {
  if (s.policy_block) return {};
  try {
    const auto dir = checks::state_dir();
    auto lock = checks::open_lock(dir);
    auto stored = checks::Settings::load(dir);
    stored.automatic = on;
    if (on) stored.last_checked = checks::rfc3339(std::chrono::system_clock::now());
    stored.save(dir);
    s.settings = std::move(stored);
  } catch (const std::exception& e) {
    return {.error = Said::Failure{"Could not save the update setting", e.what()}};
  }
  return {};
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

Update update(State& state, const Msg& message, const Context& context) {
  if (std::holds_alternative<CheckNow>(message)) return {spawn(state, context, false), {}};
  if (const auto* a = std::get_if<SetAutomatic>(&message)) return {{}, set_automatic(state, a->on)};
  take_reply(state, std::get<Checked>(message), context.now);
  return upkeep(state, context);
}

Update upkeep(State& s, const Context& context) {
  Update u;
  const Busy& busy = context.busy;
  if (s.checker && !busy.screenshot && !s.demo && !s.checking && !s.policy_block && s.settings.automatic != false) {
    auto& due = s.shared->due;
    if (!due) due = context.booted_at + kFirstCheck;
    if (context.now >= *due) {
      due = context.now + kCheckEvery;
      u.task = spawn(s, context, true);
    }
  }
  if (!s.pending) return u;
  const auto release = s.settings.announce();
  auto& announced = s.shared->announced;
  if (!release || release != s.pending || s.pending == announced) {
    s.pending.reset();
    return u;
  }
  if (busy.notice_shown || busy.own_pending || busy.modal || busy.forwarding || s.demo) return u;
  announced = std::move(s.pending);
  s.pending.reset();
  u.said.announcement = announcement(*announced);
  return u;
}

std::optional<std::string> release_notes(const State& state) {
  const auto& outcome = state.settings.last_outcome;
  if (!outcome || !outcome->url) return std::nullopt;
  const auto origin = checks::override_origin();
  if (!checks::link_allowed(*outcome->url, origin ? std::optional<std::string_view>(*origin) : std::nullopt))
    return std::nullopt;
  return *outcome->url;
}

std::string announcement(std::string_view version) {
  return fmt::format("Rudivedava {} is available. Choose {} › Check for Updates… for details.", version, "Rudivedava");
}

}  // namespace rudivedava::gui::features::update_checks
