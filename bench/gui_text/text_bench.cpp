// Drawing interface text at 1x: a 1920x1080 frame of 60 lines of labels,
// values and log lines, shaped once, drawn by the workbench's renderer with
// vertical-only hinting (what it ships) and with full hinting, against Qt's
// own text drawing of the same lines (QStaticText, shaped once by Qt, the
// same Noto Sans bytes). RDV_TEXT_BENCH_IMAGES=<dir> also writes one frame
// of each to compare by eye.

#include <benchmark/benchmark.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <cstdlib>
#include <fmt/format.h>

#include "common/ratio_reporter.hpp"
#include "gui/platform/qt/fonts.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"

using namespace rudivedava::gui;
namespace qt = platform::qt;

namespace {

// At a row step of 17.6 pixels the last row sits at y = 17.6 × 60 = 1056, still inside the
// 1080-pixel image. Sixty rows also show each of the six samples ten times.
constexpr int kLines = 60;

// The order matters: the Fixture constructor picks fonts by index, medium weight for entry 1 and
// monospace for entry 3. The index is taken as i % 6, so adding or removing an entry means
// changing that 6 too.
const char* const kSamples[] = {
    "Exposure time  12.5 ms",
    "Capture & save",
    "Pixel format  BayerRG8",
    "12:04:31.207  camera 10.0.0.2 acquired frame 18 244 (1920 × 1080)",
    "illuminate milliliter minimum",
    "Frame rate  29.97 fps · 1.2 Gbit/s",
};

// Everything the benchmarks share, prepared once so that the timed loops only draw. It holds Qt
// fonts and static texts, so it can be built only once a QGuiApplication exists.
struct Fixture {
  qt::HarfBuzzShaper shaper{qt::FontFiles::bundled()};
  std::vector<platform::ShapedLine> lines;
  std::vector<QStaticText> statics;
  QFont qfont;
  QImage image{1920, 1080, QImage::Format_ARGB32_Premultiplied};

  Fixture() {
    for (int i = 0; i < kLines; ++i) {
      const bool log = i % 6 == 3;
      platform::Font f{log ? platform::FontFamily::monospace : platform::FontFamily::sans, 13,
                       i % 6 == 1 ? platform::FontWeight::medium : platform::FontWeight::regular};
      lines.push_back(shaper.shape(kSamples[i % 6], f));
    }
    // fromRawData wraps the bytes without copying them, so they must stay alive for as long as Qt
    // uses the font.
    const auto bytes = qt::fonts::noto_sans_regular();
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    qfont = QFont(QFontDatabase::applicationFontFamilies(id).value(0));
    qfont.setPixelSize(13);
    for (int i = 0; i < kLines; ++i) {
      QStaticText t(QString::fromUtf8(kSamples[i % 6]));
      // Plain text keeps Qt from guessing whether a sample is rich text.
      t.setTextFormat(Qt::PlainText);
      // Lays the text out now, for the font and untransformed painter that draw_qt uses. With
      // another font or scale Qt would lay it out again inside the timed loop.
      t.prepare(QTransform(), qfont);
      statics.push_back(t);
    }
  }

  qt::RawFonts vertical, full;  // kept across frames, as the shell keeps its own

