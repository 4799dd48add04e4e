// The screenshot scene words of discovery: a search that never ends, a
// search answered with warnings, and the network report's sheet.
#include "gui/features/discovery/discovery.hpp"
#include "gui/scene/words.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::gui::features::discovery {

namespace {

using scene::Moment;
using scene::Phase;

// The sheet opens at start-up; its report needs the live phase.
void open_report(State& s, const Moment&) { open_network_report(s); }

constexpr scene::Entry<State> kWords[] = {
    {"searching", Phase::start_up, [](State& s, const Moment&) { hold_search(s); }},
    {"warning", Phase::start_up,
     [](State& s, const Moment& m) {
       show_found(s, m.now, {transport::simulator::info_named(scene::fixture_camera_ids(1).front())},
                  {"USB discovery: access denied; check the device permissions", "Native camera discovery worker stopped"});
     }},
    {"network", Phase::both, open_report},
    {"network-error", Phase::both,
     [](State& s, const Moment& m) {
       open_network_report(s);
       if (m.live)
         show_network_scan_error(s,
                                 "The network scan worker stopped before every camera answered. Check the adapter "
                                 "connection and scan again.");
     }},
    {"network-empty", Phase::both, open_report},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::discovery
