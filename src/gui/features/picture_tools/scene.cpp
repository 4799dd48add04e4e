// The screenshot scene words of the picture tools: the focus region, the
// histogram, or neither, and the capture's flash.
#include "gui/features/picture_tools/picture_tools.hpp"

namespace rudivedava::gui::features::picture_tools {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"focus", Phase::start_up, [](State& s, const Moment&) { scene_open_focus(s); }},
    {"exposure", Phase::start_up, [](State& s, const Moment&) { scene_open_histogram(s); }},
    {"noscopes", Phase::start_up, [](State& s, const Moment&) { scene_close_tools(s); }},
    // The capture's flash over the stage, most of it still to fade.
    {"stage-flash", Phase::live, [](State& s, const Moment& m) { scene_flash(s, m.selection, 0.7f); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::picture_tools