  void draw_ours(QFont::HintingPreference hinting, QImage& into) {
    // Each hinting mode has its own font set, so switching between modes never changes the setting
    // on a set already used for the other.
    qt::RawFonts& fonts = hinting == QFont::PreferFullHinting ? full : vertical;
    fonts.hinting = hinting;
    into.fill(Qt::white);
    QPainter p(&into);
    qt::PainterRenderer r(p, shaper, fonts, 1);
    // Row 0 is drawn at y 17.6, row 1 at 35.2. The fractional positions bring subpixel placement
    // into the comparison.
    for (int i = 0; i < kLines; ++i) r.draw_text(lines[i], {20.3f, 17.6f * (i + 1)}, Color{0.1f, 0.1f, 0.1f, 1});
  }
  void draw_qt(QImage& into) {
    into.fill(Qt::white);
    QPainter p(&into);
    p.setFont(qfont);
    // 26 of 255 is about 0.1, the grey that draw_ours uses.
    p.setPen(QColor(26, 26, 26));
    // drawStaticText takes the top left corner of the text, hence the 13 pixels taken off: row 0
    // starts at 4.6.
    for (int i = 0; i < kLines; ++i) p.drawStaticText(QPointF(20.3, 17.6 * (i + 1) - 13), statics[i]);
  }
};

// Built on the first call, which main reaches only after creating the application; a
// namespace-scope object would be built too early.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_VerticalHinting(benchmark::State& state) {
  // Fetched ahead of the loop, so that loading fonts and shaping stay out of the timing.
  auto& f = fixture();
  for (auto _ : state) {
    f.draw_ours(QFont::PreferVerticalHinting, f.image);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_VerticalHinting)->Unit(benchmark::kMicrosecond);

void BM_FullHinting(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.draw_ours(QFont::PreferFullHinting, f.image);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_FullHinting)->Unit(benchmark::kMicrosecond);

void BM_QtStaticText(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    f.draw_qt(f.image);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_QtStaticText)->Unit(benchmark::kMicrosecond);

// What every frame above pays before any text: clearing the frame.
void BM_ClearOnly(benchmark::State& state) {
  // Clears the same image as the other benchmarks, so its time can be subtracted from theirs.
  auto& f = fixture();
  for (auto _ : state) {
    f.image.fill(Qt::white);
    benchmark::DoNotOptimize(f.image.constBits());
  }
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the application is constructed, which is when Qt picks its platform
  // plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (const char* dir = std::getenv("RDV_TEXT_BENCH_IMAGES")) {
    auto& f = fixture();
    // A small image suffices: rows beyond its 130 pixels are clipped.
    QImage img(420, 130, QImage::Format_ARGB32_Premultiplied);
    f.draw_ours(QFont::PreferVerticalHinting, img);
    img.save(QString::fromStdString(fmt::format("{}/text_vertical.png", dir)));
    f.draw_ours(QFont::PreferFullHinting, img);
    img.save(QString::fromStdString(fmt::format("{}/text_full.png", dir)));
    f.draw_qt(img);
    img.save(QString::fromStdString(fmt::format("{}/text_qt.png", dir)));
    // The three one above the other, enlarged, to see the pixels.
    QImage all(200, 3 * 76, QImage::Format_ARGB32_Premultiplied);
    {
      // The inner block ends this painter before the image is scaled. Each strip copies 76 pixels
      // from y 4, covering rows 0 to 3, and img can be redrawn as soon as its strip is copied.
      QPainter p(&all);
      f.draw_ours(QFont::PreferVerticalHinting, img);
      p.drawImage(0, 0, img, 0, 4, 200, 76);
      f.draw_ours(QFont::PreferFullHinting, img);
      p.drawImage(0, 76, img, 0, 4, 200, 76);
      f.draw_qt(img);
      p.drawImage(0, 152, img, 0, 4, 200, 76);
    }
    // Fast transformation repeats pixels without smoothing, so each becomes a sharp 4×4 block.
    all.scaled(all.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .save(QString::fromStdString(fmt::format("{}/text_compared.png", dir)));
  }
  auto& r = rdv_bench::run_specified();
  // The text alone: each frame's clearing taken off.
  const double clear = r.time("BM_ClearOnly");
  // With 900 us for a frame and 200 us for clearing, the text takes 700 us. A time not above the
  // clearing gives 0, which the figure below treats as not measured.
  const auto text = [&](const char* name) { return r.time(name) > clear ? r.time(name) - clear : 0.0; };
  const double ours = text("BM_VerticalHinting");
  r.print_figure("text alone with vertical hinting, a frame", ours > 0, fmt::format("{:.0f} us", ours * 1e6),
                 "for reference");
  r.print_value_ratio("text alone with vertical hinting / Qt's own text drawing (QStaticText)", ours,
                      text("BM_QtStaticText"), "for reference");
  r.print_value_ratio("text alone with vertical hinting / the same with full hinting", ours, text("BM_FullHinting"),
                      "for reference");
  benchmark::Shutdown();
}
