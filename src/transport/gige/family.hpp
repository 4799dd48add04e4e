#pragma once
// The GigE Vision entry in the table of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::gige {

std::shared_ptr<const camera::GigeFamily> family();

}  // namespace rudivedava::transport::gige
