/*
 * Implements the two base-class operations that have to return a value: both throw the unsupported
 * error built by not_available, worded with what was asked for.
 */
#include "engine/worker/parts.hpp"

#include <string>

namespace rudivedava::engine {

Error not_available(std::string_view what) {
  return Error::categorized(Category::unsupported, std::string(what) + " is not available in this build yet");
}

json::Value Parts::run(Engine&, const session::CheckedCommand& op) { throw not_available(session::op_word(op->op())); }

types::NetworkTuning Parts::fit_network_budget(Engine&, std::uint64_t) { throw not_available("network budget fitting"); }

}  // namespace rudivedava::engine
