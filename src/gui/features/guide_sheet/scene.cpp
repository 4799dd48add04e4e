// The screenshot scene words of the guide sheet: the quick guide, its
// "Connecting cameras" section, the agent briefing and the About page.
#include "gui/features/guide_sheet/guide_sheet.hpp"

namespace rudivedava::gui::features::guide_sheet {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<ScenePart> kWords[] = {
    {"help", Phase::start_up, [](ScenePart& p, const Moment&) { show_help(p.state); }},
    {"agents", Phase::start_up, [](ScenePart& p, const Moment&) { show_agents(p.state, p.may_open); }},
    // The guide with its "Connecting cameras" section open and settled.
    {"help-more", Phase::start_up, [](ScenePart& p, const Moment&) { show_connecting(p.state); }},
    // As asking for the guide does: nothing changes while something else is in front.
    {"agent-setup", Phase::start_up, [](ScenePart& p, const Moment&) { show_guide_if(p.state, p.may_open); }},
    {"about", Phase::start_up, [](ScenePart& p, const Moment&) { show_about(p.state, p.may_open); }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::guide_sheet
