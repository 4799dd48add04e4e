#pragma once
// The media source family of the camera source table.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::media {

std::shared_ptr<const camera::MediaFamily> family();

}  // namespace rudivedava::media
