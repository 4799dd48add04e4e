#pragma once
// The GigE Vision entry in the registry of source families.

#include <memory>

#include "camera/families.hpp"

namespace rudivedava::transport::gige {

// The transport of the family's cameras.
inline constexpr types::Transport transport = types::Transport::of("gig_e");

std::shared_ptr<const camera::SourceFamily> family();

}  // namespace rudivedava::transport::gige
