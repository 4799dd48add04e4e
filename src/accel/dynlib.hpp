#pragma once
// Driver libraries opened by name inside the helper processes: nothing of
// them is linked, so a host without them still runs the program.

#include <dlfcn.h>

#include <string>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::accel {

// The dynamic loader's last message.
inline std::string loader_error() {
  const char* e = ::dlerror();
  return e ? e : "unknown loader error";
}

// Lazy binding and local symbols, so two drivers never see each other's names.
inline void* open_library(const char* path, std::string& error) {
  ::dlerror();
  void* h = ::dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!h) error = loader_error();
  return h;
}

// Fails with "missing symbol {}" and the loader's message as cause.
template <class Fn>
void resolve(Fn& slot, void* library, const char* name) {
  ::dlerror();
  void* sym = ::dlsym(library, name);
  if (!sym) throw Error(loader_error()).context(fmt::format("missing symbol {}", name));
  slot = reinterpret_cast<Fn>(sym);
}

}  // namespace rudivedava::accel
