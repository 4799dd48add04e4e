#pragma once
#include <string>

#include "error/error.hpp"

// The text of the Error a call throws, or "" when it succeeds.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const rudivedava::Error& e) {
    return e.text();
  }
  return "";
}
