#pragma once
// One private scratch folder per benchmark binary, made on first use, with
// a session directory inside it that the program's state goes to.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace rdv_bench {

inline std::filesystem::path scratch_root(std::string_view name) {
  namespace fs = std::filesystem;
  static fs::path root = [name] {
    std::string pattern = (fs::temp_directory_path() / ("rdv-bench-" + std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::create_directories(fs::path(pattern) / "state");
    fs::permissions(fs::path(pattern) / "state", fs::perms::owner_all);
    ::setenv("RUDIVEDAVA_SESSION_DIR", (fs::path(pattern) / "state").c_str(), 1);
    return fs::path(pattern);
  }();
  return root;
}

}  // namespace rdv_bench
