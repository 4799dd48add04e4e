#pragma once
// Hub camera selectors as other subsystems recognise them, before the hub
// clients read them in full.

#include <string_view>

namespace rudivedava::hubs {

// The selector names a hub camera: it begins with "hub:" in any ASCII
// letter case.
bool is_source(std::string_view selector);

}  // namespace rudivedava::hubs
