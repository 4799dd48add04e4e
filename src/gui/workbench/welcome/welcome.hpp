#pragma once
// The welcome view: a short header, the state of discovery, the cameras to
// choose from (the session's first, then those discovery found, ordered by
// kind), the recently used ones, and the actions to search again or try the
// simulated camera. One press on a camera connects it. The model is plain
// data (welcome_model.hpp, beside discovery, which fills it), so that what
// fills it needs none of the window's messages.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "camera/families.hpp"
#include "gui/animation/animation.hpp"
#include "gui/features/discovery/welcome_model.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"
#include "types/types.hpp"

namespace rudivedava::gui {
struct Message;  // the window's message, which the views send; only named here
}

namespace rudivedava::gui::welcome {

// The scroll area the content lies in.
inline constexpr std::string_view kScrollId = "welcome";

// The order of discovered choices by kind, stable within a kind: GigE Vision
// and USB3 Vision, stream addresses and files, hub cameras, simulated
// cameras, document scanners.
std::vector<types::CameraInfo> ordered_choices(std::vector<types::CameraInfo> cameras,
                                               const std::map<std::string, types::Capabilities>& capabilities);

// The entries listed: the session's cameras, then the discovered ones that
// are not in the session; at most 4 (3 when compact) unless all are asked for.
struct Listed {
  std::vector<types::CameraInfo> entries;
  std::size_t total = 0;
  std::vector<prefs::Recent> recent;
};
Listed listed(const Model& m, bool compact);

// Walks the recent targets in order, yielding at most `left` of them; a
// target is passed over when it is the id, serial number or address of a
// camera in the session, in the latest search, or remembered from an
// earlier one: that camera is offered as itself.
struct RecentIterator {
  std::span<const prefs::Recent> recent;
  std::span<const types::CameraInfo> session, search, remembered;
  std::size_t left = 0;
  std::size_t next = 0;
};
const prefs::Recent* welcome_recent_pop(RecentIterator& it);

// The content at `progress` of its full height, clipped below, while it is
// revealed (progress below 1, moving); otherwise the content as it is.
ui::Element<Message> reveal_height(ui::Element<Message> content, float full_height, float progress, bool moving);

// How much taller than its base layout the content is: 61.2 for each
// recent row and each entry after the first, 33.6 for the issue line, 31.6
// for "Show all {} cameras" and 30 for the "Recent" heading.
float height_estimate(const Listed& l, bool issue_line);

// The content's offset below its place at an entrance value (0 to 1): 24
// points at first, none once in, nor with reduced motion or in Efficient.
float entrance_slide(float entrance, const Motion& motion);

// "Choose a camera to see a live image.", the searching text or "No cameras
// found yet.".
std::string subtitle(const Model& m, bool compact);

// The view for the room it is given (compact below 600 points high); the
// families label the cameras.
ui::Element<Message> view(const Model& m, const camera::SourceFamilies& families, const Palette& palette, Size room);

}  // namespace rudivedava::gui::welcome
