// The screenshot scene words of the connect bar: an address typed (one
// whose connect failed), connects held under way for the scene's first camera and a stream, and that
// camera's failed connect.
#include "gui/features/connect_bar/connect_bar.hpp"
#include "gui/scene/fixtures.hpp"
#include "gui/scene/words.hpp"

namespace rudivedava::gui::features::connect_bar {

namespace {

using scene::Moment;
using scene::Phase;

// A stream with a sign-in part and a token, which every view shows redacted.
const char* const kConnectingStream = "rtsp://operator:s3cret@192.168.1.50:8554/line-1?token=abc";

std::string first_camera() { return scene::fixture_camera_ids(1).front(); }

constexpr scene::Entry<State> kWords[] = {
    {"side-address", Phase::start_up, [](State& s, const Moment&) { show_address(s, scene::kPrivateAddress); }},
    {"side-unknown", Phase::start_up, [](State& s, const Moment&) { show_address(s, "line-7 camera"); }},
    // The address whose connect failed at once.
    {"connect-failed", Phase::start_up, [](State& s, const Moment&) { show_address(s, scene::kPrivateAddress); }},
    {"side-connecting", Phase::start_up,
     [](State& s, const Moment&) {
       hold_connect(s, first_camera());
       hold_connect(s, kConnectingStream);
     }},
    {"inspector-connecting", Phase::live, [](State& s, const Moment&) { hold_connect(s, first_camera()); }},
    // The scene's first camera did not connect: its card says why.
    {"side-card-failed", Phase::start_up,
     [](State& s, const Moment& m) { note_failure(s, first_camera(), "the camera did not answer within 5 s", m.now); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::connect_bar
