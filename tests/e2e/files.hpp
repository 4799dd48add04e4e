#pragma once
// What the executable left on disk, asked without failing: how many entries
// a folder holds and how large a file is, 0 for either when it is absent;
// and whether a video decodes whole.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

#include "fixtures/run.hpp"

namespace rudivedava {

inline std::size_t files_in(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) return 0;
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

inline std::uintmax_t size_of(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  return ec ? 0 : size;
}

// FFmpeg's complaints on decoding every frame: empty when the video plays whole.
inline std::string decode_errors(const std::filesystem::path& video) {
  return rdv_fixtures::run_shell("ffmpeg -nostdin -v error -i '" + video.string() + "' -f null - 2>&1").out;
}

}  // namespace rudivedava
