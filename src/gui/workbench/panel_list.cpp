// The list of panels beside the stage: its tabs and the open panel's view
// (capture_view.cpp builds the capture panel's model).
#include <charconv>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "destination/resolve.hpp"
#include "gui/toolkit/button/button.hpp"
#include "gui/features/capture_panel/capture_panel.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/storage_limits/storage_limits.hpp"
#include "gui/features/video_panel/video_panel.hpp"
#include "gui/format/format.hpp"
#include "gui/keys/keys.hpp"
#include "gui/lift/lift.hpp"
#include "gui/toolkit/elements/kit.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "gui/values/number.hpp"
#include "gui/values/values.hpp"
#include "gui/workbench/workbench.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "media_forward/config.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui {

namespace {

// The number is the tab's place in the title strip: 0 for capture, 1 for video. The link in the
// scanner's view and both segments go through here, so they must agree on it.
Message select_tab(std::uint8_t tab) { return layout_msg(features::layout::SelectPanel{tab}); }

}  // namespace

// Builds the panel in two steps: first the content, chosen by the open tab and the selected
// camera, then the fixed frame of title strip and scrolling area around it. Returns null when the
// sidebar is not visible, so a caller must expect no element.
ui::Element<Message> Workbench::panel_list(const Palette& palette) const {
  const auto a = layout_animations(*this);
  // Visibility is judged by this moment's animated values, before any of the content's models are
  // built.
  if (!stage::panel_visible(a.sidebar, a.sidebar_opening)) return nullptr;
  const bool video_tab = prefs.tab == prefs::Tab::forward;
  ui::Element<Message> content;
  // May be null. The capture tab is built without looking at it, and the video tab takes the
  // absence as an empty camera kind.
  const auto* camera = selected_camera();
  if (!video_tab) {
    content = lifted<msg::CapturePanel>(capture::capture_panel(capture_model(), palette));
  } else if (camera && capabilities(*this, camera->info).document_scanner) {
    // A document scanner gets a short note and a link to the capture tab in place of the video
    // controls.
    auto col = pieces::column(12);
    col->push(pieces::text("Document scanner", 11, palette.text_secondary, platform::FontWeight::semibold));
    col->push(pieces::paragraph("Use Capture to scan and save pages.", 13, palette.text_secondary));
    // The inspector's compact link: 12 px medium, 3 above and below, 8 at the sides.
    auto open = button::labelled<Message>("Open Capture", platform::Font{platform::FontFamily::sans, 12,
                                                                        platform::FontWeight::medium});
    open->style = style::link_button;
    open->padding = Padding(3, 8);
    open->on_press = select_tab(0);
    col->push(std::move(open));
    content = std::move(col);
  } else {
    // The order matters from here: the running output and the panel's model both come from this
    // one context, and the model must be complete before its conditions and its file destination
    // are read.
    const auto video = video_context();
    const auto running = features::video_panel::running_output(*video_panel, video);
    auto panel = features::video_panel::model(*video_panel, video, prefs);
    // The output problem is worked out now and kept by value, so the callback does not refer back
    // to the panel that holds it. The destination picker, the preference and the capture folder
    // are read through the workbench each time it is called, so the workbench must outlive the
    // panel's model.
    panel.save_to = [this, problem = features::video_panel::conditions(panel).output_problem](const Palette& p) {
      return embed<msg::VideoPanel>(lifted<msg::RecordingDestinations>(features::destinations::save_to_view(
          pickers->recording, {prefs.forward_output, "File", problem, storage::capture_root()}, p)));
    };
    // The storage limits belong only to output that goes to a file; otherwise the element is null
    // and the video tab is given none.
    auto storage = features::video_panel::goes_to_file(panel, running)
                       ? embed<msg::VideoPanel>(lifted<msg::StorageLimits>(features::storage_limits::panel_view(
                             features::storage_limits::model(*storage_limits, limits_context(*this)), palette)))
                       : nullptr;
    content = lifted<msg::VideoPanel>(features::video_panel::video_tab(
        camera ? std::optional(camera->info.profile.kind) : std::nullopt, panel, running, std::move(storage), palette));
  }
  // Whichever content was chosen is scrolled under the same id.
  auto scroll = kit::padded_scroll(std::move(content), ui::named_id("sidebar"));
  // The title strip: 40 high, the bar 18 from the left and 20 from the right.
  auto bar = ui::row<Message>();
  bar->width = ui::Length::fill();
  bar->cross = ui::Align::center;
  bar->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(18), ui::Length::fixed(0)));
  // The order of the segments gives the index of the selected one, 1 for video and 0 for capture,
  // and must match the numbers their messages carry.
  bar->push(pieces::segmented(
      "Inspector panels",
      {{"Capture", keys::hint(keys::Action::capture_panel, "Capture panel", keys::linux_platform), select_tab(0),
        ui::named_id("inspector-tab-0")},
       {"Video", keys::hint(keys::Action::video_panel, "Video recording and forwarding", keys::linux_platform),
        select_tab(1), ui::named_id("inspector-tab-1")}},
      video_tab ? 1 : 0, true, palette));
  bar->push(std::make_unique<ui::Space<Message>>(ui::Length::fixed(20), ui::Length::fixed(0)));
  // One length for each child, in the order they were pushed. With the column 284 wide, the two
  // gaps leave the segments at most 246.
  bar->main_lengths = {ui::Length::fixed(18), ui::Length::fill(), ui::Length::fixed(20)};
  auto strip = std::make_unique<ui::Container<Message>>(std::move(bar));
  strip->width = ui::Length::fill();
  strip->height = ui::Length::fixed(40);
  strip->align_y = ui::Align::center;
  auto col = ui::column<Message>();
  col->width = ui::Length::fixed(284);
  col->height = ui::Length::fill();
  col->push(std::move(strip));
  col->push(std::move(scroll));
  // The strip keeps its own height of 40 and the scrolling area takes what remains, so long
  // content scrolls beneath the tabs without moving them.
  col->main_lengths = {ui::Length::shrink(), ui::Length::fill()};
  // The outer container paints the surface colour behind both the strip and the content, over the
  // full height even when the content is short.
  auto column = std::make_unique<ui::Container<Message>>(std::move(col));
  column->background = palette.surface;
  column->height = ui::Length::fill();
  return column;
}

}  // namespace rudivedava::gui
