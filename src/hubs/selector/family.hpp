#pragma once
// The camera hub family ("hub:NAME/CAMERA" in any ASCII letter case), for
// the program's registry (src/sources). This build cannot open hub cameras
// yet: their selectors and records are refused as unsupported, but their
// facts are known.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::hubs {

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::hubs
