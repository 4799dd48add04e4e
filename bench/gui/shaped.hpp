#pragma once
// A text shaped once by the window's shaper, as glyph runs QPainter draws
// directly: the references of the drawing benchmarks.

#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <string>

#include "gui/message/message.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"
#include "gui/runtime/display_list.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rdv_gui_bench {

inline QList<QGlyphRun> shaped_runs(rudivedava::gui::platform::TextShaper& shaper,
                                    rudivedava::gui::platform::qt::HarfBuzzShaper& harfbuzz,
                                    rudivedava::gui::platform::qt::RawFonts& fonts, const std::string& text,
                                    rudivedava::gui::platform::Font font) {
  const auto line = shaper.shape(text, font);
  QList<QGlyphRun> out;
  for (const auto& run : line.runs) {
    QGlyphRun g;
    g.setRawFont(fonts.get(harfbuzz, run.face, run.pixel_size));
    QList<quint32> ids;
    QList<QPointF> positions;
    for (const auto& glyph : run.glyphs) {
      ids.push_back(glyph.id);
      positions.push_back(QPointF(run.x + glyph.x, glyph.y));
    }
    g.setGlyphIndexes(ids);
    g.setPositions(positions);
    out.push_back(g);
  }
  return out;
}

// A view laid out in `tree` recorded through the element tree (culled to
// `viewport`) and replayed with QPainter into the image, as a window draws;
// the view may be typed to any message (a feature's own, or the window's).
template <class M = rudivedava::gui::Message>
void paint_through_tree(const rudivedava::gui::ui::Widget<M>& view, const rudivedava::gui::ui::Tree& tree,
                        const rudivedava::gui::ui::Node& node, rudivedava::gui::ui::Context& ctx,
                        rudivedava::gui::Rect viewport, QImage& image,
                        rudivedava::gui::platform::qt::HarfBuzzShaper& harfbuzz,
                        rudivedava::gui::platform::qt::RawFonts& fonts) {
  rudivedava::gui::runtime::Recorder recorder;
  ctx.viewport = viewport;
  view.draw(tree, node, ctx, recorder);
  const auto list = recorder.take();
  image.fill(Qt::white);
  QPainter painter(&image);
  rudivedava::gui::platform::qt::PainterRenderer renderer(painter, harfbuzz, fonts, 1);
  rudivedava::gui::runtime::replay(list, renderer);
}

}  // namespace rdv_gui_bench
