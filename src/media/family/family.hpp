#pragma once
// The media source family of the registry of source families.

#include <memory>

#include "camera/families.hpp"
#include "media/program.hpp"

namespace rudivedava::media {

// Its discovery and the sources it opens run the FFmpeg of `programs`, the
// process's.
std::shared_ptr<const camera::SourceFamily> family(std::shared_ptr<Programs> programs);

}  // namespace rudivedava::media
