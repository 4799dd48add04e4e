#pragma once
// Which camera a tool's camera argument means, decided from the session
// snapshot alone: the connected cameras, then the cameras of the last
// discovery, by identity and then by name. Nothing is opened, connected or
// discovered here.

#include <optional>
#include <string>
#include <string_view>

#include "session_protocol/snapshot.hpp"
#include "tools/issue.hpp"
#include "types/types.hpp"

namespace rudivedava::camera {
class SourceFamilies;
}

namespace rudivedava::tools {

struct ResolvedCamera {
  enum class Kind : std::uint8_t {
    connected,   // an entry of the snapshot's cameras, by its id
    discovered,  // a discovered camera no connected camera stands for, by its id
    typed,       // a selector the caller typed that matches no known camera
  };
  Kind kind = Kind::connected;
  std::string camera;
  bool operator==(const ResolvedCamera&) const = default;
};

// The camera `text` names, or one issue on `key`. With `known_only` (calls
// a model proposed) a text matching no known camera is refused; otherwise
// it is taken as a selector once `families` accept its shape.
Result<ResolvedCamera, Issue> resolve_camera(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                                             std::string_view key, std::string_view text, bool known_only);

// The connected camera a discovered camera is: the same id, or an address
// whose part before "?" is that id.
const session::CameraSnapshot* connected_device(const session::SessionSnapshot& snapshot, const types::CameraInfo& device);

// A camera's name in messages: its model, except for a media camera that
// is a camera of this computer, named after its discovered entry or the
// device name in its address.
std::string camera_name(const camera::SourceFamilies& families, const session::SessionSnapshot& snapshot,
                        const types::CameraInfo& camera);

// `text` equals `reference` ignoring ASCII case, directly or in the form a
// model is shown, so that an id a model saw only redacted still finds its
// camera.
bool answers_to(std::string_view reference, std::string_view text);

}  // namespace rudivedava::tools
