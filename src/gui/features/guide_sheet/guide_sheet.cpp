#include "gui/features/guide_sheet/guide_sheet.hpp"

#include <memory>

#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/records/operation.hpp"
#include "match/match.hpp"

namespace rudivedava::gui::features::guide_sheet {

namespace {

BasicTask<Msg> focus_close() {
  return BasicTask<Msg>::operation([] { return std::make_unique<FocusById>(sheet_close_id); });
}

}  // namespace

std::optional<Page> page(const State& state) {
  if (!state.open) return std::nullopt;
  if (state.about) return Page::about;
  return state.agent ? Page::agent_briefing : Page::quick_guide;
}

// The About mark stays until another page opens: a closing sheet keeps
// the page it showed while it fades.
void close(State& state) { state.open = state.agent = state.agent_commands = state.tips = false; }

bool animating(const State& state, Instant now, const Motion& motion) { return is_animating(state.tips_anim, now, motion); }

scene::GuideModel guide_model(const State& state, scene::GuideModel facts, Instant now, const Motion& motion) {
  facts.connecting_open = state.tips;
  facts.connecting_anim = animated_value(state.tips_anim, now, motion);
  return facts;
}

Update update(State& state, const Msg& message, const Context& context) {
  return match::match(
      message,
      [&](const ShowAbout& a) -> Update {
        if (!a.show) {
          if (state.about && state.open) close(state);
          return {};
        }
        // Opening is refused while another sheet or a dialog is in front.
        if (!state.open && context.covered) return {};
        close(state);
        state.open = state.about = true;
        return {focus_close(), {}};
      },
      [&](const ShowAgentSheet& g) -> Update {
        // Opening is refused while another sheet or a dialog is in front.
        if (g.show && !state.open && context.covered) return {};
        state.about = false;
        state.open = state.agent = g.show;
        state.agent_commands = false;
        if (!state.open) return {};
        Update u;
        u.task = BasicTask<Msg>::operation([] { return std::make_unique<SnapToStart>(sheet_body_id); });
        u.task.join(focus_close());
        return u;
      },
      [&](const ShowGuide& g) -> Update {
        if (g.show == state.open) return {};
        if (!g.show) {
          close(state);
          return {};
        }
        // Opening is refused while another sheet or a dialog is in front.
        if (context.covered) return {};
        close(state);
        state.open = true;
        state.about = false;
        state.tips_anim.jump(0);
        return {focus_close(), {Backdrop{0.0f}}};
      },
      [&](const ShowConnectingHelp& t) -> Update {
        if (!t.show || state.open) {
          state.tips = t.show && state.open;
          return {};
        }
        if (context.covered) return {};
        close(state);
        state.open = state.tips = true;
        state.about = false;
        state.tips_anim.jump(1);
        return {focus_close(), {Backdrop{1.0f}}};
      },
      [&](const SheetDetail& d) -> Update {
        state.agent_commands = d.detail != 0;
        return {};
      },
      // What the buttons ask is other parts' work: the window hands it on.
      [&](const Follow& f) -> Update {
        return {{}, {f}};
      },
      [&](const RevealCapture& r) -> Update {
        return {{}, {r}};
      },
      [&](const CopyText& c) -> Update {
        return {{}, {c}};
      });
}

void show_help(State& state) { state.open = true; }

void show_agents(State& state, bool may_open) {
  if (!may_open) return;
  state.open = state.agent = true;
  state.agent_commands = false;
}

void show_guide_if(State& state, bool may_open) {
  if (may_open) state.open = true;
}

void show_about(State& state, bool may_open) {
  if (may_open) state.open = state.about = true;
}

void show_connecting(State& state) {
  state.open = state.tips = true;
  state.tips_anim.jump(1);
}

}  // namespace rudivedava::gui::features::guide_sheet
