#pragma once
// Failures of a camera request that say what the camera's state is, decided
// by code wherever they arrive (the session, the window).

#include <string_view>

#include "camera/camera.hpp"
#include "error/error.hpp"

namespace rudivedava::camera {

// A request naming a feature the camera's description lacks. It fails for
// whoever asked; the camera is not at fault, so it is no error of the
// camera's (not its log's, not its last error).
inline constexpr ErrorCode absent_feature_code{"camera.absent_feature"};

// "unknown GenICam feature {name}", carrying absent_feature_code.
Error absent_feature(std::string_view name);

// Fails with absent_feature(name) when the description has no such node.
void require_feature(const Camera& camera, std::string_view name);

// The camera no longer takes this connection's requests (a GigE Vision
// camera that restarted or gave its control to another client): only
// connecting it again helps.
inline constexpr ErrorCode reopen_code{"camera.reopen"};

// Another client holds the camera's control. One that has gone (killed,
// crashed) keeps it only until the camera's heartbeat time-out lapses:
// connecting again then works.
inline constexpr ErrorCode held_code{"camera.held"};

}  // namespace rudivedava::camera
