// The Quick Command sheet with a checked 64-step plan after one field edit:
// the sheet's view made anew from its state, diffed against the tree of the
// previous pass and laid out for a 720 × 900 sheet. The reference is QPainter
// drawing what that sheet shows directly: the visible cards' rounded boxes,
// field boxes and texts, from glyph runs shaped once beforehand.

#include <benchmark/benchmark.h>

#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fmt/format.h>

#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "fixtures/tool_context.hpp"
#include "gui/features/assistant/quick/quick_view.hpp"
#include "gui/message/message.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"
#include "shaped.hpp"
#include "tools/catalogue.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;
namespace quick = rudivedava::gui::features::assistant::quick;
namespace cards = rudivedava::gui::features::assistant::cards;

namespace {

// The hand-placed coordinates in Direct assume this width: a card at x 24 and 672 wide ends at
// 696, leaving 24 on each side.
constexpr float kWidth = 720, kHeight = 900;
constexpr int kSteps = 64;
// Set in main before the benchmarks run; it points at a local of main, so it is valid only while
// main is running.
platform::qt::Shell* g_shell = nullptr;

quick::QuickCommand big_plan() {
  quick::QuickCommand q;
  q.settings.provider = rudivedava::assistant::provider::ProviderId::from_text("anthropic");
  q.context = rdv_fixtures::ContextBuilder().snapshot(rdv_fixtures::SnapshotBuilder().camera("sim:0")).build();
  json::Value args = json::Value::object();
  // Each field that is not secret starts as null, then the camera and file name are filled in. The
  // same object serves all the steps, with only the file name replaced between proposals.
  for (const auto& f : tools::entry("capture_photos")->fields)
    if (!f.secret) args[std::string(f.key)] = nullptr;
  args["camera"] = "sim:0";
  for (int i = 0; i < kSteps; ++i) {
    // Doubled braces are fmt's escape for literal ones: step 3 gets "shot-3-{seq}.png".
    args["file_name"] = fmt::format("shot-{}-{{seq}}.png", i);
    (void)q.plan.propose(tools::ToolCall{"capture_photos", args});
  }
  q.check_plan();
  q.prompt = "Take a photo of every station";
  return q;
}

// What the sheet shows in its first 900 points, drawn by hand.
struct Direct {
  // One drawing step: the box first if there is one, then the text over it. `field` picks a white
  // box with a grey outline over a borderless light grey one.
  struct Item {
    QRectF box;  // empty: a text alone
    bool field = false;
    QList<QGlyphRun> runs;
    QPointF at;
  };
  std::vector<Item> items;

  // All shaping happens here, so draw() only paints. The texts are taken from `q` once; drafts
  // changed later do not reach them.
  Direct(platform::TextShaper& shaper, platform::qt::HarfBuzzShaper& harfbuzz, platform::qt::RawFonts& fonts,
         const quick::QuickCommand& q) {
    const auto run = [&](const std::string& t, float size) {
      return rdv_gui_bench::shaped_runs(shaper, harfbuzz, fonts, t, {platform::FontFamily::sans, size});
    };
    items.push_back({{}, false, run("Quick Command", 22), {64, 40}});
    float x = 24;
    for (const char* mode : {"Plan first", "Ask before each change", "Run on its own"}) {
      items.push_back({QRectF(x, 64, 222, 26), false, run(mode, 12), {x + 60, 82}});
      x += 224;
    }
    items.push_back({QRectF(24, 98, 200, 26), false, run(cards::provider_label(q), 12), {48, 116}});
    items.push_back({{}, false, run(cards::plan_summary(q), 12), {24, 170}});
    float y = 190;
    for (const auto& step : q.plan.steps()) {
      // Cards start at 190, 504 and 818; the next would be at 1132, past 900, so three are drawn
      // and the image's edge cuts the third.
      if (y > kHeight) break;
      items.push_back({QRectF(24, y, 672, 300), false, run(fmt::format("Step {}: Capture photos", step.id), 13),
                       {60, y + 24}});
      items.push_back({{}, false, run("Ready", 12), {52, y + 52}});
      float fy = y + 70;
      for (const auto& f : tools::entry("capture_photos")->fields) {
        // Fields start 70, 134, 198 and 262 below the card's top; the next, at 326, is past 280,
        // so a card shows at most four.
        if (fy > y + 280) break;
        items.push_back({{}, false, run(std::string(f.label), 12), {38, fy + 12}});
        items.push_back({QRectF(38, fy + 18, 644, 28), true, run(q.drafts.field_text(step.id, f.key, step.call.args), 13),
                         {48, fy + 37}});
        fy += 64;
      }
      y += 314;
    }
    // Items are painted in order, so the prompt box and button must come last to lie over the
    // third card, which begins at 818.
    items.push_back({QRectF(24, 820, 620, 30), true, run(q.prompt, 13), {34, 840}});
    items.push_back({QRectF(600, 860, 96, 28), false, run("Run plan", 13), {620, 879}});
  }

