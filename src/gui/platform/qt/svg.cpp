// SVG documents drawn into pictures with QtSvg: the analytics charts are
// written as SVG and shown as the pictures drawn here.
#include <QByteArray>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::platform::qt {

std::optional<Image> rasterise_svg(std::string_view svg, std::uint32_t width, std::uint32_t height) {
  // Large enough for any chart; a bound keeps a bad size from taking memory.
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return std::nullopt;
  QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
  if (!renderer.isValid()) return std::nullopt;
  // Drawn straight into the picture's rows, which start out transparent.
  auto pixels = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4);
  {
    QImage image(pixels->data(), static_cast<int>(width), static_cast<int>(height), static_cast<qsizetype>(width) * 4,
                 QImage::Format_RGBA8888_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    renderer.render(&painter, QRectF(0, 0, width, height));
  }
  Image out;
  out.width = width;
  out.height = height;
  out.pixels = std::move(pixels);
  return out;
}

void register_svg_fonts(const FontFiles& files) {
  // SVG text is set by Qt's own font matching, which should find the
  // program's fonts rather than whatever the system has.
  for (const auto* faces : {&files.sans, &files.sans_medium, &files.sans_bold})
    for (const FontFace& face : *faces)
      QFontDatabase::addApplicationFontFromData(
          QByteArray::fromRawData(face.bytes.data(), static_cast<qsizetype>(face.bytes.size())));
}

}  // namespace rudivedava::gui::platform::qt
