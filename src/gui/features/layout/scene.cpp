// The screenshot scene words of the window's panels: the activity drawer,
// the Features column peeking, the sidebar, image only and the stage
// controls.
#include "gui/features/layout/layout.hpp"

namespace rudivedava::gui::features::layout {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"logs", Phase::start_up, [](State& s, const Moment&) { scene_show_activity(s); }},
    {"peek", Phase::start_up, [](State& s, const Moment&) { scene_peek(s); }},
    {"capture", Phase::start_up, [](State& s, const Moment&) { scene_open_sidebar(s); }},
    {"forward", Phase::start_up, [](State& s, const Moment&) { scene_open_sidebar(s); }},
    {"video", Phase::start_up, [](State& s, const Moment&) { scene_open_sidebar(s); }},
    {"image", Phase::start_up, [](State& s, const Moment&) { scene_image_only(s); }},
    {"image-hint", Phase::both,
     [](State& s, const Moment& m) {
       if (!m.live) scene_image_only(s);
       else scene_hint(s, m.now);
     }},
    {"stage-controls", Phase::start_up, [](State& s, const Moment& m) { show_controls(s, m.now); }},
    // The stage controls stay in view over the thinned preview.
    {"preview-behind", Phase::both, [](State& s, const Moment& m) { show_controls(s, m.now); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::layout