  void draw(QImage& image) const {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const Item& i : items) {
      if (!i.box.isEmpty()) {
        // Set for each box, because the text pen of the item before would otherwise outline it.
        painter.setPen(i.field ? QPen(QColor(0xC7, 0xC7, 0xCC), 1) : QPen(Qt::NoPen));
        painter.setBrush(i.field ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF7, 0xF7, 0xF9));
        painter.drawRoundedRect(i.box, 8, 8);
      }
      painter.setPen(QColor(0x1D, 0x1D, 0x1F));
      for (const auto& g : i.runs) painter.drawGlyphRun(i.at, g);
    }
  }
};

void BM_QuickCommand64Steps_EditRebuildDiffLayout_vs_DirectDraw(benchmark::State& state) {
  auto& shaper = g_shell->shaper();
  // An unchecked cast: it holds only while the shell's shaper really is the HarfBuzz one.
  auto& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(shaper);
  platform::qt::RawFonts fonts;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  const Palette& palette = Palette::from(ctx.theme);
  quick::QuickCommand q = big_plan();
  // Index 32 of 64, well below the three cards Direct draws. The id is kept because drafts are
  // keyed by step id and field.
  const auto edited = q.plan.steps().at(kSteps / 2).id;
  const Direct direct(shaper, harfbuzz, fonts, q);
  QImage image(static_cast<int>(kWidth), static_cast<int>(kHeight), QImage::Format_ARGB32_Premultiplied);
  const auto sheet = [&] {
    // Mapped into the window's message, as the window shows it.
    return ui::map(
        cards::view(q, palette, 0,
                    std::make_unique<ui::Space<features::assistant::Msg>>(ui::Length::shrink(), ui::Length::fixed(0)),
                    std::nullopt, kHeight),
        assistant_msg);
  };
  // Outlives the elements of each pass. The untimed layout below fills it, so even the first timed
  // pass is compared with an existing tree.
  ui::Tree tree;
  {
    auto first = sheet();
    ui::layout_root(*first, tree, {kWidth, kHeight}, ctx);
  }
  // Counts through ten names of equal length, shot-1 to shot-9 and then shot-0, so each pass
  // differs from the one before.
  std::uint64_t tick = 0;
  rdv_bench::paired(
      state, [&] { direct.draw(image); },
      [&] {
        // One key typed into a step's file name: its draft changes.
        q.drafts.texts[{edited, "file_name"}] = fmt::format("shot-{}.png", ++tick % 10);
        auto v = sheet();
        benchmark::DoNotOptimize(ui::layout_root(*v, tree, {kWidth, kHeight}, ctx));
      });
  // Counted from the plan itself, since big_plan drops the result of each proposal.
  state.counters["steps"] = static_cast<double>(q.plan.steps().size());
}
// The minimum time and real-time setting become part of the reported name, which main looks up as
// text; change them together.
BENCHMARK(BM_QuickCommand64Steps_EditRebuildDiffLayout_vs_DirectDraw)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already chosen in the environment. Qt reads the variable as the
  // shell is made, so this comes first.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Qt keeps references to its argument count and array, so they are static. The command line's
  // own arguments go to the benchmark runner alone.
  static int qt_argc = 1;
  static char name[] = "quick_command_bench";
  static char* qt_argv[] = {name, nullptr};
  platform::qt::Shell shell(qt_argc, qt_argv);
  g_shell = &shell;
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("the Quick Command sheet of 64 steps rebuilt, diffed and laid out after one field edit / "
                         "QPainter drawing what it shows directly",
                         "BM_QuickCommand64Steps_EditRebuildDiffLayout_vs_DirectDraw/min_time:2.000/real_time",
                         "target <= 1");
  benchmark::Shutdown();
  return 0;
}
