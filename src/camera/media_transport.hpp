#pragma once
// The transport of media records, shared by the families that open their
// cameras as media (files and streams, host cameras, ONVIF cameras), so it
// is defined here, below all of them.

#include "types/types.hpp"

namespace rudivedava::camera {

inline constexpr types::Transport media_transport = types::Transport::of("media");

}  // namespace rudivedava::camera
