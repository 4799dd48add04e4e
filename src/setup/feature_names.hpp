#pragma once
// The feature-name rule and the two name lists that setups share with the
// agent tools above them. Setups sit below the tools, so the lists live
// here once; the tools' risk rules (tools/risk/risk.hpp) name these same
// functions rather than keeping lists of their own.

#include <string_view>

namespace rudivedava::setup {

// Non-empty, and no Unicode white space, control character or '='.
// Throws "feature name must be nonempty and contain no whitespace, control
// characters or '='".
void validate_feature_name(std::string_view name);

// Names the program manages itself (transport, device link, file access,
// user sets and persistence, reset, firmware, registers, events, chunks):
// a setup never restores them nor addresses a value through them.
bool managed_name(std::string_view name);

// Plain image-quality settings: the allowlist of exact names and the Focus,
// Iris, Zoom, Binning and Decimation families; never a managed name.
bool image_quality(std::string_view name);

}  // namespace rudivedava::setup
