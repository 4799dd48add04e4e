/*
 * Runs the Settings window: update takes one message at a time, changes State, and returns a task
 * for the shell together with events for the window that owns the preferences. Opening takes two
 * steps, as show_settings asks the shell for a window and WindowOpened later brings its id to
 * opened. Work on API keys goes through start_credentials, which allows one worker at a time by
 * means of state.busy, and ends in answered. model then combines State and Context into what the
 * view draws.
 */
#include "gui/features/settings_window/settings_window.hpp"

#include <chrono>
#include <stop_token>
#include <utility>

#include "gui/jobs/oneshot.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "gui/window/fit.hpp"
#include "gui/window/place.hpp"
#include "match/match.hpp"
#include "runtime/threads.hpp"
#include "updates/check.hpp"
#include "updates/version.hpp"

namespace rudivedava::gui::features::settings_window {

namespace {

using credentials::CredentialAnswer;
using credentials::KeyRequest;
using Task = BasicTask<Msg>;
namespace checks = ::rudivedava::updates;

// The release list's host and path, as the explanation names it.
std::string release_list_text() {
  // The built-in address stands in when manifest_url gives none. Everything up to and including
  // "://" is then cut, which leaves the host and path.
  auto url = checks::manifest_url();
  std::string text = url ? url->text : std::string(checks::kManifestUrl);
  if (const auto sep = text.find("://"); sep != std::string::npos) text.erase(0, sep + 3);
  return text;
}

Task close_window(WindowId id) {
  return Task::step([id](platform::Shell& shell, const Task::Publish&) { shell.close_window(id); });
}

// One credential-store operation on the window's threads, answered as
// CredentialsAnswered; a save takes the typed key, so the draft is empty
// from here on.
Task start_credentials(State& state, const Context& context, KeyRequest request) {
  // A request during a running job is dropped without touching the state, so the typed key
  // survives it. The same holds for the draft when there is no store or no threads, just below.
  if (state.busy) return {};
  if (!context.key_store || !context.threads) {
    state.error = "The OS credential store is not available in this window.";
    return {};
  }
  state.error.reset();
  state.notice.reset();
  // Shared between the worker and this function, because the catch below must still be able to
  // release the key when the thread does not start.
  auto key = std::make_shared<sys::SecretBuffer>();
  if (request == KeyRequest::save) *key = state.draft.take();
  // This matters for status and remove as well: they do not use the draft, yet a key half typed is
  // dropped when they start.
  state.draft.clear();
  auto [tx, rx] = jobs::OneShot<CredentialAnswer>::make();
  auto sender = std::make_shared<jobs::OneShot<CredentialAnswer>::Sender>(std::move(tx));
  try {
    context.threads->start("rudivedava-api-credentials", [sender, store = context.key_store, provider = state.provider,
                                                          request, key](std::stop_token) {
      CredentialAnswer a;
      // An exception from the store becomes a failure text in the answer, so it neither leaves the
      // thread nor keeps the answer from being sent.
      try {
        a = credentials::run_credentials(*store, provider, request, key.get());
      } catch (const std::exception& e) {
        a.failure = e.what();
      }
      // The key is released before the answer goes out, whether the operation succeeded or threw.
      key->release();
      sender->send(std::move(a));
    });
  } catch (const std::exception&) {
    // The draft was already taken, so after this failure a key being saved has to be typed again.
    // busy is still false, which lets the next attempt through.
    key->release();
    state.error = "Could not start the credential worker.";
    return {};
  }
  // Set only once the thread has started; set earlier, a failed start would leave the card locked
  // with no answer to come. running tells answered later which operation the answer belongs to.
  state.busy = true;
  state.running = request;
  auto reply = std::make_shared<jobs::OneShot<CredentialAnswer>::Receiver>(std::move(rx));
  return Task::step([reply](platform::Shell& shell, const Task::Publish& publish) {
    reply->on_ready([&shell, publish](std::optional<CredentialAnswer> a) {
      // A worker that ends without answering still ends the wait.
      CredentialAnswer answer;
      if (a) answer = std::move(*a);
      else answer.failure = "The credential worker stopped.";
      // Both cases end in a CredentialsAnswered, since that is what makes answered clear busy.
      // Without it start_credentials would go on refusing requests.
      Msg m = CredentialsAnswered{std::move(answer)};
      shell.post([publish, m = std::move(m)]() mutable { publish(std::move(m)); });
    });
  });
}

Update show_settings(State& state, bool show, const Context& context) {
  Update u;
  if (!show) {
    // Done before the return below, so the typed key goes even when there is no separate window to
    // close.
    close(state);
    if (context.screenshot || !context.window) return u;
    // The id is copied into the event and the task, and the focus moves to the main window after
    // the closing step has been queued.
    u.events.push_back(Closed{*context.window});
    u.task = close_window(*context.window);
    u.task.join(Task::focus_window(context.main));
    return u;
  }
  // One Settings window for the whole program.
  if (context.other_window) return {Task::focus_window(*context.other_window), {}};
  if (context.window) return {Task::focus_window(*context.window), {}};
  // opening covers the time between asking for the window and learning its id, when context.window
  // is still empty; without it a second request would make a second window.
  if (state.opening || context.covered) return u;
  u.events.push_back(ReadSignIns{});
  // close keeps the status, so a window opened again shows the last one without asking the store.
  // The store is read here only if the card is open and no status is known.
  if (keys_open(context.prefs) && !state.status) u.task = start_credentials(state, context, KeyRequest::status);
  // A screenshot run shows it inside the window, as a sheet.
  if (context.screenshot) {
    // No window is made, so no WindowOpened follows and shown is set right away; opening stays
    // false.
    state.shown = true;
    u.task.join(Task::operation([] { return std::make_unique<FocusById>(sheet_close_id); }));
    return u;
  }
  state.opening = true;
  // The scale is captured by value, so the step does not depend on context when the shell runs it.
  u.task.join(Task::step(
      [scale = prefs::scale_factor(context.prefs.ui_scale)](platform::Shell& shell, const Task::Publish& publish) {
        platform::WindowSettings w;
        w.title = "Settings";
        w.size = kSheetWindowSize;
        w.interface_scale = scale;
        const WindowId id = shell.open_window(w);
        // Fitting comes before centring, since a change of size afterwards could leave the window
        // off centre.
        fit_window(shell, id, scale, std::nullopt);
        // Centred on the screen, wherever the window system would put it.
        centre_window(shell, id, scale);
        publish(WindowOpened{id});
      }));
  return u;
}

Update opened(State& state, WindowId id, const Context& context) {
  // A window nobody waits for any more is closed again.
  if (!state.opening || context.window) return {close_window(id), {}};
  // The two flags change together: the window is no longer awaited and now counts as shown. The
  // Opened event passes its id on to the owner.
  state.opening = false;
  state.shown = true;
  Update u{Task::focus_window(id), {}};
  u.events.push_back(Opened{id});
  return u;
}

// The provider the card shows from now on: the typed key and what the
// store said of the last one go.
void switch_provider(State& state, ai::Provider provider) {
  // The error is not reset here. A caller that goes on to start_credentials has it cleared there
  // once the request is accepted.
  state.provider = provider;
  state.draft.clear();
  state.status.reset();
  state.notice.reset();
  state.asking_remove = false;
}

Update answered(State& state, const CredentialAnswer& a, const Context& context) {
  Update u;
  state.busy = false;
  // On failure the last known status stays, as the store did not report a new one. The old notice
  // already went when the job started.
  if (a.failure) {
    state.error = a.failure;
  } else {
    state.status = a.status;
    state.notice = a.confirmation;
    state.error.reset();
    // A status read changes nothing in the store and marks nothing; a save sends true and a remove
    // false. state.provider is still the one the worker used, because SelectKeyProvider is ignored
    // and ShowKeys only parks its choice while busy. This must therefore stay ahead of the switch
    // below.
    if (state.running != KeyRequest::status)
      u.events.push_back(KeyMarked{state.provider, state.running == KeyRequest::save});
  }
  // "Manage API keys in Settings…" pressed during the job: its provider now.
  if (const auto p = std::exchange(state.pending_provider, std::nullopt); p && *p != state.provider) {
    // busy was cleared at the top, so the status request that follows is accepted. The exchange
    // has emptied pending_provider even when it names the provider already shown.
    switch_provider(state, *p);
    u.task = start_credentials(state, context, KeyRequest::status);
  }
  return u;
}

}  // namespace

bool keys_open(const prefs::Prefs& prefs) {
  // A missing entry, or one that is not a boolean, reads as a closed card.
  const auto it = prefs.video_analytics.find("keys_open");
  return it != prefs.video_analytics.end() && it->is_boolean() && it->get<bool>();
}

bool api_key_entry_open(const State& state, const prefs::Prefs& prefs) {
  // The prompt measurement keys card open; the window adds the AI
  // assistant section, whenever it is expanded.
  return keys_open(prefs) || state.keys_requested || state.error.has_value();
}

// The provider, the last status and a running worker are left alone; the worker's answer is still
// handled when it arrives.
void close(State& state) {
  state.draft.clear();
  state.asking_remove = false;
  state.shown = false;
}

void show(State& state) { state.shown = true; }

void show_keys(State& state, std::string_view key, bool failed) {
  state.keys_requested = true;
  state.provider = ai::Provider::gemini;
  // The state is set directly and no worker starts, so a scene looks the same whatever the real
  // credential store holds.
  state.busy = false;
  state.status = "No saved key. Enter an API key to enable prompt measurements.";
  state.draft = sys::SharedSecret(key);
  if (failed) state.error = std::string(credentials::kSaveFailed);
}

Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message, [&](const ShowSettings& s) -> Update { return show_settings(state, s.show, context); },
      [&](const WindowOpened& o) -> Update { return opened(state, o.window, context); },
      [&](const SetAppearance& a) -> Update {
        Update u;
        // A number above the last accepted enumerator is ignored and sends no event, which keeps
        // an invalid value out of the preferences. An enumerator added after dark would be refused
        // until this bound moves; the size and performance cases work the same way.
        if (a.appearance <= static_cast<std::uint8_t>(prefs::Appearance::dark))
          u.events.push_back(AppearanceChosen{static_cast<prefs::Appearance>(a.appearance)});
        return u;
      },
      [&](const SetInterfaceSize& s) -> Update {
        Update u;
        if (s.size <= static_cast<std::uint8_t>(prefs::UiScale::standard))
          u.events.push_back(InterfaceSizeChosen{static_cast<prefs::UiScale>(s.size)});
        return u;
      },
      [&](const SetPerformance& p) -> Update {
        Update u;
        // The next pass hands it to the process.
        if (p.performance <= static_cast<std::uint8_t>(prefs::Performance::automatic))
          u.events.push_back(PerformanceChosen{static_cast<prefs::Performance>(p.performance)});
        return u;
      },
      [&](const IncludeSimulated& i) -> Update {
        Update u;
        u.events.push_back(SimulatorIncluded{i.include});
        return u;
      },
      [&](const AutoStartLiveView& start) -> Update {
        Update u;
        u.events.push_back(AutoStartChosen{start.on});
        return u;
      },
      [&](const Updates& c) -> Update {
        Update u;
        u.events.push_back(UpdateChecksAsked{c});
        return u;
      },
      [&](const AskForget& a) -> Update {
        Update u;
        // The question takes the focus on its Cancel; Cancel hands it back to
        // the row's Forget.
        const auto asked = std::exchange(state.forgetting, a.camera);
        // With "a" asked about, the focus goes to Cancel; a following message without a camera
        // finds "a" as the old value and returns the focus to its row. A cancel with no question
        // open moves nothing.
        std::optional<std::string> focus;
        if (a.camera) focus = std::string(kForgetCancelId);
        else if (asked) focus = forget_id(*asked);
        if (focus) u.task = Task::operation([id = ui::named_id(*focus)] { return std::make_unique<FocusById>(id); });
        return u;
      },
      [&](const ForgetSignIn& f) -> Update {
        Update u;
        // Only the answer to the question forgets, and only the sign-in asked about.
        if (state.forgetting == f.camera) u.events.push_back(SignInForgotten{f.camera});
        // The question ends even when the key did not match. With no question open, forgetting is
        // empty and equals no string, so nothing is forgotten.
        state.forgetting.reset();
        return u;
      },
      [&](const SetKeysOpen& o) -> Update {
        Update u;
        u.events.push_back(KeysCardOpen{o.open});
        // A request or an error holds the card open regardless of the preference (see
        // api_key_entry_open), so closing has to drop both.
        if (!o.open) {
          state.keys_requested = false;
          state.error.reset();
        }
        animate_to(state.keys_anim, context.now, o.open ? 1 : 0, context.motion);
        // The status is read at each opening, but only with a real window, so a scene shown inline
        // starts no worker from here.
        if (o.open && context.window) u.task = start_credentials(state, context, KeyRequest::status);
        return u;
      },
      [&](const SelectKeyProvider& p) -> Update {
        Update u;
        // The provider must not change under a running worker, because answered credits the result
        // to state.provider.
        if (state.busy) return u;
        switch_provider(state, p.provider);
        u.task = start_credentials(state, context, KeyRequest::status);
        return u;
      },
      [&](const ShowKeys& k) -> Update {
        Update u;
        // The card opens (the preference); its status loads as the window opens.
        u.events.push_back(KeysCardOpen{true});
        // Parked until the worker answers; pressed again for another provider, the latest one
        // wins. When idle, asking for the provider already shown keeps its typed key and status.
        if (state.busy) state.pending_provider = k.provider;
        else if (k.provider != state.provider) switch_provider(state, k.provider);
        // A window already open loads the new provider's status itself.
        if (context.window && !state.status) u.task = start_credentials(state, context, KeyRequest::status);
        return u;
      },
      [&](const EditKey& e) -> Update {
        // Typing during a job is discarded, but the message's copy is wiped below in either case.
        if (!state.busy) {
          state.draft.clear();
          state.draft = sys::SharedSecret(e.text);
        }
        // The message's own copy of the text goes too (the update owns it).
        auto& text = const_cast<std::string&>(e.text);
        // The full capacity is zeroed and not just the current length, since a string can hold
        // leftovers of a longer text past its end. clear on its own would only reset the length.
        sys::zero(text.data(), text.capacity());
        text.clear();
        return {};
      },
      [&](const SaveKey&) -> Update {
        Update u;
        // A field with nothing but blanks is ignored without an error.
        if (state.busy || credentials::trimmed_view(state.draft.view()).empty()) return u;
        // A key the store would refuse stays in the field to be corrected.
        if (!credentials::key_form(state.draft.view())) {
          state.notice.reset();
          state.error = std::string(credentials::kKeyFormProblem);
          return u;
        }
        u.task = start_credentials(state, context, KeyRequest::save);
        return u;
      },
      [&](const AskRemoveKey& ask) -> Update {
        Update u;
        if (state.busy) return u;
        // The focus follows the question: onto its Cancel when it appears, and back to the remove
        // button when it is cancelled.
        state.asking_remove = ask.ask;
        const std::string_view focus = ask.ask ? kRemoveKeyCancelId : kRemoveKeyId;
        u.task = Task::operation([focus] { return std::make_unique<FocusById>(ui::named_id(focus)); });
        return u;
      },
      [&](const RemoveKey&) -> Update {
        Update u;
        // Only the question's answer removes.
        if (state.busy || !std::exchange(state.asking_remove, false)) return u;
        // The exchange above has used up the question, so a second RemoveKey does nothing. While
        // busy the test stops before the exchange and leaves the question as it was.
        state.draft.clear();
        u.task = start_credentials(state, context, KeyRequest::remove);
        return u;
      },
      [&](const RefreshKeyStatus&) -> Update {
        Update u;
        if (!state.busy) u.task = start_credentials(state, context, KeyRequest::status);
        return u;
      },
      [&](const CredentialsAnswered& a) -> Update { return answered(state, a.answer, context); },
      [&](const OpenResources&) -> Update {
        Update u;
        u.events.push_back(ResourcesAsked{});
        return u;
      },
      [&](const events::Embedded& e) -> Update {
        Update u;
        u.events.push_back(e);
        return u;
      });
}

