// The screenshot scene words of the storage limits: the scene's policy,
// with or without usage figures.
#include "gui/features/storage_limits/storage_limits.hpp"

namespace rudivedava::gui::features::storage_limits {

namespace {

using scene::Moment;
using scene::Phase;

constexpr scene::Entry<State> kWords[] = {
    {"inspector-storage-default", Phase::start_up, [](State& s, const Moment& m) { show_fixture(s, false, m.now); }},
    {"inspector-storage-usage", Phase::start_up, [](State& s, const Moment& m) { show_fixture(s, true, m.now); }},
};

}  // namespace

std::span<const scene::Entry<State>> scene_words() { return kWords; }

}  // namespace rudivedava::gui::features::storage_limits
