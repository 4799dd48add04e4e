#pragma once
// The simulator's entry in the table of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::simulator {

std::shared_ptr<const camera::SimulatorFamily> family();

}  // namespace rudivedava::transport::simulator
