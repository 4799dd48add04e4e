/*
 * Runs update checks on a worker thread and folds their results into the window's State. spawn
 * leaves a future there, and a later tick polls it, takes over the returned settings and may queue
 * a release, which is handed out once nothing in Busy holds it back. The worker's closure holds
 * copies and a shared promise, not the State, so the future is the only link between the two.
 * While that future is set, no second check starts.
 */
#include "gui/updates/updates.hpp"

#include <fmt/format.h>

#include "updates/check.hpp"
#include "updates/report.hpp"

namespace rudivedava::gui::updates {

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
      // No result leaves the outcome at none, so take_reply still refreshes the settings but does
      // not touch last_reply_at or last_failure.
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

State boot_state() {
  State s;
  try {
    s.settings = checks::Settings::load(checks::state_dir());
  } catch (const std::exception&) {
    // No state directory: the defaults, and the check says why later.
  }
  if (auto p = checks::policy()) s.policy_block = p->describe();
  return s;
}

void spawn(State& s, runtime::Threads& workers, const Checker& checker, bool automatic) {
  if (s.reply || s.policy_block || s.demo) return;
  // Shared so that the worker's closure keeps the promise alive after this function returns. When
  // the last owner goes without set_value, the future becomes ready with a broken_promise error,
  // which take_reply catches as a missing answer.
  auto promise = std::make_shared<std::promise<Reply>>();
  s.reply = promise->get_future();
  s.automatic = automatic;
  try {
    workers.start("rudivedava-update-check", [promise, checker, automatic](std::stop_token) {
      try {
        promise->set_value(checker(automatic));
      } catch (const std::exception&) {
        // Dropped without a reply: the check ends with no outcome.
      }
    });
  } catch (const std::exception&) {
    // Never started: the broken future ends the check on the next tick.
  }
}

namespace {

void take_reply(State& s, Instant now) {
  if (!s.reply || s.reply->wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  std::optional<Reply> r;
  try {
    r = s.reply->get();
  } catch (const std::exception&) {
  }
  // Cleared even when get threw, because a leftover future would block every later spawn.
  s.reply.reset();
  if (!r) return;  // the worker went without answering
  s.settings = std::move(r->settings);
  switch (r->outcome) {
    case Reply::Outcome::success: s.last_failure.reset(); break;
    case Reply::Outcome::failure:
      // An automatic check fails quietly; the sheet shows its own.
      if (!r->automatic && r->failure) {
        s.last_failure = r->failure;
        if (r->failure->kind() == checks::UpdateError::Kind::policy_off)
          s.policy_block = r->failure->source().describe();
      }
      break;
    case Reply::Outcome::none: break;
  }
  if (r->outcome != Reply::Outcome::none) s.last_reply_at = now;
  if (r->automatic)
    if (auto release = s.settings.announce(); release && release != s.announced) s.pending = release;
}

}  // namespace

std::optional<std::string> tick(State& s, Instant now, Instant booted_at, const Busy& busy, runtime::Threads& workers,
                                const Checker* checker) {
  take_reply(s, now);
  if (checker && !busy.screenshot && !s.demo && !s.reply && !s.policy_block && s.settings.automatic != false) {
    if (!s.due) s.due = booted_at + kFirstCheck;
    if (now >= *s.due) {
      // Counted from now rather than from the old due time, so a late tick causes no burst of
      // catch-up checks: due at 30 s but ticked at 95 s, the next is due at 3695 s.
      s.due = now + kCheckEvery;
      spawn(s, workers, *checker, true);
    }
  }
  if (!s.pending) return std::nullopt;
  const auto release = s.settings.announce();
  // The settings may have changed while the release waited, so it is compared with them again and
  // dropped when it no longer matches.
  if (!release || release != s.pending || s.pending == s.announced) {
    s.pending.reset();
    return std::nullopt;
  }
  if (busy.notice_shown || busy.own_pending || busy.modal || busy.forwarding || s.demo) return std::nullopt;
  s.announced = std::move(s.pending);
  // Moving from an optional leaves it engaged with a moved-from string; only the reset makes
  // pending empty.
  s.pending.reset();
  return announcement(*s.announced);
}

std::string announcement(std::string_view version) {
  return fmt::format("Rudivedava {} is available. Choose {} › Check for Updates… for details.", version, "Rudivedava");
}

}  // namespace rudivedava::gui::updates
