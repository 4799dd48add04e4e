#include "gui/features/sheets/sheets.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "gui/toolkit/ui/ui.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::sheets {

namespace {

// The final save is to run, with nothing asked any more.
Update finish(State& state, bool quit) {
  state.close_prompt.reset();
  Update u;
  u.events.push_back(Finish{quit});
  return u;
}

// A close asked for: nothing while one is under way; quitting from one of
// several windows asks the host to quit them all; closing the window of a
// camera that records to a file asks first.
Update request_close(State& state, const Context& context, bool quit) {
  if (context.closing) return {};
  if (quit) {
    if (context.only_window) return finish(state, true);
    Update u;
    u.events.push_back(QuitAll{});
    return u;
  }
  const bool confirmed = state.close_prompt && !state.close_prompt->error;
  if (context.recording_to_file && !confirmed) {
    state.close_prompt = ClosePrompt{std::nullopt, context.window, false};
    return {};
  }
  return finish(state, false);
}

}  // namespace

Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message,
      [&](const CloseRequested& c) -> Update {
        if (context.settings_window && c.window == *context.settings_window) {
          Update u;
          u.events.push_back(CloseSettings{});
          return u;
        }
        // The close button while a dialog shows only takes the dialog away.
        if (state.close_prompt || state.quit_prompt) {
          state.close_prompt.reset();
          state.quit_prompt = false;
          return {};
        }
        // Over a sheet it first closes the sheet; pressed again, the window.
        if (context.covered) {
          Update u;
          u.events.push_back(CloseSheet{});
          return u;
        }
        return request_close(state, context, false);
      },
      [&](const RequestQuit&) -> Update { return request_close(state, context, true); },
      [&](const ConfirmClose&) -> Update {
        if (!state.close_prompt) return {};
        const ClosePrompt p = *state.close_prompt;
        return p.error ? request_close(state, context, p.quit) : finish(state, p.quit);
      },
      [&](const CancelClose&) -> Update {
        // Close Panel over the quit dialog keeps the assistant running.
        state.close_prompt.reset();
        state.quit_prompt = false;
        return {};
      },
      [&](const FinishClose& f) -> Update { return finish(state, f.quit); },
      [&](const SaveFailed& s) -> Update {
        // Nothing closes: the window stays with the dialog, the camera connected.
        state.close_prompt = ClosePrompt{s.error, context.window, s.quit};
        Update u;
        events::say(u.events, Notice{"Could not save settings", s.error, {}, notice::Level::error});
        return u;
      },
      [&](const InUse& i) -> Update {
        state.last_focused_window = i.window;
        return {};
      },
      [&](const BackdropAt& b) -> Update {
        state.fade.jump(b.strength);
        return {};
      },
      [&](const AskQuitAssistant& ask) -> Update {
        state.quit_prompt = true;
        state.prompt_quits = ask.quit;
        // The keyboard lands on the dialog, on the answer that loses nothing.
        Update u;
        u.task = BasicTask<Msg>::operation(
            [] { return std::make_unique<FocusById>(ui::named_id("assistant-keep-running")); });
        return u;
      },
      [&](const KeepAssistantRunning&) -> Update {
        state.quit_prompt = false;
        return {};
      },
      [&](const StopAssistantAndQuit&) -> Update {
        if (!std::exchange(state.quit_prompt, false)) return {};
        Update u = request_close(state, context, state.prompt_quits);
        // The task ends before the quit, which would otherwise ask again.
        u.events.insert(u.events.begin(), StopAssistant{});
        return u;
      });
}

bool prompting(const State& state) { return state.close_prompt.has_value() || state.quit_prompt; }

bool modal_state(const State& state, bool covered) { return covered || prompting(state); }

bool guide_may_open(const State& state, bool guide_open, bool covered, bool panel_in_front) {
  return guide_open || (!covered && !prompting(state) && !panel_in_front);
}

float sign_in_height_bound(float window_height) { return std::clamp(window_height - 64, 240.0f, 460.0f); }

float sheet_height_bound(float window_height) { return std::max(window_height - 80, 320.0f); }

bool animating(const State& state, Instant now, const Motion& motion) { return is_animating(state.fade, now, motion); }

Model model(const State& state, bool covered, WindowId window, Instant now, const Motion& motion, bool efficient) {
  Model m;
  m.covered = covered;
  m.backdrop = animated_value(state.fade, now, motion);
  m.efficient = efficient;
  m.blocked = prompting(state);
  if (state.close_prompt && state.close_prompt->window == window) {
    m.prompt = *state.close_prompt;
    if (m.prompt->error) m.prompt->error = close_dialog_error(*m.prompt->error);
  }
  m.quit_prompt = state.quit_prompt;
  return m;
}

std::string close_dialog_error(std::string text) {
  constexpr std::string_view kLead = "Could not save settings: ";
  if (text.starts_with(kLead)) text.erase(0, kLead.size());
  return text;
}

void show_close_error(State& state, std::string error, WindowId window) {
  state.close_prompt = ClosePrompt{std::move(error), window, true};
}

}  // namespace rudivedava::gui::features::sheets
