// The screenshot scene words that only show a notice, pinned so that the
// picture keeps it: a failed capture, a saved one, a long error that wraps,
// a rejected feature write.
#include "gui/features/notices/notices.hpp"

namespace rudivedava::gui::features::notices {

namespace {

using scene::Moment;
using scene::Phase;

const char* const kNoticeLong =
    "Native camera discovery: this development build has no embedded FFmpeg; rebuild with RUDIVEDAVA_FFMPEG_BINARY "
    "pointing to a target-compatible static FFmpeg, or set RUDIVEDAVA_FFMPEG to an absolute path";
const char* const kSaved = "Saved capture-0001.png";

constexpr scene::Entry<State> kWords[] = {
    {"error", Phase::start_up,
     [](State& s, const Moment& m) {
       // The title of a failed capture, over its cause.
       pin(s, {std::string(notice::kCaptureFailed), "the camera stopped responding", notice::Level::error}, m.now);
     }},
    {"notice", Phase::start_up,
     [](State& s, const Moment& m) {
       pin(s, {kSaved, std::nullopt, notice::Level::info}, m.now);
     }},
    {"notice-long", Phase::start_up,
     [](State& s, const Moment& m) {
       pin(s, {kNoticeLong, std::nullopt, notice::Level::error}, m.now);
     }},
    {"saved", Phase::live,
     [](State& s, const Moment& m) {
       pin(s, {kSaved, std::nullopt, notice::Level::info}, m.now);
     }},
    {"write-error", Phase::live,
     [](State& s, const Moment& m) {
       pin(s, {"5 is below the minimum of 10", std::nullopt, notice::Level::error}, m.now);
     }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::notices
