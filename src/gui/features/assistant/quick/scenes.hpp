#pragma once
// The Quick Command sheet in fixed, believable states for screenshot and
// review runs: no provider, network or camera is needed, and nothing reads
// the clock, the disk or the network.

#include <string_view>

#include "genicam/feature_info.hpp"
#include "gui/features/assistant/quick/quick.hpp"
#include "session_protocol/snapshot.hpp"
#include "setup/setup.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/read_core/options.hpp"

namespace rudivedava::gui::features::assistant::scenes {

// A 96 × 64 PNG of an orange block on slate, as an inspected frame.
tools::read::Image demo_frame();
// The session's cameras (sim:0 when it lists none) with a saved setup, a
// destination, storage use, encoders and a fixed clock.
tools::context::Context demo_context(const session::SessionSnapshot& snapshot);
// A writable feature named and shown as `name`, of `kind` and `value`, with
// nothing else known of it: what a scene's camera reports live.
genicam::FeatureInfo sample_feature(std::string name, std::string_view kind, json::Value value);
// A saved value that holds while `bank`'s selector shows its value.
setup::SetupValue setup_value(std::string feature, setup::Scalar value, setup::Bank bank);
// The sheet's state for a "quick-command…" scene word; any other word gives
// the plan scene.
quick::QuickCommand quick_command_scene(std::string_view name, const session::SessionSnapshot& snapshot);

}  // namespace rudivedava::gui::features::assistant::scenes