Model model(const State& state, const Context& context) {
  const prefs::Prefs& prefs = context.prefs;
  Model m;
  m.appearance = prefs.appearance;
  m.ui_scale = prefs.ui_scale;
  m.performance = prefs.performance;
  // The process's decision as it stands: a hint (software rendering, a
  // preview that fell behind) changes it after the setting was applied.
  m.efficiency = context.efficiency;
  m.include_simulator = prefs.include_simulator;
  m.auto_start = prefs.auto_start;

  auto& u = m.updates;
  // This copies the whole struct, so the release list and the time of day have to be filled in
  // after it.
  u = context.updates;
  u.release_list = release_list_text();
  u.wall_now = context.wall_now;

  auto& k = m.keys;
  k.keys_open = keys_open(prefs);
  k.keys_requested = state.keys_requested;
  k.provider = state.provider;
  k.draft = state.draft.handle();
  // The same test SaveKey makes, so the view can tell a draft that a save would ignore.
  k.draft_blank = credentials::trimmed_view(state.draft.view()).empty();
  k.busy = state.busy;
  k.asking_remove = state.asking_remove;
  k.status = state.status;
  k.notice = state.notice;
  k.error = state.error;
  const bool open = k.open();
  // The animation is aimed at 0 or 1, so the half separates closing from opening.
  const bool towards_open = state.keys_anim.target() >= 0.5f;
  // The animation counts only while it heads for the state the card is really in. If something
  // other than the header opened the card, the animation still aims at 0 and the openness is 1 at
  // once, not stuck at closed.
  k.openness =
      towards_open == open ? animated_value(state.keys_anim, context.now, context.motion) : (open ? 1.0f : 0.0f);

  for (const auto& [key, user] : context.saved_logins)
    m.sign_ins.push_back(name_sign_in(key, user, prefs.recent, context.key_of));
  // A question about a sign-in that is no longer saved is not shown, although state.forgetting
  // still holds its key.
  if (state.forgetting && context.saved_logins.count(*state.forgetting)) m.forgetting = state.forgetting;
  return m;
}

}  // namespace rudivedava::gui::features::settings_window
