#pragma once
#include <string>
#include <utility>

#include "fixtures/error_of.hpp"

// The text of the Error a call throws, or "" when it succeeds.
template <class F>
std::string error_of(F&& f) {
  return rdv_fixtures::error_of(std::forward<F>(f), "");
}
