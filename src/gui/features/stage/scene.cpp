// The screenshot scene words of the stage: the zoom at one and a half, the
// selected camera's preview thinned to 9 frames a second, a picture that
// never comes, the losses of a lost stream, and software rendering hinted.
#include <algorithm>

#include "gui/features/stage/stage.hpp"

namespace rudivedava::gui::features::stage {

namespace {

using scene::Moment;
using scene::Phase;

bool listed(const ScenePart& p, const std::string& camera) {
  return std::any_of(p.cameras.begin(), p.cameras.end(),
                     [&](const session::CameraSnapshot& c) { return c.info.id == camera; });
}

constexpr scene::Entry<ScenePart> kWords[] = {
    {"stage-zoom", Phase::start_up, [](ScenePart& p, const Moment&) { scene_zoom(p.stage, 1.5f); }},
    {"preview-behind", Phase::live,
     [](ScenePart& p, const Moment& m) {
       if (m.selection) scene_behind(p.stage, *m.selection, 9);
     }},
    {"no-first-frame", Phase::live, [](ScenePart& p, const Moment&) { scene_clear_picture(p.stage); }},
    // A scanner streams nothing.
    {"kind-scanner", Phase::live,
     [](ScenePart& p, const Moment& m) {
       if (m.selection && listed(p, *m.selection)) scene_clear_picture(p.stage);
     }},
    // The window is frozen for the picture: the losses show now.
    {"stage-lost", Phase::live, [](ScenePart& p, const Moment& m) { note_losses(p.stage, p.cameras, m.now); }},
    {"performance-hint", Phase::start_up,
     [](ScenePart& p, const Moment&) {
       p.process.hint(performance::kSoftwareRendering);
       scene_adopt_decision(p.stage, p.process);
     }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::stage
