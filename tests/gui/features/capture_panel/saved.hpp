#pragma once
// A capture's reply that saved the files, with one frame of the size when
// one is given.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "replies/capture.hpp"

namespace rudivedava::gui::features::fixtures {

inline replies::CaptureReply saved(std::vector<std::string> files, std::uint32_t width = 0, std::uint32_t height = 0) {
  replies::CaptureReply r;
  r.files = std::move(files);
  r.count = static_cast<std::uint32_t>(r.files.size());
  if (width) {
    replies::CapturedFrame f;
    f.width = width;
    f.height = height;
    r.frames = {f};
  }
  return r;
}

}  // namespace rudivedava::gui::features::fixtures
