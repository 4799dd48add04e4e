#pragma once
// The simulator's entry in the registry of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::simulator {

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::transport::simulator
