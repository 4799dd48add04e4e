/*
 * Gathers discovery's state and the window's facts into the plain model that the welcome view
 * draws. Discovery's lists are copied, so the state stays as it was; what the window hands over is
 * moved.
 */
#include "gui/features/discovery/discovery_view.hpp"

namespace rudivedava::gui::features::discovery {

welcome::Model welcome_model(const State& state, WelcomeFacts facts, Instant now) {
  welcome::Model m;
  m.session_cameras = std::move(facts.session_cameras);
  m.discovered = state.known_cameras;
  m.recent = std::move(facts.recent);
  m.searching = state.searching;
  m.connecting = std::move(facts.connecting);
  m.show_all = state.show_all_cameras;
  std::string issues;
  // Joined one per line: "a" and "b" give "a\nb". With no warnings the issues stay unset.
  for (const auto& w : state.warnings) issues += (issues.empty() ? "" : "\n") + w;
  if (!issues.empty()) m.issues = std::move(issues);
  m.remembered = state.lost_cameras;
  for (const auto& [key, start] : state.highlights.marks) m.reveals[key] = 1 - fade_level(state.highlights, key, now);
  m.moving = facts.moving;
  m.bar = std::move(facts.bar);
  // Reads the model's lists, since the facts' own camera list has been moved from by now.
  if (facts.capabilities)
    for (const auto* list : {&m.session_cameras, &m.discovered})
      for (const auto& c : *list) m.capabilities.emplace(c.id, facts.capabilities(c));
  return m;
}

}  // namespace rudivedava::gui::features::discovery
