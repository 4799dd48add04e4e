#pragma once
// Tool calls as a planning model writes them: every argument of the tool
// present, null unless the test gives it.

#include <string>

#include "json/json.hpp"
#include "tools/catalogue.hpp"

namespace rdv_quick_tests {

inline rudivedava::json::Value args(const char* tool, rudivedava::json::Value given) {
  rudivedava::json::Value out = rudivedava::json::Value::object();
  for (const auto& f : rudivedava::tools::entry(tool)->fields)
    if (!f.secret) out[std::string(f.key)] = nullptr;
  for (auto& [k, v] : given.items()) out[k] = v;
  return out;
}

}  // namespace rdv_quick_tests
