/*
 * Connects and disconnects cameras and keeps the failures, file checks and retries that go with
 * it. Messages enter through update, which changes the State at once or starts a task whose answer
 * comes back as a further message. A connect that was sent stays in the State as an Attempt until
 * answered finds it by its id. A camera held by another application becomes the one Waiting
 * record, which upkeep turns into a new try when it is due. upkeep also probes typed text that may
 * be a file and clears marks that no longer apply.
 */
#include "gui/features/connect_bar/connect_bar.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "error/error.hpp"
#include "gui/actions/actions.hpp"
#include "gui/format/format.hpp"
#include "gui/jobs/oneshot.hpp"
#include "gui/notice/results.hpp"
#include "gui/features/connect_bar/field/plan.hpp"
#include "gui/features/connect_bar/field/probe.hpp"
#include "hint/unicode.hpp"
#include "match/match.hpp"
#include "scrub/scrub.hpp"
#include "session_protocol/replies.hpp"

namespace rudivedava::gui::features::connect_bar {

namespace {

using namespace std::chrono_literals;

// How long typed text rests before upkeep probes it as a file: with the last edit at 1000 ms, the
// first upkeep at or after 1300 ms starts the check.
constexpr auto kPlanRest = 300ms;

std::string trimmed(std::string_view text) { return std::string(hint::trim_white_space(text)); }

// Every occurrence, scanning on after each replacement: a replacement that
// holds the text it replaces (an address without a sign-in part is its own
// redacted form) is not met again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty text is found at every position, so without this return the loop would never end.
  if (from.empty()) return;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

// Whether the text names a regular file, checked on a thread of the
// window's set; the answer comes back as to_msg(answer), none when the
// check ended without one.
template <class F>
BasicTask<Msg> check_file(runtime::Threads* threads, std::string text, F to_msg) {
  // Without threads the answer is none straight away, which the receiving handlers treat like a
  // probe that ended without a result.
  if (!threads) return BasicTask<Msg>::message(to_msg(std::nullopt));
  auto [tx, rx] = jobs::OneShot<bool>::make();
  sidebar::probe_file(*threads, std::move(text), std::move(tx));
  auto reply = std::make_shared<jobs::OneShot<bool>::Receiver>(std::move(rx));
  return BasicTask<Msg>::step(
      [reply, to_msg = std::move(to_msg)](platform::Shell& shell, const BasicTask<Msg>::Publish& publish) {
        reply->on_ready([&shell, publish, to_msg](std::optional<bool> is_file) {
          shell.post([publish, m = Msg(to_msg(is_file))]() mutable { publish(std::move(m)); });
        });
      });
}

void address_edited(State& state, const Context& context, std::string text) {
  // Failures are keyed by the trimmed address, so the old text's entry has to go before the
  // address is overwritten. The plan comes last, since it is worked out from the new text.
  // plan_address marks the text as edited here, which upkeep asks for before it probes a file.
  state.failures.erase(trimmed(state.address));
  state.address = std::move(text);
  state.edited_at = context.now;
  state.plan_address = state.address;
  state.plan = plan_for(state, context, trimmed(state.address));
}

constexpr jobs::Job kConnectJob{jobs::JobKind::connect};
constexpr jobs::Job kDisconnectJob{jobs::JobKind::disconnect};

// A connect's failure as the window shows and keeps it: the sign-in part of
// the address it was sent to never in it (the session names the camera
// without it; should any text still carry it, it is cut), nor the password
// sent, however short (the process's scrubber leaves short ones), nor the
// sign-in of any other address in it or any secret the program holds.
std::string without_sign_in(const Attempt& attempt, std::string failure) {
  const std::string& typed = attempt.address;
  // The whole address is replaced first: once its sign-in part had been cut, the full text would
  // no longer be found. The cut below then catches the sign-in part where the failure quotes it in
  // some other form of the address.
  replace_all(failure, typed, format::redacted_url(typed));
  if (const auto scheme = typed.find("://"); scheme != std::string::npos) {
    // The authority runs from behind the scheme's separator to the next slash. With the separator
    // at 4 and the slash at 19 its length is 19 - 4 - 3 = 12. With no slash the count comes out
    // larger than the text, and substr stops at its end.
    const std::string_view authority = std::string_view(typed).substr(scheme + 3, typed.find('/', scheme + 3) - scheme - 3);
    // The last at sign ends the sign-in part, so a password that holds one itself is still cut
    // whole.
    if (const auto at_sign = authority.rfind('@'); at_sign != std::string_view::npos)
      replace_all(failure, authority.substr(0, at_sign + 1), "[redacted]@");
  }
  // A login given apart from the address is not met by the cuts above, so its password is looked
  // for by itself.
  if (attempt.sent && !attempt.sent->password.empty()) replace_all(failure, attempt.sent->password, "[redacted]");
  return scrub::scrubbed(failure);
}

// A typed address's failure, kept for the field's status line; its row shakes.
void keep_typed_failure(State& state, const Attempt& attempt, const std::string& failure, Instant now) {
  keep_failure(state.failures, trimmed(attempt.address), failure, now);
  state.shakes[trimmed(attempt.address)] = now;
}

// Settles the attempt with this id. It leaves the list first, so connecting no longer counts it,
// and then success, a held camera and other failures part ways. An id without an attempt changes
// nothing.
Update answered(State& state, const Context& context, std::uint64_t id, const std::optional<Error>& failure,
                session::ConnectReply reply = {}) {
  const auto it = std::find_if(state.attempts.begin(), state.attempts.end(), [&](const Attempt& a) { return a.id == id; });
  if (it == state.attempts.end()) return {};
  Attempt attempt = std::move(*it);
  state.attempts.erase(it);
  Update u;
  // The answer is the window's news unless the camera is waited for.
  const auto answer = [&u](Outcome o, std::optional<Notice> notice) {
    u.events.push_back(events::Operation{});
    u.events.push_back(std::move(o));
    events::say(u.events, std::move(notice));
    return std::move(u);
  };
  Outcome o;
  o.camera = attempt.camera;
  o.login_supplied = attempt.login_supplied;
  o.address_user = attempt.address_user;
  o.dismissed = attempt.dismissed;
  if (!failure) {
    // Only this camera's wait ends; a wait for another camera goes on.
    if (state.waiting && state.waiting->camera == attempt.camera) state.waiting.reset();
    o.to_save = std::move(attempt.to_save);
    // Described before connected is moved out of the reply, which the notice is made from.
    auto said = notice::describe_result(kConnectJob, reply);
    o.connected = std::move(reply.connected);
    return answer(std::move(o), std::move(said));
  }
  const Error& error = *failure;
  if (error.has(camera::reopen_code)) state.reopen_needed.insert(attempt.camera);
  std::string kept = without_sign_in(attempt, error.text());
  // Read before the Waiting record is replaced below: it tells a repeated refusal from the first
  // one.
  const bool waited = state.waiting && state.waiting->camera == attempt.camera;
  // Held by another application: tried again until its control lapses.
  const auto gap = waited ? state.waiting->gap * 2 : kHeldFirstRetry;
  // The gap doubles with each refused try: a first gap of g is followed by 2g and 4g, while the
  // end stays where the first refusal set it. The first refusal gets a retry without a look at the
  // time. A later one gets it only if the next try falls before the end; otherwise the failure is
  // reported like any other.
  if (error.has(camera::held_code) && (!waited || context.now + gap < state.waiting->until)) {
    const Instant until = waited ? state.waiting->until : context.now + kHeldPatience;
    // There is room for one wait, so a held refusal of another camera takes the place of the
    // earlier one.
    state.waiting = Waiting{attempt.camera, attempt.address, attempt.typed, kept, gap, context.now + gap, until};
    if (!waited)
      events::say(u.events, Notice{*waiting_line(state),
                                   kept + "\nTrying again once its control has lapsed; Cancel stops waiting.",
                                   {},
                                   notice::Level::warning});
    // No Operation and no Outcome is raised while the wait lasts; the answer that ends it raises
    // both.
    return u;
  }
  if (waited) state.waiting.reset();
  o.error = error;
  // A typed address keeps its failure under the address, for the field. An attempt made through
  // open has typed off and keeps it under the camera, for the card.
  if (attempt.typed) keep_typed_failure(state, attempt, kept, context.now);
  o.said = kept;
  // A camera's card shows why it did not connect; a sign-in asked for is
  // the sheet's to say.
  if (!attempt.typed && !logins::is_auth_error(error)) note_failure(state, attempt.camera, kept, context.now);
  // A sign-in asked for or refused: the sheet asks, the field's line keeps
  // the reason, no notice repeats it.
  if (logins::is_auth_error(error)) return answer(std::move(o), std::nullopt);
  return answer(std::move(o), notice::describe_failure(kConnectJob, kept));
}

// Sends the attempt's connect; a refusal to queue it is said at once.
Update send_connect(State& state, Attempt attempt, const session::Connect& c, const completion::Sender& sender) {
  Update u;
  // The id is set before sending because the answer's callback carries it back to answered.
  attempt.id = ++state.last_id;
  try {
    u.task = completion::send(sender, c, session::Call{}, [id = attempt.id](completion::Answer<session::Connect> a) -> Msg {
      // A reply that does not read as the connect's record is its failure.
      if (!a) return Connected{id, std::move(a).error()};
      return Connected{id, std::nullopt, std::move(a->connected)};
    });
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(kConnectJob, without_sign_in(attempt, e.what())));
    return u;
  }
  u.events.push_back(events::Operation{});
  // try_held_again reads this event as the sign that the connect went out. Without it a wait would
  // be dropped after its first retry.
  u.events.push_back(events::Withdraw{});
  // Listed only after the send went through: a send that throws leaves no attempt behind for which
  // no answer would come, and which would keep busy true.
  state.attempts.push_back(std::move(attempt));
  return u;
}

Update disconnected(State& state, const Context& context, const Disconnected& m, const completion::Sender& sender) {
  const auto it = std::find_if(state.disconnects.begin(), state.disconnects.end(),
                               [&](const Leaving& l) { return l.id == m.disconnect; });
  if (it == state.disconnects.end()) return {};
  const Leaving leaving = std::move(*it);
  state.disconnects.erase(it);
  Update u;
  // A failed disconnect ends here even when a reconnect was asked for: only a camera that has left
  // is connected again.
  if (m.error) {
    if (m.error->has(camera::reopen_code)) state.reopen_needed.insert(leaving.camera);
    events::say(u.events, notice::describe_failure(kDisconnectJob, m.error->text()));
  } else if (leaving.reconnect) {
    // As if typed into the field, which shows a failure.
    address_edited(state, context, leaving.camera);
    u = connect(state, context, leaving.camera, std::nullopt, false, sender);
  } else {
    events::say(u.events, notice::describe_result(kDisconnectJob, json::Value()));
  }
  // The answer is news before anything the reconnect says.
  if (!events::raised<events::Operation>(u.events)) u.events.insert(u.events.begin(), events::Operation{});
  return u;
}

// Compares the address as it was submitted, spaces included, which is why entered asks for both
// the raw and the trimmed text.
bool under_way(const State& state, std::string_view address) {
  return std::any_of(state.attempts.begin(), state.attempts.end(), [&](const Attempt& a) { return a.address == address; });
}

Update probe_address(State& state, const Context& context);

// Submits the field. Text without outer white space connects at once. Otherwise the spaces may
// belong to a file's name, so a probe decides first whether the raw or the trimmed text is meant.
Update entered(State& state, const Context& context, const completion::Sender& sender) {
  const std::string text = state.address;
  const std::string bare = trimmed(text);
  if (under_way(state, text) || under_way(state, bare) || text.empty()) return {};
  if (bare == text) {
    state.address_check.reset();
    return connect(state, context, text, std::nullopt, false, sender);
  }
  // Entering the same text again for the same active camera keeps the check that is already there
  // instead of numbering a new one.
  if (state.address_check && state.address_check->address == text &&
      state.address_check->camera == context.snapshot.active_camera)
    return {};
  const std::uint64_t id = ++state.last_id;
  state.address_check = AddressCheck{id, text, context.snapshot.active_camera};
  return probe_address(state, context);
}

// The file probe of the newest check, unless an earlier one still runs.
Update probe_address(State& state, const Context& context) {
  Update u;
  // One probe runs at a time. If check 5 is being probed when check 6 replaces it, nothing starts
  // here; the answer for 5 clears address_probe, and address_checked then calls this again for 6.
  if (state.address_probe || !state.address_check) return u;
  const std::uint64_t id = state.address_check->id;
  state.address_probe = id;
  u.task = check_file(context.threads, state.address_check->address,
                      [id](std::optional<bool> is_file) { return AddressChecked{id, is_file}; });
  return u;
}

// Takes a probe's answer and connects, provided the check it belongs to still stands. The probe's
// mark is cleared before anything else, or the probe of a newer check could not start.
Update address_checked(State& state, const Context& context, const AddressChecked& m,
                       const completion::Sender& sender) {
  if (state.address_probe == m.check) state.address_probe.reset();
  // The answer may come before the tick that would have dropped its check.
  drop_stale_check(state, context);
  // A newer check waited for this probe: its own starts now.
  if (!state.address_check || state.address_check->id != m.check) return probe_address(state, context);
  const AddressCheck check = std::move(*state.address_check);
  state.address_check.reset();
  if (!m.is_file) {
    Update u;
    events::say(u.events, Notice{"Could not check the camera file path",
                                 "The filesystem worker stopped. Submit the address again to retry.",
                                 {},
                                 notice::Level::error});
    return u;
  }
  // A file keeps its name exactly as typed, spaces included; anything else is trimmed.
  const std::string address = *m.is_file ? check.address : trimmed(check.address);
  // Text of nothing but white space is trimmed to empty and ends here. The same address may also
  // have been sent while the probe ran, so that is asked again.
  if (address.empty() || under_way(state, address)) return {};
  return connect(state, context, address, std::nullopt, false, sender);
}

void plan_checked(State& state, const Context& context, const PlanChecked& m) {
  // An answer counts only for the text still being checked.
  if (!state.plan_check || *state.plan_check != m.text) return;
  state.plan_check.reset();
  // No answer is not stored as "not a file": plan_checked stays as it was, and upkeep may probe
  // the text again.
  if (!m.is_file) return;
  state.plan_checked = std::pair{m.text, *m.is_file};
  const std::string bare = trimmed(state.address);
  // The field may have moved on during the probe. The answer is kept either way, but the plan is
  // renewed only if it is about the text now shown.
  if (m.text == bare) state.plan = plan_for(state, context, bare);
}

Update try_held_again(State& state, const Context& context, const completion::Sender& sender) {
  // The conditions are tested again although upkeep tested them before it sent the message, since
  // the wait may have ended or a connect may have started in between.
  if (!state.waiting || context.now < state.waiting->next || connecting(state, state.waiting->camera)) return {};
  const Waiting w = *state.waiting;
  // The answer sets the next try; until then none is due.
  state.waiting->next = w.until;
  // A typed address goes out again as typed, so connect splits off its sign-in part afresh. Any
  // other goes through open, so a failure lands on the card again.
  Update u = w.typed ? connect(state, context, w.address, std::nullopt, false, sender) : open(state, context, w.camera, sender);
  // No Withdraw means that nothing was sent and no answer will come to set the next try, so the
  // wait ends here.
  if (!events::raised<events::Withdraw>(u.events)) state.waiting.reset();
  return u;
}

Update stop_waiting(State& state, const Context& context) {
  if (!state.waiting) return {};
  const Waiting w = std::move(*state.waiting);
  // Cleared before the notice is made, so w has to hold the texts used below.
  state.waiting.reset();
  // The field keeps why the camera did not connect.
  if (w.typed) keep_failure(state.failures, trimmed(w.address), w.said, context.now);
  Update u;
  events::say(u.events, Notice{fmt::format("Stopped waiting for control of {}", format::redacted_url(w.camera)),
                               w.said,
                               {},
                               notice::Level::info});
  return u;
}

}  // namespace

