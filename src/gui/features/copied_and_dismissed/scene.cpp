// The screenshot scene words of the copy feedback: the session's status
// command just copied.
#include "gui/features/copied_and_dismissed/copied_and_dismissed.hpp"

namespace rudivedava::gui::features::copied_and_dismissed {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<ScenePart> kWords[] = {
    {"copied", Phase::live, [](ScenePart& p, const Moment& m) { scene_copied(p.state, p.session_command, m.now); }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::copied_and_dismissed
