// The screenshot scene words of the Features column: a search, the camera
// details, an exposure edited, written, accepted or refused, a stream start
// or stop under way, and a switch to automatic control under way.
#include "gui/features/features_column/features_column.hpp"

namespace rudivedava::gui::features::features_column {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"inspector-search", Phase::start_up, [](State& s, const Moment&) { scene_search(s, "gain"); }},
    {"inspector-nomatch", Phase::start_up, [](State& s, const Moment&) { scene_search(s, "white balance"); }},
    {"inspector-details", Phase::start_up, [](State& s, const Moment&) { scene_open_camera_details(s); }},
    {"inspector-dirty", Phase::live, [](State& s, const Moment&) { scene_draft(s, "ExposureTime", "15000"); }},
    {"inspector-applying", Phase::live,
     [](State& s, const Moment& m) {
       scene_draft(s, "ExposureTime", "15000");
       if (m.selection) scene_hold_write(s, *m.selection, "ExposureTime", "15000", m.now);
     }},
    {"inspector-accepted", Phase::live, [](State& s, const Moment& m) { scene_accepted(s, "ExposureTime", m.now); }},
    // A stream start or stop of the selected camera under way, never answered.
    {"pending", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) scene_hold_stream(s, *m.selection, false, m.now);
     }},
    {"starting", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) scene_hold_stream(s, *m.selection, true, m.now);
     }},
    // A switch to automatic control of the selected camera under way.
    {"inspector-switching", Phase::live,
     [](State& s, const Moment& m) {
       if (m.selection) scene_hold_switch(s, *m.selection);
     }},
    {"write-error", Phase::live,
     [](State& s, const Moment&) { scene_refused(s, "ExposureTime", "5", "5 is below the minimum of 10"); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::features_column
