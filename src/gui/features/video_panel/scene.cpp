// The screenshot scene words of the video panel: the stream chosen as the
// forward target, and a stream key accepted on FFmpeg's command line.
#include "gui/features/video_panel/video_panel.hpp"

namespace rudivedava::gui::features::video_panel {

namespace {

constexpr scene::Entry<State> kWords[] = {
    {"forward-stream", scene::Phase::start_up, [](State& s, const scene::Moment&) { choose_forward(s); }},
    {"forward-key", scene::Phase::start_up, [](State& s, const scene::Moment&) { choose_forward(s); }},
    {"key-allowed", scene::Phase::start_up, [](State& s, const scene::Moment&) { s.allow_visible_secret = true; }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::video_panel
