// The screenshot scene words of the video panel: the stream chosen as the
// forward target.
#include "gui/features/video_panel/video_panel.hpp"

namespace rudivedava::gui::features::video_panel {

namespace {

constexpr scene::Entry<State> kWords[] = {
    {"forward-stream", scene::Phase::start_up, [](State& s, const scene::Moment&) { choose_forward(s); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::video_panel
