/*
 * Opens shared libraries with dlopen and reports a failed load or lookup as an `unavailable` error
 * carrying the loader's own reason. Both ways of opening go through open_now and wrap the handle
 * in a Library. Nothing here calls dlclose, so addresses already looked up stay valid after the
 * Library object is gone.
 */
#include "sys/library.hpp"

#include <dlfcn.h>

#include <filesystem>

#include <fmt/format.h>

#include "error/error.hpp"

namespace rudivedava::sys {

namespace {

// dlerror clears its message as it returns it, so one failure can be read only once; the text is
// copied before another loader call can replace it.
std::string loader_error() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "unknown loader error";
}

void* open_now(const std::string& path, std::string& reason) {
  ::dlerror();
  // Local symbols: two libraries opened here never see each other's names.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) reason = loader_error();
  return handle;
}

}  // namespace

// If the running file has been unlinked, the kernel appends " (deleted)" to the link's text;
// taking the parent drops that along with the file name.
std::string executable_folder() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error(OsError{ec.value()}, "read /proc/self/exe: " + ec.message(), Category::unavailable);
  return self.parent_path().string();
}

Library Library::system(std::string_view file, std::string_view package) {
  std::string reason;
  const std::string name(file);
  void* handle = open_now(name, reason);
  if (handle == nullptr) {
    throw Error(Category::unavailable,
                fmt::format("{} cannot be loaded ({}); install the Debian package {}", name, reason, package));
  }
  return Library(handle, name);
}

Library Library::beside_executable(std::string_view file, std::string_view what) {
  // The path contains a slash, so dlopen opens exactly this file and does not search the library
  // folders.
  const std::filesystem::path path = std::filesystem::path(executable_folder()) / file;
  std::string reason;
  void* handle = open_now(path.string(), reason);
  if (handle == nullptr) {
    throw Error(Category::unavailable,
                fmt::format("{} ({}) cannot be loaded: {}; it is built and installed with rudivedava and must stay "
                            "beside the executable: install Rudivedava again, or build both with scripts/rudivedava",
                            path.string(), what, reason));
  }
  return Library(handle, path.string());
}

void* Library::address(const char* symbol) const {
  ::dlerror();
  void* found = ::dlsym(handle_, symbol);
  if (found == nullptr) {
    throw Error(Category::unavailable, fmt::format("{} has no symbol {} ({})", name_, symbol, loader_error()));
  }
  return found;
}

}  // namespace rudivedava::sys