std::optional<std::string> waiting_line(const State& state) {
  if (!state.waiting) return std::nullopt;
  return fmt::format("Waiting for control of {}: another application holds it", format::redacted_url(state.waiting->camera));
}

void keep_failure(std::map<std::string, sidebar::ConnectFailure>& kept, const std::string& key, std::string message,
                  Instant at) {
  // A key that is already there is overwritten with the new time, so it counts as recent again and
  // the map does not grow.
  kept[key] = {std::move(message), at};
  // At most one entry is added per call, so removing one is enough to get back to the limit.
  if (kept.size() <= kRecentFailures) return;
  // The oldest goes; of two as old, the one the map holds first.
  auto oldest = kept.begin();
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->second.at < oldest->second.at) oldest = it;
  kept.erase(oldest);
}

void note_failure(State& state, const std::string& camera, std::string text, Instant at) {
  keep_failure(state.card_failures, camera, std::move(text), at);
}

namespace {

// An update that only tells the window one thing.
Update raised(Event event) {
  Update u;
  u.events.push_back(std::move(event));
  return u;
}

}  // namespace

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender) {
  return match::match(
      message,
      [&](const ConnectAddressChanged& a) -> Update {
        address_edited(state, context, a.text);
        return {};
      },
      [&](const ConnectEntered&) -> Update { return entered(state, context, sender); },
      [&](const AddressChecked& c) -> Update { return address_checked(state, context, c, sender); },
      [&](const PlanChecked& p) -> Update {
        plan_checked(state, context, p);
        return {};
      },
      [&](const Connected& c) -> Update { return answered(state, context, c.attempt, c.error, {c.connected}); },
      [&](const Disconnected& d) -> Update { return disconnected(state, context, d, sender); },
      [&](const DisconnectCamera& d) -> Update { return disconnect(state, context, d.camera, d.reconnect, sender); },
      [&](const TrySimulator&) -> Update { return open(state, context, simulator_to_try(context.snapshot), sender); },
      [&](const ReopenNeeded& r) -> Update {
        state.reopen_needed.insert(r.camera);
        return {};
      },
      [&](const TryHeldAgain&) -> Update { return try_held_again(state, context, sender); },
      [&](const StopWaiting&) -> Update { return stop_waiting(state, context); },
      [&](const OpenCamera& o) -> Update { return open(state, context, o.camera, sender); },
      [&](const ForgetRecent& f) -> Update {
        Update u;
        u.events.push_back(DropRecent{f.camera});
        return u;
      },
      [&](const CopyAccessFix& c) -> Update { return raised(CopyFix{c.command}); },
      [&](const ScanNetwork&) -> Update { return raised(Asked{Asked::What::scan_network}); },
      [&](const OpenScanReport&) -> Update { return raised(Asked{Asked::What::scan_report}); },
      [&](const OpenSettings&) -> Update { return raised(Asked{Asked::What::settings}); },
      [&](const OpenGuide&) -> Update { return raised(Asked{Asked::What::guide}); },
      [&](const AskAssistant&) -> Update { return raised(Asked{Asked::What::assistant}); },
      [&](const ConnectAgent&) -> Update { return raised(Asked{Asked::What::agent_briefing}); },
      [&](const CopySessionCommand&) -> Update { return raised(Asked{Asked::What::session_command}); },
      [&](const events::Embedded& e) -> Update { return raised(e); },
      [&](const OpenCameraPrivacy&) -> Update {
        Update u;
        try {
          // A missing opener is thrown so that it ends in the same notice as an opener that fails.
          if (!context.opener) throw Error("this window cannot start the desktop's settings");
          context.opener->open_camera_privacy();
        } catch (const std::exception& e) {
          events::say(u.events, Notice{fmt::format("Could not open the camera privacy settings: {}", e.what()),
                                       std::nullopt,
                                       {},
                                       notice::Level::error});
        }
        return u;
      });
}

