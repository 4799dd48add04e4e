/*
 * Decides by name alone whether a camera command may run; managed names are refused before any
 * allowed form counts.
 */
#include "tools/risk/risk.hpp"

namespace rudivedava::tools::risk {

bool command_allowed(std::string_view name) {
  if (managed_name(name)) return false;
  if (name == "TimestampLatch" || name == "TriggerSoftware") return true;
  if (name.size() <= 8) return false;
  return name.ends_with("AutoOnce") || (name.starts_with("Auto") && name.ends_with("Once"));
}

}  // namespace rudivedava::tools::risk
