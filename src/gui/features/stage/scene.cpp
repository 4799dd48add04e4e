// The screenshot scene words of the stage: the zoom at one and a half, and
// the selected camera's preview thinned to 9 frames a second.
#include "gui/features/stage/stage.hpp"

namespace rudivedava::gui::features::stage {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"stage-zoom", Phase::start_up, [](State& s, const Moment&) { scene_zoom(s, 1.5f); }},
    {"preview-behind", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) scene_behind(s, *m.selection, 9);
     }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::stage