// Sends a connect for an address that may carry a sign-in part. The part is split off first, so
// the camera's name never holds it; the full address stays in the attempt for the field's failures
// and for a later retry.
Update connect(State& state, const Context& context, const std::string& address,
               std::optional<logins::Login> login, bool remember, const completion::Sender& sender) {
  state.failures.erase(trimmed(address));
  std::pair<std::string, std::optional<logins::Login>> split;
  Update u;
  try {
    split = logins::split_userinfo(address);
  } catch (const std::exception& e) {
    // The sign-in part does not read: said without its text.
    keep_failure(state.failures, address, e.what(), context.now);
    state.shakes[trimmed(address)] = context.now;
    events::say(u.events, notice::describe_failure(kConnectJob, e.what()));
    return u;
  }
  Attempt attempt;
  attempt.address = address;
  attempt.camera = split.first;
  if (split.second) attempt.address_user = split.second->user;
  session::Connect c;
  c.camera = split.first;
  c.timeout_ms = context.timeout_ms;
  // Only a sign-in typed into the sheet is ever remembered.
  if (remember && login) attempt.to_save = *login;
  // A login passed in wins over the one in the address. Both may be moved from here, so to_save
  // and address_user are filled before this line, and what follows reads c.login.
  c.login = login ? std::move(login) : std::move(split.second);
  attempt.login_supplied = c.login.has_value();
  // Kept so that without_sign_in can find the password in a failure's text.
  attempt.sent = c.login;
  return send_connect(state, std::move(attempt), c, sender);
}

