#include "camera/families.hpp"

namespace rudivedava::camera {

std::string redact(const SourceFamilies& families, std::string_view text) {
  if (families.media) return families.media->redact_url(text);
  // Without the media layer nobody can tell a sign-in from a path, so any
  // text that could hold one is not shown at all.
  if (text.find("://") != std::string_view::npos || text.find('@') != std::string_view::npos ||
      text.find('?') != std::string_view::npos) {
    return "<redacted>";
  }
  return std::string(text);
}

}  // namespace rudivedava::camera
