#pragma once
// Small tests on selector texts and the family look-ups shared by the
// selector, discovery and opening code of the camera module (not part of
// its public interface).

#include <string_view>

#include "camera/families.hpp"
#include "error/error.hpp"

namespace rudivedava::camera {

// Compares only the letters A-Z without regard to case.
bool starts_with_ci(std::string_view text, std::string_view prefix);

// The refusal for a selector whose family this build lacks.
Error missing_family(const SourceFamilies& families, std::string_view selector, std::string_view family);

// The family that claimed the selector for this step, or null; a family
// this build lacks is refused here.
const SourceFamily* claimant(const SourceFamilies& families, std::string_view selector, Step step);
// The family that opens a record; refuses a record no built family owns.
const SourceFamily& owner(const SourceFamilies& families, std::string_view selector, const CameraInfo& record);

}  // namespace rudivedava::camera