Update open(State& state, const Context& context, const std::string& camera, const completion::Sender& sender) {
  // A scene's held connect is only shown: it never holds back a real one
  // (the scene's own fixture camera connects all the same).
  if (std::any_of(state.attempts.begin(), state.attempts.end(),
                  [&](const Attempt& a) { return !a.held && a.camera == camera; }))
    return {};
  // The old reason leaves the card as soon as a new try begins, not when it succeeds.
  state.card_failures.erase(camera);
  Attempt attempt;
  attempt.camera = attempt.address = camera;
  // Sends a failure to the camera's card instead of the field, and makes a retry go through open
  // again.
  attempt.typed = false;
  session::Connect c;
  c.camera = camera;
  c.timeout_ms = context.timeout_ms;
  return send_connect(state, std::move(attempt), c, sender);
}

Update disconnect(State& state, const Context&, const std::string& camera, bool reconnect,
                  const completion::Sender& sender) {
  // One disconnect per camera at a time; a second request is dropped, its reconnect wish included.
  if (disconnecting(state, camera)) return {};
  Leaving leaving{++state.last_id, camera, reconnect};
  session::Call call;
  call.camera = camera;
  Update u;
  try {
    u.task = completion::send(sender, session::Disconnect{}, call,
                              [id = leaving.id](completion::Answer<session::Disconnect> a) -> Msg {
                                // A reply that does not read as the disconnect's record is its failure.
                                return Disconnected{id, a ? std::nullopt : std::optional<Error>(std::move(a).error())};
                              });
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(kDisconnectJob, e.what()));
    return u;
  }
  u.events.push_back(events::Operation{});
  u.events.push_back(events::Withdraw{});
  // As with a connect, it is listed only once the send went through, so disconnecting does not
  // stay true for a request that never left.
  state.disconnects.push_back(std::move(leaving));
  return u;
}

