#pragma once
// Small tests on selector texts shared by the selector, discovery and
// opening code of the camera module (not part of its public interface).

#include <memory>
#include <string_view>

#include "camera/families.hpp"
#include "error/error.hpp"

namespace rudivedava::camera {

// Compares only the letters A-Z without regard to case.
bool starts_with_ci(std::string_view text, std::string_view prefix);
// An existing regular file, links followed; a failed look-up means no.
bool names_regular_file(std::string_view selector);
// False without a media family.
bool is_url_source(const SourceFamilies& families, std::string_view selector);

// The refusal for a selector whose family this build lacks.
Error missing_family(const SourceFamilies& families, std::string_view selector, std::string_view family);

template <class Family>
const Family& need(const std::shared_ptr<const Family>& family, const SourceFamilies& families,
                   std::string_view selector, std::string_view name) {
  if (!family) throw missing_family(families, selector, name);
  return *family;
}

}  // namespace rudivedava::camera
