/*
 * Checks the picture, creates the folder, encodes in memory and then writes the bytes out; the
 * first step to fail settles the text returned.
 */
#include "gui/scene/video/png.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "capture_file/png.hpp"
#include "gui/scene/video/write_all.hpp"

namespace rudivedava::gui::scene {

namespace {

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

}  // namespace

std::optional<std::string> write_png(const Image& picture, const std::filesystem::path& path, bool fast) {
  // Four bytes a pixel: 1920 by 1080 needs 8,294,400. The encoder gets just a pointer and the
  // dimensions, so the length has to be checked here.
  if (picture.empty() || picture.pixels->size() < std::size_t{picture.width} * picture.height * 4) {
    return fmt::format("encode {}: the screenshot holds no complete picture", path.string());
  }
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fmt::format("create folder {}: {}", parent.string(), ec.message());
  }
  std::vector<std::uint8_t> bytes;
  try {
    bytes = frame::encode_png(picture.pixels->data(), picture.width, picture.height, 4, {}, fast);
  } catch (const std::exception& e) {
    return fmt::format("encode {}: {}", path.string(), e.what());
  }
  // Opened only after encoding succeeded, so a picture that fails to encode leaves an earlier file
  // as it was.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fmt::format("create {}: {}", path.string(), errno_text(errno));
  std::optional<std::string> failure = write_all(fd, bytes.data(), bytes.size());
  if (failure) failure = fmt::format("write {}: {}", path.string(), *failure);
  // The descriptor is closed after a failed write too, and the write's error is kept over one from
  // close.
  if (::close(fd) != 0 && !failure) failure = fmt::format("close {}: {}", path.string(), errno_text(errno));
  return failure;
}

}  // namespace rudivedava::gui::scene
