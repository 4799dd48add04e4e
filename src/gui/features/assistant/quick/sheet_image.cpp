#include "gui/features/assistant/quick/sheet_image.hpp"

#include <string_view>
#include <vector>

#include "hubs/image/image.hpp"
#include "tools_redact/redact.hpp"

namespace rudivedava::gui::features::assistant::sheet {

namespace {

// The toolkit draws premultiplied pixels.
void premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

// The kind the event declares, which the bytes must be.
hubs::image::Kind declared_kind(std::string_view mime) {
  if (mime == "image/png") return hubs::image::Kind::png;
  if (mime == "image/jpeg") return hubs::image::Kind::jpeg;
  return hubs::image::Kind::unknown;
}

}  // namespace

SheetImage decode_image(const tools::read::Image& source) {
  SheetImage out;
  out.label = tools::redact::for_output_text(source.caption);
  out.mime = source.mime;
  out.data = source.data;
  out.width = source.width;
  out.height = source.height;
  const std::string_view bytes = source.data ? std::string_view(*source.data) : std::string_view();
  if (source.width < 1 || source.width > kMaxImageSide || source.height < 1 || source.height > kMaxImageSide ||
      bytes.size() > kMaxEncodedBytes)
    return out;
  const auto kind = declared_kind(source.mime);
  if (kind == hubs::image::Kind::unknown || hubs::image::kind_of(bytes) != kind) return out;
  auto decoded = hubs::image::decode(bytes, {}, {.max_side = kMaxImageSide, .rgba = true});
  if (!decoded || decoded->width != source.width || decoded->height != source.height) return out;
  premultiply(decoded->data);
  gui::Image image;
  image.width = source.width;
  image.height = source.height;
  image.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(decoded->data));
  out.image = std::move(image);
  return out;
}

}  // namespace rudivedava::gui::features::assistant::sheet