// Passes a connect that failed at launch through answered, by listing an attempt that was never
// sent and answering it at once. It is then kept, reported or waited for by the same rules as the
// others.
Update failed_at_launch(State& state, const Context& context, const std::string& camera, const Error& error) {
  std::pair<std::string, std::optional<logins::Login>> split{camera, std::nullopt};
  try {
    split = logins::split_userinfo(camera);
  } catch (const std::exception&) {
    // Named as given; its failure says what is wrong with it.
  }
  // The field holds the address, unless it carries a sign-in part.
  if (!split.second) address_edited(state, context, camera);
  Attempt attempt;
  attempt.id = ++state.last_id;
  attempt.camera = split.first;
  attempt.address = camera;
  if (split.second) {
    attempt.login_supplied = true;
    attempt.address_user = split.second->user;
  }
  state.attempts.push_back(std::move(attempt));
  return answered(state, context, state.last_id, error);
}

// Does what is due by the clock or by a new snapshot. Entries are only dropped or checks started
// here; connecting again is left to the TryHeldAgain message, so that it passes through update.
Update upkeep(State& state, const Context& context, bool found_changed) {
  Update u;
  const std::string bare = trimmed(state.address);
  // The plan depends on the known cameras, so a change in what was found can alter it without an
  // edit.
  if (found_changed && !bare.empty()) state.plan = plan_for(state, context, bare);
  // A text that may be a file is checked once it has rested.
  if (!state.plan && !bare.empty() && state.edited_at && context.now - *state.edited_at >= kPlanRest &&
      !state.plan_check && trimmed(state.plan_address) == bare &&
      !(state.plan_checked && state.plan_checked->first == bare)) {
    // Set until plan_checked clears it, so one probe runs at a time. Text put in by show_address
    // is not probed unless it equals the last edited one, because plan_address does not follow it.
    state.plan_check = bare;
    u.task = check_file(context.threads, bare, [bare](std::optional<bool> is_file) { return PlanChecked{bare, is_file}; });
  }
  std::erase_if(state.shakes, [&](const auto& mark) { return context.now - mark.second >= kShakeTime; });
  if (!state.card_failures.empty())
    for (const auto& c : context.snapshot.cameras) state.card_failures.erase(c.info.id);
  // A camera listed under a failed address has connected since.
  if (!state.failures.empty())
    for (const auto& c : context.snapshot.cameras)
      for (const std::string* key : {&c.info.id, &c.info.serial})
        state.failures.erase(*key);
  if (!state.failures.empty())
    for (const auto& c : context.snapshot.cameras)
      if (c.info.address) state.failures.erase(*c.info.address);
  // Joined to the task, since a file check may have been put there above. While an attempt for the
  // camera is open no try is asked for, however late it is.
  if (state.waiting && context.now >= state.waiting->next && !connecting(state, state.waiting->camera))
    u.task.join(BasicTask<Msg>::message(TryHeldAgain{}));
  // A camera that went is no longer to be connected again.
  std::erase_if(state.reopen_needed, [&](const std::string& id) {
    return std::none_of(context.snapshot.cameras.begin(), context.snapshot.cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == id; });
  });
  return u;
}

