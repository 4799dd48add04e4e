#pragma once
// The guide sheet: the quick guide with its "Connecting cameras" card, its
// agent briefing page and the About page. Which page shows, the card's
// animation, and the rule that the sheet opens only while nothing else is
// in front.

#include <chrono>
#include <optional>
#include <span>

#include "gui/actions/actions.hpp"
#include "gui/animation/animation.hpp"
#include "gui/features/events/events.hpp"
#include "gui/features/guide_sheet/guide/guide.hpp"
#include "gui/features/guide_sheet/guide_sheet_view.hpp"
#include "gui/features/guide_sheet/messages/guide_sheet_messages.hpp"
#include "gui/scene/table.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"

namespace rudivedava::gui::features::guide_sheet {

struct State {
  // Open; on its agent briefing page; that page's body scrolled away from
  // its start; the quick guide's "Connecting cameras" card open; on its
  // About page.
  bool open = false, agent = false, agent_commands = false, tips = false, about = false;
  // The "Connecting cameras" card (open while `tips`).
  AnimatedValue tips_anim{0, std::chrono::milliseconds(160), std::chrono::milliseconds(120), true};
  // What the agent briefing page prints its commands with.
  agents::CommandContext agent_context;
};

// Waits for no answer: its pages are made of what the window knows.
inline bool busy(const State&) { return false; }

// What the feature reads of the window.
struct Context {
  // Another sheet, the settings shown inline or the close dialog is in
  // front: the guide does not open over it.
  bool covered = false;
};

// The sheet layer's backdrop is to show at once at this strength (the
// guide opened fresh, or opened settled on its card).
struct Backdrop {
  float strength = 0;
};

// What the guide tells the window: the backdrop to show, and what the
// person asked with its buttons of other parts of the window, as it came.
RDV_MESSAGE_LIST(Event, Backdrop, Follow, RevealCapture, CopyText);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context);

// The page in front when the sheet is open.
std::optional<Page> page(const State& state);

// The sheet closes, whichever page it showed.
void close(State& state);

// The card's animation heads for where the state says.
template <class MotionOf>
void retarget(State& state, Instant now, MotionOf&& motion) {
  const float target = state.open && state.tips ? 1 : 0;
  if (state.tips_anim.target() != target) animate_to(state.tips_anim, now, target, motion());
}

bool animating(const State& state, Instant now, const Motion& motion);

// The window's facts for the quick guide with the card's own part.
scene::GuideModel guide_model(const State& state, scene::GuideModel facts, Instant now, const Motion& motion);

// ---- screenshot scenes ----
// "help": the quick guide open.
void show_help(State& state);
// "agents" and "agent-setup": the agent page, or the guide, as asking for
// it does, once `may_open`.
void show_agents(State& state, bool may_open);
void show_guide_if(State& state, bool may_open);
// "help-more": the guide with its "Connecting cameras" card open and settled.
void show_connecting(State& state);
// "about": the About page, once `may_open`.
void show_about(State& state, bool may_open);

// What the guide's scene words act on: its state, and whether it may open
// (it is open already, or nothing else is in front).
struct ScenePart {
  State& state;
  bool may_open = false;
};
// The screenshot scene words the guide takes.
std::span<const scene::Entry<ScenePart>> scene_words();

}  // namespace rudivedava::gui::features::guide_sheet
