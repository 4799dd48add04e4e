#pragma once
// A text shaped once by the window's shaper, as glyph runs QPainter draws
// directly: the references of the drawing benchmarks.

#include <QGlyphRun>
#include <QList>
#include <string>

#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/renderer.hpp"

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

}  // namespace rdv_gui_bench