// Notices streams that broke off. The streaming map holds, for each camera last seen streaming,
// the error it showed then. A camera that has stopped is compared with that entry once, and the
// entry goes.
void follow_streams(State& state, std::span<const session::CameraSnapshot> cameras) {
  std::erase_if(state.streaming, [&](const auto& seen) {
    return std::none_of(cameras.begin(), cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == seen.first; });
  });
  for (const auto& c : cameras) {
    if (c.carried_over) continue;  // its worker was busy: nothing new is known
    if (c.streaming) {
      state.streaming[c.info.id] = c.last_error;
      // Frames running again prove the camera usable, so the mark goes.
      state.reopen_needed.erase(c.info.id);
      continue;
    }
    const auto seen = state.streaming.find(c.info.id);
    if (seen == state.streaming.end()) continue;
    // Only an error that is new since the camera streamed counts. If it streamed with no error and
    // stopped with one, it is marked; if it stopped with none, or with the same old one, it is
    // not.
    if (c.last_error && c.last_error != seen->second) state.reopen_needed.insert(c.info.id);
    state.streaming.erase(seen);
  }
}

// Tells cheaply whether upkeep could have work, and so has to cover each of its steps: a new one
// without its condition here could be left undone. It may say yes too early, as it does not look
// at the rest time.
bool upkeep_due(const State& state, bool found_changed) {
  return (found_changed && !state.address.empty()) || (!state.plan && state.edited_at && !state.plan_check) ||
         !state.shakes.empty() || !state.card_failures.empty() || !state.failures.empty() ||
         !state.reopen_needed.empty() || state.waiting.has_value();
}

