// The workbench's drawing path against a fair reference, in one run.
//
// A feature list of 2,000 rows (a box and a label each) in a 1920×1080 scroll
// area, after one changed value:
// - rebuild + diff + layout: the view made anew, each row a lazy part keyed
//   by its feature and value, its states matched and the list laid out (the
//   changed row made and laid out again, the others keeping theirs);
// - drawing: the frame recorded through the element tree (culled to the
//   viewport) and replayed with QPainter into a 1920×1080 image;
// - damage: the frame recorded again after the change and compared with the
//   one shown; the repainted area against the changed row's.
// The reference is QPainter drawing the visible rows' boxes and their glyph
// runs, shaped once beforehand, with no element tree.
//
// Input to repaint: a key typed into a focused text field of a real window
// (offscreen Qt) until the repainted frame is flushed, each key making a
// line neither side has shaped before, against a bare raster window that
// shapes the same line with the same fonts and draws it, the
// field's box and the caret straight into its backing store over the same
// rectangle and flushes it; and a click on the camera tile's zoom-in until
// the frame showing the new zoom is flushed, against a bare raster window
// of the same size drawing the same picture, smoothly scaled to the same
// rectangle, straight into its backing store and flushing it.
//
// Each figure with a reference alternates ours and the reference within
// every iteration, so the machine's load reaches both alike.

#include <benchmark/benchmark.h>

#include <QBackingStore>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>

#include "attached.hpp"
#include "common/paired.hpp"
#include "common/ratio_reporter.hpp"
#include "until.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "frame/pixel_format.hpp"
#include "gui/camera_view/refresh.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/workbench/stage/stage_view.hpp"
#include "gui/runtime/runtime.hpp"
#include "gui/toolkit/text_input/text_field.hpp"
#include "gui/toolkit/ui/kept_layout.hpp"
#include "gui/toolkit/ui/scrollable.hpp"
#include "gui/toolkit/ui/widgets.hpp"

using namespace rudivedava;
using namespace rudivedava::gui;

namespace {

constexpr int kRows = 2000;
constexpr float kRowStep = 19;  // 17 px lines and 2 apart
using Msg = int;

platform::qt::Shell* the_shell = nullptr;

// The value row `row` shows after `changed` changes of row 10.
int value(int row, int changed) { return row == 10 ? changed : row * 3; }

std::string line_text(int row, int value) { return fmt::format("Feature{} = {}", row, value); }
std::string label(int row, int changed) { return line_text(row, value(row, changed)); }

ui::Element<Msg> view(int changed) {
  auto list = ui::column<Msg>();
  list->spacing = 2;
  for (int i = 0; i < kRows; ++i) {
    // A row is made from its feature and value alone.
    const int v = value(i, changed);
    list->push(ui::lazy<Msg>(ui::key_of(i, v), [i, v] {
      auto line = ui::row<Msg>();
      line->spacing = 6;
      auto box = std::make_unique<ui::Container<Msg>>(
          std::make_unique<ui::Space<Msg>>(ui::Length::fixed(12), ui::Length::fixed(12)));
      box->background = Color{0.2f, 0.4f, 0.8f, 1};
      line->push(std::move(box));
      line->push(std::make_unique<ui::Text<Msg>>(line_text(i, v), platform::Font{}, nullptr));
      return line;
    }));
  }
  auto area = std::make_unique<ui::Scrollable<Msg>>(std::move(list));
  area->width = ui::Length::fixed(1920);
  area->height = ui::Length::fixed(1080);
  return area;
}

struct Fixture {
  platform::TextShaper& shaper = the_shell->shaper();
  platform::qt::HarfBuzzShaper& harfbuzz = static_cast<platform::qt::HarfBuzzShaper&>(the_shell->shaper());
  platform::qt::RawFonts fonts;
  ui::Context ctx{shaper, style::theme_for(true, false, false)};
  ui::Tree tree;
  ui::Node node;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

gui::runtime::DisplayList record(Fixture& f, const ui::Widget<Msg>& root) {
  gui::runtime::Recorder recorder;
  f.ctx.viewport = ui::everywhere;
  root.draw(f.tree, f.node, f.ctx, recorder);
  return recorder.take();
}

// A shaped run as Qt draws it, its glyphs moved right by `dx`.
QGlyphRun glyph_run(platform::qt::HarfBuzzShaper& shaper, platform::qt::RawFonts& fonts, const platform::GlyphRun& run,
                    float dx) {
  QGlyphRun g;
  g.setRawFont(fonts.get(shaper, run.face, run.pixel_size));
  QList<quint32> ids;
  QList<QPointF> positions;
  for (const auto& glyph : run.glyphs) {
    ids.push_back(glyph.id);
    positions.push_back(QPointF(dx + glyph.x, glyph.y));
  }
  g.setGlyphIndexes(ids);
  g.setPositions(positions);
  return g;
}

// The reference: QPainter drawing the visible rows' boxes and their glyph
// runs, shaped once beforehand, with no element tree.
struct Direct {
  std::vector<QList<QGlyphRun>> runs;
  int visible = static_cast<int>(1080 / kRowStep) + 1;

