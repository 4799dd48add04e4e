/*
 * Checks a rendering against the stored PNG of that name, or writes that PNG when asked to or when
 * there is none; too large a difference leaves the rendering under RDV_BINARY_DIR to compare by
 * eye.
 */
#include "golden.hpp"

#include <cstdlib>
#include <filesystem>

#include "gui/platform/qt/qt.hpp"

namespace rudivedava::gui::testing {

std::string compare_golden(const Image& image, const std::string& name) {
  std::string path = std::string(RDV_GOLDEN_DIR) + "/" + name + ".png";
  const char* update = std::getenv("RDV_UPDATE_GOLDEN");
  if ((update && std::string(update) == "1") || !std::filesystem::exists(path)) {
    if (!platform::qt::save_png(image, path)) return "cannot write " + path;
    // With the variable unset, a first run fails even though the write succeeded, so a new image
    // does not pass unseen.
    if (!update) return "no golden image yet: wrote " + path + "; look at it and run again";
    return {};
  }
  auto golden = platform::qt::load_png(path);
  if (!golden) return "cannot read " + path;
  // The loop below indexes both buffers by the rendering's length, so unequal sizes must return
  // here.
  if (golden->width != image.width || golden->height != image.height)
    return "size " + std::to_string(image.width) + "x" + std::to_string(image.height) + " differs from the golden " +
           std::to_string(golden->width) + "x" + std::to_string(golden->height);
  const auto& a = *image.pixels;
  const auto& b = *golden->pixels;
  std::size_t off = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[i + c]) - int(b[i + c])));
    // A pixel counts once, by its worst channel: 24 passes, 25 counts. At 240x100, 48 such pixels
    // pass (48 * 500 = 24000) and 49 fail.
    if (worst > 24) ++off;
  }
  // Up to 0.2% of the pixels may differ by more than the tolerance.
  if (off * 500 > a.size() / 4) {
    auto failed = std::string(RDV_BINARY_DIR) + "/" + name + ".actual.png";
    platform::qt::save_png(image, failed);
    return std::to_string(off) + " pixels differ from " + path + "; the rendering is at " + failed;
  }
  return {};
}

}  // namespace rudivedava::gui::testing
