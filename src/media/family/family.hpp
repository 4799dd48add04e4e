#pragma once
// The media source family of the registry of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::media {

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::media