bool checks_address(const State& state) { return state.address_check.has_value(); }

void drop_stale_check(State& state, const Context& context) {
  if (!state.address_check) return;
  // A check stands only while its circumstances do: the field in view, its text unchanged and the
  // same camera active. Otherwise a late answer would connect something the field no longer shows.
  const bool keep = context.in_view && state.address_check->address == state.address &&
                    state.address_check->camera == context.snapshot.active_camera;
  if (!keep) state.address_check.reset();
}

// Without a camera it tells whether any attempt is open at all. Held ones count too.
bool connecting(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.attempts.begin(), state.attempts.end(),
                     [&](const Attempt& a) { return !camera || a.camera == *camera; });
}

bool disconnecting(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.disconnects.begin(), state.disconnects.end(),
                     [&](const Leaving& l) { return !camera || l.camera == *camera; });
}

// Includes attempts made by hold_connect, which were never sent; held gives their number for a
// caller that wants to leave them out.
std::size_t in_flight(const State& state) { return state.attempts.size() + state.disconnects.size(); }

bool busy(const State& state) { return in_flight(state) != 0; }

std::size_t held(const State& state) {
  return static_cast<std::size_t>(
      std::count_if(state.attempts.begin(), state.attempts.end(), [](const Attempt& a) { return a.held; }));
}

