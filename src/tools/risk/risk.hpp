#pragma once
// The name rules that decide how far a tool may reach into a camera: which
// features and commands the program manages itself and never lets a tool
// touch, which features are plain image-quality settings, and which camera
// commands are harmless. Comparisons are exact and case-sensitive.

#include <string_view>

#include "setup/feature_names.hpp"
#include "tools/catalogue.hpp"

namespace rudivedava::tools::risk {

// Transport, device link, file access, user sets and persistence, reset,
// firmware, registers, events and chunks: every name starting with one of
// their prefixes ("TL" itself included).
using setup::managed_name;
// Not managed, and on the image-quality allowlist (36 exact names and the
// Focus, Iris, Zoom, Binning and Decimation families).
using setup::image_quality;

// Not managed, and TimestampLatch, TriggerSoftware, or a one-shot automatic
// command longer than 8 characters: ending in AutoOnce, or starting with
// Auto and ending in Once ("AutoOnce" alone is not allowed).
bool command_allowed(std::string_view name);

// "observe", "reversible", "bounded", "disruptive", "human_only".
inline std::string_view risk_text(Risk r) { return risk_word(r); }

}  // namespace rudivedava::tools::risk
