// The Resources sheet's texts and inputs: the limit choices and their
// labels, the frame delivery block, the CPU, Memory and Disk summaries, the
// sections and saves it asks for, and its screenshot scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "gui/controls/controls.hpp"
#include "gui/features/resources/resources_view.hpp"
#include "gui/message/message.hpp"
#include "gui/pick_list/pick_list.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "../laid.hpp"
#include "../insets.hpp"

namespace rudivedava::gui::features::resources {
namespace {

using namespace std::chrono_literals;

// Checks what the Resources sheet says and which input it accepts, from single text functions up
// to the whole view. The summary tests take a State from sampled(), alter a few figures and
// compare the finished strings, levels and bars. The input tests send messages through update with
// no worker threads, so the state alone shows what was accepted. The last tests build the view
// from a SheetModel and look at its controls, notices and padding. Times are set by hand around
// t0, because a sample that is too old would turn the summaries and status into "Checking" texts.
constexpr std::uint64_t KiB = 1024, MiB = std::uint64_t{1} << 20, GiB = std::uint64_t{1} << 30;
const Instant t0{std::chrono::seconds(1000)};

// Keeps the order of the options, so comparing the result also checks where an extra choice is
// placed.
std::vector<std::string> labels(const LimitChoices& c) {
  std::vector<std::string> out;
  for (const auto& o : c.options) out.push_back(o.label);
  return out;
}

TEST(LimitChoices, PresetsThenTheSavedValueWhenItIsNoneOfThem) {
  const std::vector<std::string> threads{"Automatic", "1 thread", "2 threads", "4 threads", "8 threads"};
  const std::vector<std::string> bytes{"Automatic", "512 MiB", "1.0 GiB", "2.0 GiB", "4.0 GiB"};
  // Takes the list by value, so the preset lists stay unchanged for the rows that follow.
  auto with = [](std::vector<std::string> v, std::string extra) {
    v.push_back(std::move(extra));
    return v;
  };
  struct Case {
    bool bytes;
    // In these rows a `kind` of 0 selects Automatic, and 1 selects the limit given in `value`, a
    // thread count or a number of bytes.
    std::uint64_t kind, value;
    std::vector<std::string> labels;
    std::string current;
  } cases[] = {
      {false, 0, 0, threads, "Automatic"},
      {false, 1, 2, threads, "2 threads"},
      {false, 1, 3, with(threads, "3 threads"), "3 threads"},
      {true, 0, 0, bytes, "Automatic"},
      {true, 1, 1 * GiB, bytes, "1.0 GiB"},
      {true, 1, 768 * MiB, with(bytes, "768 MiB"), "768 MiB"},
      {true, 1, 1536 * MiB, with(bytes, "1.5 GiB"), "1.5 GiB"},
  };
  for (const Case& c : cases) {
    const LimitChoices got = limit_choices(c.bytes, c.kind, c.value);
    EXPECT_EQ(labels(got), c.labels) << c.current;
    EXPECT_EQ(got.current.label, c.current);
    // The current choice has to be one of the options as a whole value, not just by its label, or
    // the picker would hold a choice its own list lacks.
    EXPECT_NE(std::find(got.options.begin(), got.options.end(), got.current), got.options.end()) << c.current;
  }
  EXPECT_EQ(bytes_text(512 * KiB), "512 KiB");
  // One byte short of 1 MiB is 1023.999 KiB. The unit is chosen before rounding, so this reads
  // 1024 KiB and not 1.0 MiB.
  EXPECT_EQ(bytes_text(1 * MiB - 1), "1024 KiB") << "below 1 MiB, rounded";
  EXPECT_EQ(bytes_text(2560 * MiB), "2.5 GiB");
}

// A state with a sample whose saved limits are `saved`.
State sampled(std::variant<limits::Policy, std::string> saved = limits::Policy{}) {
  State s;
  Sample sample;
  // A Policy stands for limits that were read, a string for the reason they could not be. Both
  // kinds go through this helper, so the other figures are the same in either case.
  sample.saved = std::move(saved);
  sample.host.memory_total = 16 * GiB;
  sample.host.memory_available = 9 * GiB;
  sample.host.cpu_percent = 24.0f;
  sample.host.cpu_cores = 8;
  sample.buffers = BufferUsage{384 * MiB, 2};
  sample.threads_per_camera = 7;
  sample.buffer_budget = 2 * GiB;
  s.sample = sample;
  // Current for the tests that ask at t0. A test that asks much later would need to move this
  // along.
  s.sampled_at = t0;
  return s;
}

TEST(FrameDelivery, KeepsTheThreeKindsOfLossApart) {
  const std::string protection = "Automatic protection for device pressure limits preview drawing to at most 15 fps.";
  struct Case {
    const char* what;
    // The entries are summed before they are shown: 1000 and 234 skips in two entries read as
    // 1,234.
    std::vector<LossSample> losses;
    bool streaming, baseline, waiting;
    std::optional<std::uint32_t> threads;  // the saved thread limit
    std::optional<std::string> protection;
    // Empty unless camera loss, encoder loss or a waiting encoder is to be reported. Skipped
    // previews alone, however many, get a line but no title.
    std::optional<std::string> title;
    // Compared in full and in order, flags included. The line on late frames carries false under
    // Automatic threads and true under a limit of 2, where advice on that limit follows it.
    std::vector<DeliveryLine> lines;
  } cases[] = {
      {"idle", {}, false, false, false, {}, {}, {}, {{"Frame delivery idle"}}},
      {"streaming, read once", {}, true, false, false, {}, {}, {}, {{"Checking frame delivery…"}}},
      {"streaming, read twice", {}, true, true, false, {}, {}, {}, {{"No recent frame loss"}}},
      {"1,234 preview skips",
       {{t0, 0, 1000, 0, 0}, {t0, 0, 234, 0, 0}},
       true,
       false,
       false,
       {},
       {},
       {},
       {{"No recent loss reported · 1,234 preview frames skipped in 10 seconds."}}},
      {"skips while throttled",
       {{t0, 0, 4, 0, 0}},
       false,
       false,
       false,
       {},
       protection,
       {},
       {{"No recent loss reported · 4 preview frames skipped in 10 seconds. " + protection}}},
      {"late without dropped, Automatic threads",
       {{t0, 0, 0, 0, 3}},
       true,
       true,
       false,
       {},
       {},
       "Recording or stream frames dropped",
       {{"Last 10 seconds: 0 camera frames lost · 0 preview frames skipped."},
        {"Recording/stream: 0 frames dropped, including 3 late at the encoder.", false}}},
      {"late under a thread limit",
       {{t0, 0, 0, 5, 2}},
       true,
       true,
       false,
       2u,
       {},
       "Recording or stream frames dropped",
       {{"Last 10 seconds: 0 camera frames lost · 0 preview frames skipped."},
        {"Recording/stream: 5 frames dropped, including 2 late at the encoder.", true},
        {"The 2-thread image-work limit may reduce encoding headroom. Increase it or use a lighter recording setting "
         "if frames keep arriving late."}}},
      {"camera loss with skips",
       {{t0, 1234, 24, 0, 0}},
       true,
       true,
       false,
       {},
       {},
       "Camera frames lost",
       {{"Last 10 seconds: 1,234 camera frames lost · 24 preview frames skipped."},
        {"Recording/stream: 0 frames dropped, including 0 late at the encoder."},
        {"A newer frame replaced a preview frame. Preview skips are separate from camera and encoder loss."}}},
      {"encoder waiting, throttled",
       {},
       true,
       true,
       true,
       {},
       protection,
       "Encoder is waiting for frames",
       {{"Last 10 seconds: 0 camera frames lost · 0 preview frames skipped."},
        {"Recording/stream: 0 frames dropped, including 0 late at the encoder."},
        {"The encoder has not received a new camera frame recently.", true},
        {protection + " Preview skips are separate from camera and encoder loss."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets just the thread limit and leaves the buffer budget on Automatic, since the advice on
    // late frames depends on the threads alone.
    State s = sampled(limits::Policy{c.threads, std::nullopt});
    s.losses.assign(c.losses.begin(), c.losses.end());
    s.cameras_streaming = c.streaming;
    s.loss_baseline = c.baseline;
    s.encoder_waiting = c.waiting;
    const Delivery d = frame_delivery(s, c.protection);
    EXPECT_EQ(d.title, c.title);
    EXPECT_EQ(d.lines, c.lines);
    // The two functions have to agree: delivery_first is true exactly when frame_delivery gives a
    // title.
    EXPECT_EQ(delivery_first(s), c.title.has_value());
  }
  // Saved limits that failed to load name no thread limit.
  State failed = sampled(std::string("damaged"));
  // One dropped and one late frame would bring a third line under a known thread limit. With the
  // limits unreadable there is no number to name, so two lines remain.
  failed.losses.push_back({t0, 0, 0, 1, 1});
  EXPECT_EQ(frame_delivery(failed, std::nullopt).lines.size(), 2u);
}

TEST(SheetSummaries, CpuAndMemoryFromTheSample) {
  // Before the first sample.
  State none;
  EXPECT_EQ(cpu_summary(none, t0).text, "Checking CPU use…");
  EXPECT_EQ(memory_summary(none, t0).text, "Checking memory…");
  EXPECT_TRUE(memory_summary(none, t0).lines.empty());

  State s = sampled();
  auto cpu = cpu_summary(s, t0);
  EXPECT_EQ(cpu.text, "24% device load · 76% idle");
  // The bar is a share from 0 to 1, not a percentage. The fallback of -1 makes a missing bar fail
  // the comparison instead of reading an empty optional.
  EXPECT_FLOAT_EQ(cpu.bar.value_or(-1), 0.24f);
  EXPECT_EQ(cpu.level, Level::Ok);
  EXPECT_EQ(cpu.lines,
            (std::vector<std::string>{"Automatic: up to 7 image/codec threads per camera (8 CPU cores available)."}));
  EXPECT_EQ(collapsed_cpu_line(s, t0), "Automatic · up to 7 image/codec threads per camera");
  // 2048 - 384 = 1664 MiB, or 1.625 GiB, which is shown as 1.6. The 9 GiB available on the device
  // do not narrow it.
  EXPECT_EQ(memory_summary(s, t0).text, "384 MiB buffers / 2.0 GiB · 1.6 GiB headroom");

  // A thread limit of 8 on a 4-core machine.
  s = sampled(limits::Policy{8, std::nullopt});
  s.sample->host.cpu_cores = 4;
  // The effective count is set by hand to what four cores allow. The text shows this figure, and
  // the saved limit of 8 only explains why a second line is needed.
  s.sample->threads_per_camera = 4;
  EXPECT_EQ(cpu_summary(s, t0).lines,
            (std::vector<std::string>{"Your limit: up to 4 image/codec threads per camera (4 CPU cores available).",
                                      "Available CPU cores constrain the effective thread limit."}));
  // The machine still has fewer cores than the limit asks for, yet under pressure the last line
  // names the safeguards as the cause.
  s.sample->host.pressure = limits::Pressure::busy;
  EXPECT_EQ(cpu_summary(s, t0).lines.back(), "Resource safeguards temporarily reduce the effective thread limit.");

  // Over the budget: 2.5 GiB against 2 GiB, a full bar.
  s = sampled(limits::Policy{std::nullopt, 2 * GiB});
  s.sample->buffers = BufferUsage{2560 * MiB, 1};
  auto memory = memory_summary(s, t0);
  EXPECT_EQ(memory.text, "2.5 GiB buffers / 2.0 GiB · 512 MiB over the limit");
  // 2.5 of 2 GiB would be 1.25; the bar stops at full and the text carries the excess.
  EXPECT_EQ(memory.bar, 1.0f);
  EXPECT_EQ(memory.level, Level::Critical);
  EXPECT_EQ(memory.lines,
            (std::vector<std::string>{"Camera buffers · 9.0 GiB available on this computer out of 16.0 GiB.",
                                      "Your limit across 1 active buffer allocation."}));

  // Saved limits unreadable, available memory and the CPU figure unknown.
  s = sampled(std::string("damaged"));
  s.sample->host.memory_available.reset();
  // An infinite figure is treated like a missing one: no bar and no percentage.
  s.sample->host.cpu_percent = std::numeric_limits<float>::infinity();
  cpu = cpu_summary(s, t0);
  EXPECT_EQ(cpu.text, "CPU usage unavailable");
  EXPECT_FALSE(cpu.bar);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // wording changes from "Your limit" to "Enforced limit" because the saved policy is unknown
  // while the sample still has a thread count.
  EXPECT_EQ(cpu.lines.front().rfind("Enforced limit: ", 0), 0u);
  EXPECT_EQ(collapsed_cpu_line(s, t0)->rfind("Enforced · ", 0), 0u);
  memory = memory_summary(s, t0);
  // The budget still leaves 1.6 GiB, but without the device's figure the text must not present
  // that as headroom, and the level becomes undetermined.
  EXPECT_EQ(memory.text, "384 MiB buffers / 2.0 GiB · 1.6 GiB budget room; device headroom unknown");
  EXPECT_EQ(memory.level, Level::Undetermined);
  EXPECT_EQ(memory.lines,
            (std::vector<std::string>{"System memory headroom unavailable.",
                                      "Device memory headroom is unavailable; budget room alone does not guarantee a "
                                      "new buffer.",
                                      "Enforced buffer budget across 2 active buffer allocations."}));
  // A string in place of the usage means it could not be read. The lines about the budget and its
  // allocations then drop out as well.
  s.sample->buffers = std::string("Usage is temporarily unavailable.");
  memory = memory_summary(s, t0);
  EXPECT_EQ(memory.text, "Camera-buffer usage unavailable");
  EXPECT_EQ(memory.lines, (std::vector<std::string>{"System memory headroom unavailable."}));
}

TEST(SheetSummaries, DiskFromTheStoragePanel) {
  namespace sl = storage_limits;
  const std::optional<sl::Usage> none;
  sl::PolicyState checking = sl::Checking{}, unavailable = sl::Unavailable{"The storage policy cannot be read."};
  EXPECT_EQ(disk_summary({checking, none, {}}).text, "Checking capture storage…");
  EXPECT_EQ(disk_summary({unavailable, none, {}}).text, "Capture storage unavailable");
  // No level at all, which differs from level 0: the status line reads the one as unknown and the
  // other as fine.
  EXPECT_EQ(storage_level({unavailable, none, {}}), std::nullopt);

  sl::PolicyState known = sl::Known{sl::Policy{.max_bytes = 10 * GiB, .max_files = 10'000}};
  std::optional<sl::Usage> usage = sl::Usage{.used_bytes = 2 * GiB, .used_files = 1280, .free = 24 * GiB};
  // The stricter of policy and panel counts for each limit. Files: the policy's 10,000 is below
  // the panel's 20,000, and 10,000 - 1,280 leaves 8,720. Bytes: both say 10 GiB, and 2 GiB used
  // leaves 8, less than the 24 GiB free on the disk.
  auto disk = disk_summary({known, usage, {.gib = 10, .files = 20'000}});
  EXPECT_EQ(disk.text, "2.0 GiB of 10.0 GiB · 8.0 GiB headroom");
  EXPECT_EQ(disk.lines, (std::vector<std::string>{"8.0 GiB byte/disk headroom · 8,720 file slots remaining."}));
  EXPECT_EQ(disk.level, Level::Ok);
  EXPECT_EQ(storage_level({known, usage, {.gib = 10, .files = 20'000}}), 0);

  // The panel's own limits are stricter; the disk is nearly full.
  usage->free = 1 * GiB;
  // The panel's 1,280 files are all in use, so the file limit leads the text. By bytes 2 GiB would
  // be left, but the disk has 1 GiB free and just 512 MiB of that is offered as headroom.
  disk = disk_summary({known, usage, {.gib = 4, .files = 1280}});
  EXPECT_EQ(disk.text, "File limit reached · 2.0 GiB of 4.0 GiB");
  EXPECT_EQ(disk.lines, (std::vector<std::string>{"512 MiB byte/disk headroom · 0 file slots remaining."}));
  EXPECT_EQ(disk.level, Level::Critical);
  EXPECT_EQ(storage_level({known, usage, {.gib = 4, .files = 1280}}), 3) << "the status line says full, not nearly";
  usage->free.reset();
  // The file limit is raised to 2,000 here, or the text about the reached limit would come first
  // and hide the one about the disk.
  EXPECT_EQ(disk_summary({known, usage, {.gib = 4, .files = 2000}}).text,
            "2.0 GiB of 4.0 GiB · disk headroom unverified");
}

TEST(SheetInput, SectionsOneAtATimeAndSavesOneAtATime) {
  Monitor monitor;
  State s;
  // Has no threads, so nothing here can start a real save; `applying` is set by hand where a
  // running one is needed.
  const Context context{.monitor = monitor, .now = t0};
  const auto toggle = [&](std::uint8_t i) { update(s, ToggleSection{i}, context); };
  toggle(1);
  EXPECT_EQ(s.expanded, 1);
  toggle(1);
  // kNoSection is the value for "none expanded". A test for 0 would be wrong, as 0 is the CPU
  // section.
  EXPECT_EQ(s.expanded, kNoSection) << "pressed again it collapses";
  toggle(1);
  toggle(2);
  EXPECT_EQ(s.expanded, 2) << "Disk expands, Memory collapses";

  update(s, Open{true}, context);
  EXPECT_TRUE(s.open);
  update(s, SheetFlag{true}, context);
  EXPECT_TRUE(s.sheet_flag);
  update(s, Open{false}, context);
  EXPECT_FALSE(s.open);
  EXPECT_EQ(s.expanded, 2) << "the expanded section is remembered";
  update(s, Open{true}, context);
  // The flag is cleared on opening and not on closing, so a value left over from the last time
  // cannot show in a newly opened sheet.
  EXPECT_FALSE(s.sheet_flag) << "reset as the sheet opens";

  s.applying = true;
  EXPECT_TRUE(update(s, Apply{ResetAll{}}, context).task.empty()) << "ignored while a save runs";
  // A refused change must leave the generation alone; raising it would make a sample already under
  // way count as outdated.
  EXPECT_EQ(s.generation, 0u);
  toggle(0);
  EXPECT_EQ(s.expanded, 0) << "Adjust still works while saving";
}

TEST(SheetScenes, SevenNamesExactly) {
  // Each name misses in one way: an unknown ending, a capital letter, a trailing space, a trailing
  // newline and nothing at all. None may be trimmed or matched loosely.
  for (const char* name : {"resources-gpu", "Resources", "resources ", "resources-busy\n", ""}) {
    State s;
    EXPECT_FALSE(stage_scene(s, t0, name, false)) << name;
    EXPECT_FALSE(s.open);
  }
  State checked;
  // With true as the last argument the call only tells whether the name is known.
  EXPECT_TRUE(stage_scene(checked, t0, "resources-busy", true));
  EXPECT_FALSE(checked.open || checked.sample || checked.frozen) << "a check changes nothing";

  const auto staged = [](std::string_view name) {
    State s;
    // Put in before staging, so the tests can see that a scene adds to the losses already there. A
    // single skipped preview does not change the status, so the calm scenes still read as within
    // limits.
    s.losses.push_back({t0 - 1s, 0, 1, 0, 0});
    EXPECT_TRUE(stage_scene(s, t0, name, false)) << name;
    EXPECT_TRUE(s.open && s.frozen && s.loss_baseline && s.cameras_streaming) << name;
    return s;
  };
  struct Case {
    const char* name;
    std::uint8_t expanded;
    Status status;
  } cases[] = {
      {"resources", kNoSection, {Level::Ok, "Within resource limits"}},
      {"resources-cpu", 0, {Level::Ok, "Within resource limits"}},
      {"resources-memory", 1, {Level::Ok, "Within resource limits"}},
      {"resources-disk", 2, {Level::Ok, "Within resource limits"}},
      {"resources-loss", kNoSection, {Level::Warning, "Camera frames lost"}},
      {"resources-busy", kNoSection, {Level::Critical, "Available memory is low"}},
      {"resources-unavailable", kNoSection, {Level::Undetermined, "Some usage is unavailable"}},
  };
  for (const Case& c : cases) {
    const State s = staged(c.name);
    EXPECT_EQ(s.expanded, c.expanded) << c.name;
    // A scene without known storage gives an empty level, which the status line reports as
    // unavailable usage.
    const StorageLevel storage = scene_storage(c.name) == SceneStorage::known ? StorageLevel(0) : std::nullopt;
    // Asked an hour later on purpose: a sample that was not frozen would have gone stale after
    // five seconds.
    EXPECT_EQ(status_text(s, t0 + 1h, storage), c.status) << c.name << ": fixed figures stay current";
  }
  const State loss = staged("resources-loss");
  // One entry comes from `staged` and one from the scene. The check has to stop the test here,
  // since the next line reads the last entry.
  ASSERT_EQ(loss.losses.size(), 2u) << "appended behind what was there";
  EXPECT_EQ(loss.losses.back().camera_lost, 3u);
  const State unavailable = staged("resources-unavailable");
  // The scene still has a sample, with a usable thread count; what is unavailable is marked in its
  // separate fields.
  EXPECT_EQ(unavailable.sample->threads_per_camera, 2u);
  EXPECT_EQ(unavailable.sample->buffers,
            (std::variant<BufferUsage, std::string>(std::string("Usage is temporarily unavailable."))));
  EXPECT_FALSE(unavailable.sample->host.cpu_percent);
  EXPECT_EQ(scene_storage("resources-unavailable"), SceneStorage::unavailable);
}

// Wraps the sheet's own message in the window's message type, which is why the controls below are
// expected to send names beginning with "Resources.".
Message to_root(Msg m) { return msg::Resources{std::move(m)}; }

TEST(SheetControls, EachControlIsEnabledWhereItActsAndSendsItsMessage) {
  using gui::testing::Control;
  using platform::Role;
  const storage_limits::PolicyState policy = storage_limits::Checking{};
  const std::optional<storage_limits::Usage> usage;
  // Lists the controls the sheet must offer. A running save disables just the reset button, which
  // then has an empty message name; closing the sheet and opening a section stay possible. The
  // expanded section changes the label of its own button from "Adjust" to "Close".
  const auto table = [](bool applying, std::uint8_t expanded) {
    std::vector<Control> rows = {
        {"Close Resources", Role::button, true, "Resources.Open"},
        {expanded == 0 ? "Close CPU limits" : "Adjust CPU limits", Role::button, true, "Resources.ToggleSection"},
        {expanded == 1 ? "Close Memory limits" : "Adjust Memory limits", Role::button, true, "Resources.ToggleSection"},
        {expanded == 2 ? "Close Disk limits" : "Adjust Disk limits", Role::button, true, "Resources.ToggleSection"},
        {"Automatic work limits", Role::button, !applying, applying ? "" : "Resources.Apply"},
    };
    return rows;
  };
  // Two states are enough to see both sides of each rule: nothing running with all sections
  // closed, and a save running with Memory open.
  for (const auto& [applying, expanded] : {std::pair{false, kNoSection}, {true, std::uint8_t{1}}}) {
    SCOPED_TRACE(applying ? "a save under way, Memory open" : "at rest");
    State s = sampled();
    s.open = true;
    s.applying = applying;
    s.expanded = expanded;
    const SheetModel m{s, t0, {policy, usage, {}}, {Level::Ok, "Within limits"}, std::nullopt, 1280, 900};
    // The view is built inside the lambda from the palette it is given, and it reads `m` by
    // reference, so the model has to outlive the reader.
    gui::testing::ControlReader reader([&](const Palette& p) { return ui::map(sheet_view(m, Editors{}, p), to_root); },
                                       {1280, 900});
    gui::testing::expect_controls(reader, table(applying, expanded));
  }
}

// Both limit pickers keep 6 above and below their choice and 8 at the sides.
TEST(LimitPickers, KeepTheirRoomAroundTheChoice) {
  // Has no sample, so the pickers must also be there before the first one arrives.
  const State state;
  const Palette& p = Palette::from(style::theme_for(true, false, false));
  for (const std::uint8_t section : {std::uint8_t{0}, std::uint8_t{1}}) {
    const auto rows = limit_rows(state, section, p);
    // The condition accepts anything, so the widget's type alone decides. Changing the picker's
    // choice or message type would make this search find nothing.
    const auto* picker =
        fixtures::find_widget<pick_list::Dropdown<LimitChoice, Msg>>(*rows, [](const auto&) { return true; });
    ASSERT_TRUE(picker) << int(section);
    EXPECT_EQ(picker->padding, text_input::Padding(6, 8));
  }
}

// The sheet's failures read as its warning lines, and its buttons keep the
// room the sheet gives them, in both palettes.
TEST(SheetLooks, WarningLinesAndButtonsAsTheSheetDrawsThem) {
  // Two separate failures are set up at once, unreadable saved limits and a failed save, because
  // the sheet has to show both and not let one replace the other.
  State s = sampled(std::string("resources.json is not valid JSON"));
  s.open = true;
  s.error = "Could not save resource limits: the disk is full";
  const SheetModel m{s,           t0, {storage_limits::Checking{}, std::nullopt, {}}, {Level::Ok, "Within limits"},
                     std::nullopt, 1280, 900};
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const Theme& theme = style::theme_for(true, dark, false);
    const Palette& p = Palette::from(theme);
    const auto sheet = sheet_view(m, Editors{}, p);
    const fixtures::Laid laid(*sheet, {1280, 900}, theme);
    fixtures::expect_danger_notice(laid, "Could not save resource limits: the disk is full", p);
    // The save error is shown word for word, while the reason stored in the sample gets the words
    // "Saved limits unavailable: " in front.
    fixtures::expect_danger_notice(laid, "Saved limits unavailable: resources.json is not valid JSON", p);
    for (const char* adjust : {"Adjust CPU limits", "Adjust Memory limits", "Adjust Disk limits"})
      fixtures::expect_button_room(*sheet, adjust, fixtures::inset(3, 5));
    // The reset button has twice the room of the "Adjust" buttons, 6 and 10 against 3 and 5, so
    // the two kinds cannot share one padding.
    fixtures::expect_button_room(*sheet, "Automatic work limits", fixtures::inset(6, 10));
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::resources