// Finds the lowest free number: with sim:0 and sim:2 listed it gives sim:1. The loop ends because
// the snapshot is finite, so some number is free.
std::string simulator_to_try(const session::SessionSnapshot& snapshot) {
  for (int n = 0;; ++n) {
    std::string id = fmt::format("sim:{}", n);
    const bool taken = std::any_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                                   [&](const session::CameraSnapshot& c) { return c.info.id == id; });
    if (!taken) return id;
  }
}

// One entry for each attempt, in the order they were made, so a camera with two open attempts is
// named twice.
std::vector<std::string> cameras_connecting(const State& state) {
  std::vector<std::string> out;
  for (const auto& a : state.attempts) out.push_back(a.camera);
  return out;
}

void dismiss_sign_in(State& state, const std::function<bool(const std::string& camera)>& of_sheet) {
  for (auto& a : state.attempts)
    if (of_sheet(a.camera)) {
      // The connect itself goes on. Its login will not be handed out for saving, and the Outcome
      // carries the dismissal along.
      a.to_save.reset();
      a.dismissed = true;
    }
}

bool shaking(const State& state, Instant now) {
  // A mark counts from its own instant up to, but not including, kShakeTime later, the same limit
  // at which upkeep removes it.
  return std::any_of(state.shakes.begin(), state.shakes.end(),
                     [&](const auto& mark) { return now >= mark.second && now - mark.second < kShakeTime; });
}

std::optional<std::string> plan_for(const State& state, const Context& context, std::string_view bare) {
  // A probe's answer is used only if it was for exactly this text; an answer for earlier text
  // leaves the file state open.
  FileState file = FileState::not_probed;
  if (state.plan_checked && state.plan_checked->first == bare)
    file = state.plan_checked->second ? FileState::a_file : FileState::not_a_file;
  return connect_plan_text(bare, context.known, file, context.families);
}

sidebar::StatusLine status(const State& state, const Context& context) {
  const std::string bare = trimmed(state.address);
  sidebar::StatusInputs in;
  in.address = bare;
  // Both kinds of check show as checking: the one after a rest in typing, and the one after
  // entering text with outer spaces.
  in.checking = (state.plan_check && *state.plan_check == bare) || state.address_check.has_value();
  // The inputs point into the State, so it must not change before status_line has returned.
  if (auto it = state.failures.find(bare); it != state.failures.end()) in.failure = &it->second;
  in.plan = &state.plan;
  in.checked = &state.plan_checked;
  in.edited_at = state.edited_at;
  in.now = context.now;
  return sidebar::status_line(in);
}

// Sets the text alone: the plan, the edit time and the kept failures stay as they were, unlike in
// address_edited.
void show_address(State& state, std::string text) { state.address = std::move(text); }

// Lists an attempt without sending a connect, so the camera shows as connecting and no answer will
// remove it. The held mark lets open connect the same camera all the same.
std::uint64_t hold_connect(State& state, const std::string& camera) {
  Attempt attempt;
  attempt.id = ++state.last_id;
  attempt.camera = attempt.address = camera;
  attempt.typed = false;
  attempt.held = true;
  state.attempts.push_back(std::move(attempt));
  return state.last_id;
}

}  // namespace rudivedava::gui::features::connect_bar