  explicit Direct(Fixture& f) {
    for (int i = 0; i < visible; ++i) {
      const auto line = f.shaper.shape(label(i, 0), {});
      QList<QGlyphRun> row;
      for (const auto& run : line.runs) row.push_back(glyph_run(f.harfbuzz, f.fonts, run, run.x));
      runs.push_back(row);
    }
  }

  void draw(QImage& image) const {
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(Qt::black);
    for (int i = 0; i < visible; ++i) {
      const float y = static_cast<float>(i) * kRowStep;
      painter.fillRect(QRectF(0, y + 2.5, 12, 12), QColor::fromRgbF(0.2f, 0.4f, 0.8f));
      for (const auto& g : runs[static_cast<std::size_t>(i)]) painter.drawGlyphRun(QPointF(18, y + 13), g);
    }
  }
};

void BM_RebuildDiffLayout_vs_DirectDraw(benchmark::State& state) {
  auto& f = fixture();
  const Direct direct(f);
  int changed = 0;
  auto first = view(changed);
  f.node = ui::layout_root(*first, f.tree, {1920, 1080}, f.ctx);
  rdv_bench::paired(
      state, [&] { direct.draw(f.image); },
      [&] {
        auto v = view(++changed);
        f.node = ui::layout_root(*v, f.tree, {1920, 1080}, f.ctx);
        benchmark::DoNotOptimize(f.node.bounds);
      });
}
BENCHMARK(BM_RebuildDiffLayout_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_TreeDraw_vs_DirectDraw(benchmark::State& state) {
  auto& f = fixture();
  const Direct direct(f);
  auto v = view(0);
  f.node = ui::layout_root(*v, f.tree, {1920, 1080}, f.ctx);
  rdv_bench::paired(
      state, [&] { direct.draw(f.image); },
      [&] {
        const auto list = record(f, *v);
        f.image.fill(Qt::white);
        QPainter painter(&f.image);
        platform::qt::PainterRenderer renderer(painter, f.harfbuzz, f.fonts, 1);
        gui::runtime::replay(list, renderer);
      });
}
BENCHMARK(BM_TreeDraw_vs_DirectDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// One changed value: recorded again, compared with the frame shown, and only
// the damage repainted.
void BM_DamageRepaint(benchmark::State& state) {
  auto& f = fixture();
  auto shown_view = view(0);
  f.node = ui::layout_root(*shown_view, f.tree, {1920, 1080}, f.ctx);
  const auto shown = record(f, *shown_view);
  int changed = 0;
  double damaged = 0;
  for (auto _ : state) {
    auto next_view = view(++changed);
    f.node = ui::layout_root(*next_view, f.tree, {1920, 1080}, f.ctx);
    const auto next = record(f, *next_view);
    const auto region = gui::runtime::damage(shown, next);
    QPainter painter(&f.image);
    QRegion clip;
    damaged = 0;
    for (const auto& r : region) {
      clip += QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
      damaged += r.width * r.height;
    }
    painter.setClipRegion(clip);
    platform::qt::PainterRenderer renderer(painter, f.harfbuzz, f.fonts, 1);
    gui::runtime::replay(next, renderer, &region);
  }
  // The changed row: its label's line, as wide as the widest of its texts.
  const auto old_line = f.shaper.shape(label(10, 0), {});
  const auto new_line = f.shaper.shape(label(10, changed), {});
  const double row = std::max(old_line.width, new_line.width) * kRowStep;
  state.counters["damage_per_row"] = damaged / row;
}
BENCHMARK(BM_DamageRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->UseRealTime();

using rdv_bench::until;

// The letter `c` (a to z) pressed and released.
void type_key(QWindow* window, char c) {
  const auto key = static_cast<Qt::Key>(Qt::Key_A + (c - 'a'));
  const QString text(QChar::fromLatin1(c));
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(window, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(window, &release);
}

// Letters whose lines (a field's text grows to 40 of them and starts
// again) the window has not seen: a text cache keyed by the line would
// otherwise serve every key after the first 41. Two of them from the same
// seed type the same letters.
struct FreshLetters {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  char next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<char>('a' + state % 26);
  }
};

// A text field in a window of the real loop; each key lands in it and is
// painted.
struct Typing final : gui::runtime::Program {
  std::string text;
  Task update(Message m) override {
    const auto* c = m.get<msg::CopiedAndDismissed>();
    if (auto s = c ? std::get_if<features::copied_and_dismissed::CopyText>(&c->msg) : nullptr)
      text = s->text.size() > 40 ? std::string() : s->text;
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    auto field = text_input::text_field<Message>("Search", text).with_id(ui::named_id("search"));
    field.with_on_input(std::make_shared<std::function<Message(const std::string&)>>(
        [](const std::string& t) { return Message(msg::CopiedAndDismissed{features::copied_and_dismissed::CopyText{t}}); }));
    field.input.width = 300;
    auto page = std::make_unique<ui::Container<Message>>(std::make_unique<text_input::TextField<Message>>(field));
    page->padding = 20;
    page->width = page->height = ui::Length::fill();
    page->background = Color{1, 1, 1, 1};
    return page;
  }
  std::string title(WindowId) override { return "Typing"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, false, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

void click(QWindow* window, QPointF at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
}

// The zoom after a click on the pill's zoom-in (which multiplies by 1.25):
// back to fit before the picture outgrows four times its size, so that
// every click draws a whole picture.
constexpr float kZoomIn = 1.25f;
camera_view::Zoom zoomed_by(camera_view::Zoom zoom, std::uint32_t width, std::uint32_t height, float factor) {
  const float shown = camera_view::displayed_zoom(zoom, width, height);
  zoom.fit = shown * factor > 4;
  zoom.scale = zoom.fit ? 1 : shown * factor;
  return zoom;
}

// The camera tile of a 640×480 Mono8 picture in a 1280×840 window, its zoom
// changed by the pill's buttons as the workbench changes it.
struct Zooming final : gui::runtime::Program {
  types::Frame frame;
  camera_view::PictureState picture;
  camera_view::Zoom zoom;
  std::uint64_t zooms = 0;
  Zooming() {
    frame.width = 640;
    frame.height = 480;
    frame.pixel_format = frame::pfnc::Mono8;
    frame.frame_id = 1;
    frame.data.resize(640 * 480);
    for (std::size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<std::uint8_t>(i * 7);
    zoom.stage = {1280, 840};
    camera_view::refresh(picture, frame, 1, zoom, frame::Work{});
  }
  Task update(Message m) override {
    const auto* s = m.get<msg::Stage>();
    if (const auto* z = s ? std::get_if<features::stage::ZoomBy>(&s->msg) : nullptr) {
      zoom = zoomed_by(zoom, frame.width, frame.height, z->factor);
      camera_view::refresh(picture, frame, 1, zoom, frame::Work{});
      ++zooms;
    }
    return {};
  }
  ui::Element<Message> view(WindowId) override {
    stage::Model m;
    m.connected = stage::Camera{"Bench camera", {.streams = true, .simulated = true}, true, 1, 30};
    m.selected = "bench";
    m.zoom = zoom;
    m.stage_frame = &*picture.stage_frame;
    return stage::camera_tile(m, Palette::from(theme(0)));
  }
  std::string title(WindowId) override { return "Zoom"; }
  const Theme& theme(WindowId) override { return style::theme_for(true, true, false); }
  std::vector<Subscription> subscriptions() override { return {}; }
};

// Where a focusable widget of a given id lies.
struct FindWidget final : Operation {
  WidgetId want;
  std::optional<Rect> at;
  explicit FindWidget(WidgetId id) : want(id) {}
  void focusable(std::optional<WidgetId> id, const Rect& r, Focusable&) override {
    if (id == want) at = r;
  }
};

// The references: bare raster windows of the kind the workbench's windows
// are, each painting what changed straight into its backing store on the
// update request an event asked for, and flushing it.
class DirectWindow : public QWindow {
 public:
  explicit DirectWindow(QSize size) : store_(new QBackingStore(this)) {
    setSurfaceType(QSurface::RasterSurface);
    resize(size);
  }
  ~DirectWindow() override { delete store_; }
  int painted = 0;

 protected:
  // The region the next paint covers, and its drawing.
  QRegion damage;
  virtual void paint(QPainter& painter) = 0;

  bool event(QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest) return QWindow::event(e);
    store_->resize(size());
    store_->beginPaint(damage);
    {
      QPainter painter(store_->paintDevice());
      painter.setClipRegion(damage);
      paint(painter);
    }
    store_->endPaint();
    store_->flush(damage);
    ++painted;
    return true;
  }

 private:
  QBackingStore* store_;
};

// The typed line: each key's text shaped afresh by a HarfBuzz shaper of its
// own over the same fonts (the window's shaper keeps recent lines, which
// would hand this side the window's work), and the field's box, the line's
// glyph runs and the caret drawn across what the line covered before and
// covers now (the window's damage for a key), all in the field's look.
class TypedLine final : public DirectWindow {
 public:
  TypedLine(QSize size, const Rect& box, const text_input::TextInput<Message>& input, const style::InputStyle& look)
      : DirectWindow(size), box_(box.x, box.y, box.width, box.height), font_(input.font_spec()),
        area_(box_.adjusted(input.padding.horizontal, input.padding.vertical, -input.padding.horizontal,
                                  -input.padding.vertical)), look_(look) {
    line_ = shaper_.shape(text_, font_);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    text_ += e->text().toStdString();
    if (text_.size() > 40) text_.clear();  // as the typed program does
    const float before = line_.width;
    line_ = shaper_.shape(text_, font_);
    damage = QRectF(area_.x(), area_.y(), std::max(before, line_.width) + 1, line_.ascent + line_.descent).toAlignedRect();
    requestUpdate();
  }
  void paint(QPainter& p) override {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(damage.boundingRect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal r = look_.border.radius;
    QPainterPath box;
    box.addRoundedRect(box_, r, r);
    p.fillPath(box, platform::qt::to_qcolor(look_.background));
    const qreal h = look_.border.width / 2;
    p.setPen(QPen(platform::qt::to_qcolor(look_.border.color), look_.border.width));
    p.drawRoundedRect(box_.adjusted(h, h, -h, -h), std::max<qreal>(0, r - h), std::max<qreal>(0, r - h));
    p.setClipRect(area_, Qt::IntersectClip);
    p.setPen(platform::qt::to_qcolor(look_.value));
    const qreal baseline = std::round(area_.y() + line_.ascent);
    for (const auto& run : line_.runs) p.drawGlyphRun(QPointF(area_.x() + run.x, baseline), glyph_run(shaper_, fonts_, run, 0));
    p.fillRect(QRectF(area_.x() + line_.width, area_.y(), 1, line_.ascent + line_.descent),
               platform::qt::to_qcolor(look_.value));
  }

 private:
  platform::qt::HarfBuzzShaper shaper_{platform::qt::FontFiles::bundled()};
  platform::qt::RawFonts fonts_;
  QRectF box_;
  platform::Font font_;
  QRectF area_;
  style::InputStyle look_;
  std::string text_;
  platform::ShapedLine line_;
};

// The scaled picture: the same pixels (RGBA, premultiplied) drawn smoothly
// filtered at the new zoom, centred on the stage and clipped to it, over
// the stage's colour, across the rectangles the old and the new picture
// cover.
class ScaledPicture final : public DirectWindow {
 public:
  ScaledPicture(QSize size, const camera_view::StageFrame& frame, camera_view::Zoom zoom, Color stage)
      : DirectWindow(size), picture_(platform::qt::to_qimage(frame.image)), width_(frame.frame_width),
        height_(frame.frame_height), zoom_(zoom), stage_(platform::qt::to_qcolor(stage)) {
    shown_ = target();
  }
  std::uint64_t zooms = 0;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    zoom_ = zoomed_by(zoom_, width_, height_, kZoomIn);
    ++zooms;
    const QRect next = target();
    damage = (QRegion(shown_) + next) & QRect(QPoint(0, 0), size());
    shown_ = next;
    requestUpdate();
  }
  void paint(QPainter& p) override {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(damage.boundingRect(), stage_);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(shown_, picture_);
  }

 private:
  // As the stage places its picture: whole pixels, centred.
  QRect target() const {
    const float z = camera_view::displayed_zoom(zoom_, width_, height_);
    const float w = static_cast<float>(width_) * z, h = static_cast<float>(height_) * z;
    return QRect(static_cast<int>(std::round((static_cast<float>(width()) - w) / 2)),
                 static_cast<int>(std::round((static_cast<float>(height()) - h) / 2)), static_cast<int>(std::round(w)),
                 static_cast<int>(std::round(h)));
  }
  QImage picture_;
  std::uint32_t width_, height_;
  camera_view::Zoom zoom_;
  QColor stage_;
  QRect shown_;
};

// A key typed into the field until the loop's repainted frame is flushed,
// against the same key on the typed line until its box is; both type the
// same fresh letters.
void BM_KeyToRepaint_vs_TypedLine(benchmark::State& state) {
  auto& sh = *the_shell;
  Typing program;
  gui::runtime::Runtime loop(sh, program);
  const rdv_bench::Attached attached(sh, loop);
  const QSize size(400, 120);
  const auto id = sh.open_window({.title = "typing", .size = {400, 120}});
  loop.start();
  until([&] { return loop.frame(id) && loop.pending_damage(id).empty(); });
  auto* window = static_cast<QWindow*>(sh.native_window(id));
  FocusById focus(ui::named_id("search"));
  loop.window(id)->operate(focus);
  FindWidget find(ui::named_id("search"));
  loop.window(id)->operate(find);
  if (!find.at) {
    state.SkipWithError("the search field was not found");
    return;
  }
  const auto field = text_input::text_field<Message>("Search", "");
  TypedLine line(size, *find.at, field.input, field.input.style(program.theme(id), style::InputStatus::focused));
  line.show();
  until([&] { return line.isExposed(); });
  FreshLetters ours_letters, reference_letters;
  rdv_bench::paired(
      state,
      [&] {
        const int before = line.painted;
        type_key(&line, reference_letters.next());
        until([&] { return line.painted != before; });
      },
      [&] {
        const auto before = program.text;
        type_key(window, ours_letters.next());
        until([&] { return program.text != before && loop.pending_damage(id).empty(); });
      });
  sh.close_window(id);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_KeyToRepaint_vs_TypedLine)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

// A click on the tile's zoom-in until the frame with the new zoom is
// flushed, against the same click on the scaled picture.
void BM_ZoomClickToRepaint_vs_ScaledPicture(benchmark::State& state) {
  auto& sh = *the_shell;
  Zooming program;
  gui::runtime::Runtime loop(sh, program);
  const rdv_bench::Attached attached(sh, loop);
  const QSize size(1280, 840);
  const auto id = sh.open_window({.title = "zoom", .size = {1280, 840}});
  loop.start();
  until([&] { return loop.frame(id) && loop.pending_damage(id).empty(); });
  FindWidget find(ui::named_id("zoom-in"));
  loop.window(id)->operate(find);
  if (!find.at) {
    state.SkipWithError("the zoom-in button was not found");
    return;
  }
  const QPointF at(find.at->x + find.at->width / 2, find.at->y + find.at->height / 2);
  auto* window = static_cast<QWindow*>(sh.native_window(id));
  ScaledPicture picture(size, *program.picture.stage_frame, program.zoom, Palette::from(program.theme(id)).stage);
  picture.show();
  until([&] { return picture.isExposed(); });
  rdv_bench::paired(
      state,
      [&] {
        const int before = picture.painted;
        click(&picture, at);
        until([&] { return picture.painted != before; });
      },
      [&] {
        const auto before = program.zooms;
        click(window, at);
        until([&] { return program.zooms != before && loop.pending_damage(id).empty(); });
      });
  sh.close_window(id);
  QCoreApplication::processEvents();
}
BENCHMARK(BM_ZoomClickToRepaint_vs_ScaledPicture)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace

namespace rdv_gui_bench {
platform::qt::Shell* shell() { return the_shell; }
}  // namespace rdv_gui_bench

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int qt_argc = 1;
  static char name[] = "gui_bench";
  static char* qt_argv[] = {name, nullptr};
  platform::qt::Shell shell(qt_argc, qt_argv);
  the_shell = &shell;
  auto& r = rdv_bench::run_all(argc, argv);
  r.print_measured_ratio("60 screenshot frames of 1280x840 through the sink's two writers / write_png on two plain threads",
                         "BM_ScreenshotSequence_Sink_vs_TwoThreads/iterations:3/real_time", "target <= 1.11 (0.9x the frame rate)");
  r.print_measured_ratio("grabbing one painted 1280x840 workbench frame / QScreen::grabWindow of a bare window as RGBA bytes",
                         "BM_GrabWorkbenchFrame_vs_GrabWindow/min_time:2.000/real_time", "target <= 1.2");
  r.print_measured_ratio("drawing the 2,000-row list through the tree / QPainter drawing the visible rows' glyph runs",
                         "BM_TreeDraw_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio("rebuild + diff + layout of the 2,000 rows / QPainter drawing the visible rows' glyph runs",
                         "BM_RebuildDiffLayout_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.0");
  r.print_value_ratio("area repainted after one changed value / the changed row's area",
                      r.counter("BM_DamageRepaint/repeats:5/real_time", "damage_per_row"), 1, "target <= 1");
  r.print_measured_ratio("a key in a text field to its flushed frame / the line shaped, drawn in its field box and flushed",
                         "BM_KeyToRepaint_vs_TypedLine/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio("a click on the tile's zoom-in to its flushed frame / the picture drawn scaled into a backing store and flushed",
                         "BM_ZoomClickToRepaint_vs_ScaledPicture/min_time:3.000/real_time", "target <= 1.3");
  r.print_measured_ratio("a 1920x1080 Mono8 frame from the feed to the flushed 1280x840 window / preview_rgba and one drawImage",
                         "BM_FrameToScreen_Mono8_1920x1080/min_time:3.000/real_time", "target <= 1.3");
  r.print_measured_ratio("a 4000x3000 BayerRG8 frame from the feed to the flushed 1280x840 window / preview_rgba and one drawImage",
                         "BM_FrameToScreen_BayerRG8_4000x3000/min_time:3.000/real_time", "target <= 1.3");
  r.print_measured_ratio("one idle tick of a window over 16 cameras of 500 features / the snapshot read of the same records",
                         "BM_IdleTick_16Cameras500Features_vs_SnapshotRead/min_time:2.000/real_time", "target <= 1.1");
  r.print_measured_ratio("interface-thread time per 20 MP Mono8 frame, exposure and focus tools open / closed",
                         "BM_ToolsOpen_vs_Closed_20MP/min_time:3.000/real_time", "target <= 1.1");
  r.print_measured_ratio("the same with the measurements on the interface thread / closed (what the worker avoids)",
                         "BM_ToolsMeasuringInline_vs_Closed_20MP/min_time:3.000/real_time", "for reference");
  r.print_measured_ratio("drawing the Features column of 5,000 features into 1920x1080 / QPainter drawing its visible rows",
                         "BM_FeaturesDraw_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio(
      "the activity panel over 10,000 log lines and 200 commands rebuilt, laid out and drawn / QPainter drawing its "
      "visible rows",
      "BM_ActivityPanelRebuildLayoutDraw_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio(
      "the assistant task sheet with 256 activity entries and a 1 MiB log rebuilt, laid out and drawn / QPainter "
      "drawing its visible rows",
      "BM_TaskSheetRebuildLayoutDraw_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.5");
  r.print_measured_ratio("index + rebuild + diff + layout of the Features column after one changed value / the same QPainter drawing",
                         "BM_FeaturesIndexRebuildLayout_vs_DirectDraw/0/min_time:3.000/real_time", "target <= 1.0");
  r.print_measured_ratio("the same with every one of the 5,000 rows listed (\"Show more\" in each category)",
                         "BM_FeaturesIndexRebuildLayout_vs_DirectDraw/1/min_time:3.000/real_time", "for reference");
  r.print_measured_ratio("index + rebuild + diff + layout of the Features column over 2,000 features, every one listed, "
                         "after one changed value / the same QPainter drawing",
                         "BM_FeaturesColumn2000IndexRebuildLayout_vs_DirectDraw/min_time:3.000/real_time", "target <= 1.0");
  const double index_s = r.time("BM_FeatureIndexBuild_5000/real_time");
  r.print_figure("building the index of 5,000 features (once per camera and feature list)", index_s > 0,
                 fmt::format("{:.2f} ms", index_s * 1000), "for reference");
  r.print_measured_ratio("the 5,000-feature inspector's accessible tree collected and compared after one change / the same walk recording nothing",
                         "BM_InspectorTreeCollected_vs_BareWalk/real_time", "target <= 2");
  const double announced = r.counter("BM_InspectorTreeCollected_vs_BareWalk/real_time", "changed_nodes");
  r.print_figure("nodes announced after that change", r.time("BM_InspectorTreeCollected_vs_BareWalk/real_time") > 0,
                 fmt::format("{:.0f}", announced), "target 1");
  r.print_measured_ratio("the inspector's pass with no screen reader listening / the same window without an accessibility bridge",
                         "BM_InspectorPassWithoutListener_vs_WindowWithoutBridge/real_time", "target <= 1.02");
  r.print_measured_ratio("F10 in a workbench window to the flushed frame showing File / a bare window painting its rectangle and text",
                         "BM_F10ToFileMenu_vs_BareRectangle/min_time:2.000/real_time", "target <= 2");
  r.print_measured_ratio("one tick with the resource, update and analytics stages and nothing due / the tick without them",
                         "BM_IdleTick_ResourceUpdateAnalyticsStages_vs_WithoutThem/min_time:2.000/real_time",
                         "target <= 1.05");
  r.print_measured_ratio("one tick with the resource stage and nothing due / the tick without it",
                         "BM_IdleTick_ResourceStage_vs_WithoutIt/min_time:2.000/real_time", "target <= 1.05");
  r.print_measured_ratio("one tick with the connect plan, log alert, update and discovery stages and nothing due / the "
                         "plain idle tick",
                         "BM_IdleTick_ConnectLogAlertUpdates_vs_PlainIdleTick/min_time:2.000/real_time", "target <= 1.1");
  r.print_measured_ratio("one tick with the prompt-measurement panel and a resting assistant / the plain idle tick",
                         "BM_IdleTick_AssistantAndMeasurementPanel_vs_PlainIdleTick/min_time:2.000/real_time",
                         "target <= 1.05");
  r.print_measured_ratio("the idle tick with a second window open / the same window alone",
                         "BM_IdleTick_TwoWindows_vs_OneWindow/min_time:2.000/real_time", "target <= 1.3");
  r.print_measured_ratio("Ctrl+J twice to the window's view / ToggleActivity twice",
                         "BM_KeyToView_TogglePanel_vs_Message/min_time:2.000/real_time", "target <= 1.2");
  r.print_measured_ratio("Escape closing the briefing sheet to the window's view / its close message",
                         "BM_KeyToView_EscapeClosesSheet_vs_Message/min_time:2.000/real_time", "target <= 1.2");
  r.print_measured_ratio("Ctrl+, opening Settings to the new window's view / its open message",
                         "BM_KeyToView_OpenSettings_vs_Message/min_time:2.000/real_time", "target <= 1.2");
  r.print_measured_ratio("a 4096-pixel line appended to the line-scan ring / a memcpy of it",
                         "BM_LineRingAppend_vs_Memcpy/min_time:1.000/real_time", "target <= 3");
  r.print_measured_ratio("the toolbar at 1440 wide fitted, rebuilt and drawn / QPainter drawing its buttons, texts and icons",
                         "BM_ToolbarFitRebuildDraw_vs_DirectDraw/min_time:2.000/real_time", "target <= 1.5");
  benchmark::Shutdown();
  return 0;
}
