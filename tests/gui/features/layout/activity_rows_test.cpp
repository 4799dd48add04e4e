// The activity panel's rows across view passes: a row whose inputs stayed
// keeps what it made, a change of any one input makes exactly the rows that
// show it anew, and the panel then shows and reads as one made from
// nothing.
#include <gtest/gtest.h>

#include <functional>

#include "gui/features/layout/layout_view.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/kept_rows_reader.hpp"
#include "session_protocol/command.hpp"

namespace rudivedava::gui::features::layout {
namespace {

// Runs the same panel through several view passes over one widget tree, changes a single input
// between two of them, and counts the rows that were made again. A table pairs each change with
// its expected count. A second panel that had the change before its only pass then serves as the
// reference for what the first one must show. The starting snapshot is shared by all cases, so the
// expected counts depend on which camera, actor and state each of its entries has.
constexpr std::int64_t kStart = 1'798'535'645'000, kDay = 86'400'000;

// What lives from one pass to the next. The tree carries the rows that were kept, so it must
// outlast each view. The shaper is declared before the context because the context's initializer
// uses it, and the context is optional so that a case can build it again in place with another
// theme.
struct Panel {
  session::SessionSnapshot snapshot;
  std::vector<std::pair<std::string, std::string>> cameras{{"sim:0", "Pattern S/N SIM0"}, {"sim:1", "Pattern S/N SIM1"}};
  std::string own = "desktop:1";
  std::optional<std::string> marked;
  std::uint8_t spinner_phase = 0;
  bool copied = false;
  platform::fake::Shaper shaper;
  std::optional<ui::Context> context{std::in_place, shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Element<Msg> view;
  ui::Node node;

  Panel() {
    snapshot.logs = session::log::LogList({{{kStart, 3600}, "info", "sim:0 started"},
                                           {{kStart + 26'000, 3600}, "warn", "sim:0 dropped 3 frames"},
                                           {{kStart + 52'000, 3600}, "info", "sim:1 started"}});
    const auto command = [](std::uint64_t id, std::string actor, std::string camera, std::string label,
                            session::activity::ActivityState state) {
      session::activity::SessionActivity a;
      a.id = id;
      a.actor = {actor, "Desktop " + actor, session::ActorKind::human};
      a.operation = session::op_of<session::Set>;
      a.label = std::move(label);
      a.camera = std::move(camera);
      a.state = state;
      a.submitted_at_ms = static_cast<std::uint64_t>(kStart) + id * 60'000;
      return a;
    };
    using S = session::activity::ActivityState;
    // The mix decides the counts: one command on sim:0 and two on sim:1, two from desktop:1 and
    // one from cli:2, and a single one running. Adding an entry here shifts several expected
    // numbers and the total of six.
    snapshot.activity = {command(1, "desktop:1", "sim:0", "Set Gain to 6", S::succeeded),
                         command(2, "cli:2", "sim:1", "Set ExposureTime to 900", S::running),
                         command(3, "desktop:1", "sim:1", "Capture 3 frames", S::queued)};
  }
  // Makes the model and view from scratch out of the current fields, then lays the view out
  // against the same tree, where earlier rows can be found again. The spinner phase and the copied
  // flag are set on the finished model, since activity_model does not take them.
  void pass() {
    auto m = activity_model(snapshot, cameras, activity_log::Own{own, nullptr}, marked);
    m.spinner_phase = spinner_phase;
    m.copied = copied;
    view = activity_panel(m, Palette::from(context->theme));
    node = ui::layout_root(*view, tree, {900, 171}, *context);
  }
};

struct Case {
  const char* input;
  std::function<void(Panel&)> change;
  // For example, marking sim:1 gives 2, for commands 2 and 3, while the log line that mentions
  // sim:1 in its text is not counted.
  std::size_t made_anew;  // rows made again, or new
};

TEST(ActivityRows, AChangedInputMakesTheRowsThatShowItAnewAndNoOthers) {
  const std::vector<Case> cases{
      {"nothing", [](Panel&) {}, 0},
      {"the copy button", [](Panel& p) { p.copied = true; }, 0},
      {"a line's text", [](Panel& p) { p.snapshot.logs = session::log::LogList({p.snapshot.logs.entries()[0],
                                                                               p.snapshot.logs.entries()[1],
                                                                               {{kStart + 52'000, 3600}, "info", "sim:1 stopped"}}); },
       1},
      {"a line's level", [](Panel& p) { p.snapshot.logs = session::log::LogList({p.snapshot.logs.entries()[0],
                                                                                {{kStart + 26'000, 3600}, "error", "sim:0 dropped 3 frames"},
                                                                                p.snapshot.logs.entries()[2]}); },
       1},
      // The last line on a day of its own takes a date heading.
      {"the last line's day", [](Panel& p) { p.snapshot.logs = session::log::LogList({p.snapshot.logs.entries()[0],
                                                                                     p.snapshot.logs.entries()[1],
                                                                                     {{kStart + kDay, 3600}, "info", "sim:1 started"}}); },
       1},
      // A middle line a day later: it and the line after it (back on the
      // first day) take headings.
      {"a middle line's day", [](Panel& p) { p.snapshot.logs = session::log::LogList({p.snapshot.logs.entries()[0],
                                                                                     {{kStart + kDay, 3600}, "warn", "sim:0 dropped 3 frames"},
                                                                                     p.snapshot.logs.entries()[2]}); },
       2},
      {"a command's state", [](Panel& p) { p.snapshot.activity[0].state = session::activity::ActivityState::failed; }, 1},
      {"a command's label", [](Panel& p) { p.snapshot.activity[0].label = "Set Gain to 7"; }, 1},
      {"a command's detail", [](Panel& p) { p.snapshot.activity[0].detail = "the camera refused the value"; }, 1},
      {"a command's time", [](Panel& p) { p.snapshot.activity[0].finished_at_ms = static_cast<std::uint64_t>(kStart) + 90'000; }, 1},
      {"a command's day", [](Panel& p) { p.snapshot.activity[2].submitted_at_ms += kDay; }, 1},
      {"the marked camera", [](Panel& p) { p.marked = "sim:1"; }, 2},
      {"a camera's name", [](Panel& p) { p.cameras[0].second = "Pattern S/N SIM9"; }, 1},
      // Command 2 becomes the window's own, commands 1 and 3 another's.
      {"who the window is", [](Panel& p) { p.own = "cli:2"; }, 3},
      {"the spinner's phase", [](Panel& p) { p.spinner_phase = 3; }, 1},  // command 2 runs
      {"the palette", [](Panel& p) { p.context.emplace(p.shaper, style::theme_for(true, true, false)); }, 6},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    Panel p;
    p.pass();
    // This pass meets a tree that already holds rows, so the baseline is taken from a panel in its
    // steady state and not from its first build.
    p.pass();
    const auto before = testing::kept_rows(*p.view, p.tree);
    // Three log lines and three commands, one row each.
    ASSERT_EQ(before.size(), 6u);
    k.change(p);
    p.pass();
    // The count fails in both directions: too high means rows were made without need, too low
    // means a row ignored its input. The "nothing" case proves that a plain extra pass makes none.
    EXPECT_EQ(testing::made_anew(before, testing::kept_rows(*p.view, p.tree)), k.made_anew);

    // The change runs a second time here, on another Panel, so each one must depend only on the
    // panel it is given. Made before the first pass, it leaves no older row to keep.
    Panel fresh;
    k.change(fresh);
    fresh.pass();
    const auto kept = testing::shown(*p.view, p.tree, p.node, *p.context);
    const auto made = testing::shown(*fresh.view, fresh.tree, fresh.node, *fresh.context);
    // The count alone would accept the right number of wrong rows. Comparing texts and nodes with
    // the fresh panel catches a kept row that still shows the old value.
    EXPECT_EQ(kept.texts, made.texts);
    EXPECT_EQ(kept.nodes, made.nodes);
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::layout
