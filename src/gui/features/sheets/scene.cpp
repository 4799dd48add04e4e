// The screenshot scene words of the sheet layer: the close dialog of a
// final save that failed.
#include "gui/features/sheets/sheets.hpp"

namespace rudivedava::gui::features::sheets {

namespace {

using scene::Moment;
using scene::Phase;

constexpr const char* kCloseError =
    "Permission denied while replacing the preferences file. Check that the session folder is writable, then retry.";

constexpr scene::Entry<ScenePart> kWords[] = {
    {"close-error", Phase::start_up, [](ScenePart& p, const Moment&) { show_close_error(p.state, kCloseError, p.window); }},
};

}  // namespace

std::span<const scene::Entry<ScenePart>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::sheets
