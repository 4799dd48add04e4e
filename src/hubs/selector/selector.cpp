#include "hubs/selector/selector.hpp"

#include "sys/text.hpp"

namespace rudivedava::hubs {

bool is_source(std::string_view selector) { return sys::starts_with_ascii_ci(selector, "hub:"); }

}  // namespace rudivedava::hubs
