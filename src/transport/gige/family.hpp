#pragma once
// The GigE Vision entry in the registry of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::gige {

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::transport::gige
