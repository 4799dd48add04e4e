// The screenshot scene words of the capture panel: a capture held under way.
#include "gui/features/capture_panel/capture_panel.hpp"

namespace rudivedava::gui::features::capture_panel {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"inspector-capturing", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) hold_capture(s, *m.selection);
     }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::capture_panel
