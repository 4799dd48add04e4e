// The capture panel as the window draws it (offscreen Qt), against golden
// images in both palettes: ready, busy, just saved, an invalid timeout
// holding the capture back, the tags and dataset cards and scheduled jobs.
#include "gui/features/capture_panel/view/capture.hpp"
#include "gui/features/dataset_cards/dataset_cards_view.hpp"
#include "gui/features/destinations/destinations_view.hpp"
#include "gui/features/scheduled_jobs/scheduled_jobs_view.hpp"
#include "gui/lift/lift.hpp"
#include "gui/platform/qt/scenes.hpp"
#include "gui/toolkit/ui/map.hpp"

namespace rudivedava::gui {
namespace {

using namespace scenes;
using namespace std::chrono_literals;

// Stands in for the clock. Every instant in these models is t0 or an offset from it, so ages and
// the spinner come out the same whenever the tests run.
const Instant t0{std::chrono::seconds(100)};

// Turns a jobs section's message into the window's Message, as lift_cards does for the two cards;
// ui::map needs one such function for each feature's message type.
Message lift(features::scheduled_jobs::Msg m) { return msg::ScheduledJobs{std::move(m)}; }
Message lift_cards(features::dataset_cards::Msg m) { return msg::DatasetCards{std::move(m)}; }

// The baseline for the panel tests: each takes a fresh copy and changes only the fields its
// picture is about, so a change here shows in every panel image.
capture::PanelModel ready() {
  capture::PanelModel m;
  m.camera_selected = true;
  m.selected_camera = "sim:0";
  m.kind = camera_profile::CameraKind::area_scan;
  m.output = "/home/user/Pictures/Rudivedava/{date}/{camera}-{seq}.png";
  m.next_file = "~/Pictures/Rudivedava/2026-12-28/Pattern-camera-SIM0-0008.png";
  m.folder_preview = "Pictures/Rudivedava";
  m.now = t0;
  // Capture_test's spinner steps every 120 ms and wraps at 960 ms, so 360 ms in is frame 3 of 8. A
  // busy panel is therefore drawn mid-turn, not at the frame a stopped spinner would also show.
  m.spinner_origin = t0 - 360ms;
  return m;
}

void show(const std::string& name, capture::PanelModel model, float height = 560) {
  // The Save-to block on "This computer", as a window starts.
  model.save_to = [output = model.output, problem = model.output_problem](const Palette& p) {
    // One const picker in its default state serves every call, so no test can leave a choice in it
    // for the next.
    static const features::destinations::Picker picker;
    // Messages change type twice: ui::map lifts the block's input to the window's Message, then
    // embed fits that element into the panel, whose own message type differs.
    return embed<msg::CapturePanel>(ui::map(
        features::destinations::save_to_view(picker, {output, "Output path", problem, "/home/user/Pictures"}, p),
        [](destinations::Input in) { return Message(msg::CaptureDestinations{std::move(in)}); }));
  };
  // The panel holds the tags and dataset cards as the window gives them.
  model.tags_card = [cards = model.cards](const Palette& p) {
    // The builder holds its own copy of the cards, taken when show ran, so a test must fill
    // model.cards before calling show.
    return embed<msg::CapturePanel>(ui::map(features::dataset_cards::tags_card(cards, p), lift_cards));
  };
  model.dataset_card = [cards = model.cards](const Palette& p) {
    return embed<msg::CapturePanel>(ui::map(features::dataset_cards::dataset_card(cards, p), lift_cards));
  };
  Scene scene;
  scene.padding = 18;
  // The scene refers to show's own copy of the model, so it must not outlive this call.
  scene.build = [&model](const Palette& p) { return ui::map(capture::capture_panel(model, p), capture_panel_msg); };
  check(name, {284, height}, scene);
}

TEST(CapturePanelGoldens, Ready) { show("capture_ready", ready()); }

TEST(CapturePanelGoldens, AMissingTagWithItsFillInButton) {
  auto m = ready();
  // No test here fills the lot tag in model.cards, so the placeholder counts as missing and the
  // panel offers its "Fill in Lot" button.
  m.output = "/home/user/Pictures/Rudivedava/{tag:lot}/{camera}-{seq}.png";
  m.next_file = "~/Pictures/Rudivedava/lot/Pattern-camera-SIM0-0008.png";
  show("capture_tag_missing", m);
}

TEST(CapturePanelGoldens, Busy) {
  auto m = ready();
  // The id must be the selected camera's: a capture pending for another camera would leave the
  // button idle.
  m.pending_captures = {std::string("sim:0")};
  show("capture_busy", m);
}

TEST(CapturePanelGoldens, SavedWithItsSummaryAndTheShellCard) {
  auto m = ready();
  // Saved 400 ms ago by the selected camera, inside the 1.6 s during which the button reads as
  // saved; an older time or another camera would draw the plain capture button.
  m.last_save = capture::LastSave{.path = "/home/user/Rudivedava/2026-12-28/Pattern-camera-SIM0-20261228-141247-0007.png",
                                  .camera = "sim:0",
                                  .saved_at = t0 - 400ms,
                                  .files = 1,
                                  .frame_size = std::pair{640u, 480u}};
  // The session's count takes precedence over the save's own files, so the summary says 7 saved,
  // not 1.
  m.saved_counts["sim:0"] = 7;
  // A picture like the camera's test pattern: diagonal bands.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(128 * 96 * 4);
  for (std::size_t y = 0; y < 96; ++y)
    for (std::size_t x = 0; x < 128; ++x) {
      // Rows are packed without padding, four bytes a pixel: the last one, x 127 and y 95, starts
      // at byte 49,148 of 49,152.
      auto* px = pixels->data() + (y * 128 + x) * 4;
      // Wraps past 255 on purpose of the cast: x + y = 127 gives 254 and 128 gives 0, which draws
      // the diagonal edge. The other two channels stay in range.
      px[0] = static_cast<std::uint8_t>((x + y) * 2);
      px[1] = static_cast<std::uint8_t>(x * 2);
      px[2] = static_cast<std::uint8_t>(255 - y * 2);
      px[3] = 255;
    }
  m.last_save->thumbnail = Image{128, 96, pixels};
  m.shell_open = true;
  m.can_reveal = true;
  show("capture_saved", m, 600);
}

TEST(CapturePanelGoldens, AScheduleOfTenFramesBackToBack) {
  auto m = ready();
  // A schedule alone does not open the options card; without this its fields would stay hidden.
  m.options_open = true;
  m.schedule_on = true;
  m.count = 10;
  m.interval_s = 0;
  m.delay_s = 30;
  features::scheduled_jobs::JobsModel jobs;
  // The section reads its own model, so these flags have to be set again to agree with the
  // panel's.
  jobs.schedule_on = jobs.camera_selected = true;
  m.jobs_section = [jobs](const Palette& p) {
    return embed<msg::CapturePanel>(ui::map(features::scheduled_jobs::jobs_section(jobs, p), lift));
  };
  show("capture_scheduled", m, 760);
}

TEST(CapturePanelGoldens, AnInvalidTimeoutKeepsItsCardOpen) {
  auto m = ready();
  // options_open stays unset: the refused text alone must hold the card open, and it also disables
  // the capture button.
  m.typed[Num::timeout] = "abc";
  show("capture_invalid_timeout", m, 620);
}

// For pieces drawn without the panel: the builder already yields the window's Message, so nothing
// is embedded.
void show_piece(const std::string& name, Size size, std::function<Element(const Palette&)> build) {
  Scene scene;
  scene.padding = 18;
  scene.build = std::move(build);
  check(name, size, scene);
}

TEST(CapturePanelGoldens, TagsAndTheSessionDataset) {
  capture::CardsModel m;
  m.tags[0] = "good";
  m.tags[1] = "L1";
  // Slot 4 is the lot; slots not set here stay empty.
  m.tags[4] = "2026-10-17-A";
  m.tags_open = m.dataset_open = true;
  m.dataset = capture::SessionDataset{.path = "/home/user/Rudivedava/line1.duckdb",
                                      .captures = 12'345,
                                      .recordings = 38,
                                      .last_saved = "/home/user/Rudivedava/2026-12-28/Pattern-0007.png",
                                      .uncatalogued = 2};
  m.can_reveal = true;
  show_piece("capture_tags_dataset", {284, 700}, [&m](const Palette& p) {
    auto col = pieces::column(20);
    col->push(ui::map(features::dataset_cards::tags_card(m, p), lift_cards));
    col->push(ui::map(features::dataset_cards::dataset_card(m, p), lift_cards));
    return col;
  });
}

TEST(CapturePanelGoldens, NoDatasetWithAFailedAction) {
  capture::CardsModel m;
  m.dataset_open = true;
  m.action_error = "dataset files use the .duckdb extension";
  show_piece("capture_dataset_none", {284, 300},
             [&m](const Palette& p) { return ui::map(features::dataset_cards::dataset_card(m, p), lift_cards); });
}

TEST(CapturePanelGoldens, ScheduledJobs) {
  using scheduling::CaptureJob;
  features::scheduled_jobs::JobsModel m;
  m.camera_selected = true;
  // Jobs are timed by the wall clock in milliseconds, not by t0. The running job's next_at_ms is
  // 1,500 more than this, so its next frame is 1.5 s away.
  m.wall_now = std::chrono::system_clock::time_point{std::chrono::milliseconds(1'800'000'000'000)};
  m.jobs = {CaptureJob{.id = 12,
                       .status = scheduling::JobStatus::running,
                       .output = "/home/user/Rudivedava/{date}/{camera}-{seq}.png",
                       .count = 10,
                       .captured = 5,
                       .skipped = 2,
                       .retries = 1,
                       .next_at_ms = 1'800'000'001'500u},
            CaptureJob{.id = 11,
                       .status = scheduling::JobStatus::complete,
                       .output = "/home/user/Rudivedava/run/{seq}.png",
                       .count = 3,
                       .captured = 3},
            CaptureJob{.id = 10,
                       .status = scheduling::JobStatus::failed,
                       .count = 4,
                       .captured = 1,
                       .error = "Storage is full: the disk budget of 10 GiB is used."}};
  show_piece("capture_jobs", {284, 460}, [&m](const Palette& p) { return ui::map(features::scheduled_jobs::jobs_section(m, p), lift); });
}

}  // namespace
}  // namespace rudivedava::gui
