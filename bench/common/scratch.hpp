#pragma once
// One private scratch folder per benchmark binary, made on first use, with
// a session directory inside it that the program's state goes to, removed
// when the benchmark ends.

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace rdv_bench {

// The folder, removed when the benchmark ends by the process that made it
// only: a forked child that exits must not take it from under its parent.
struct ScratchFolder {
  std::filesystem::path path;
  pid_t owner = ::getpid();
  ~ScratchFolder() {
    std::error_code ec;
    if (::getpid() == owner) std::filesystem::remove_all(path, ec);
  }
};

inline std::filesystem::path scratch_root(std::string_view name) {
  namespace fs = std::filesystem;
  static const ScratchFolder root{[name] {
    std::string pattern = (fs::temp_directory_path() / ("rdv-bench-" + std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::create_directories(fs::path(pattern) / "state");
    fs::permissions(fs::path(pattern) / "state", fs::perms::owner_all);
    ::setenv("RUDIVEDAVA_SESSION_DIR", (fs::path(pattern) / "state").c_str(), 1);
    return fs::path(pattern);
  }()};
  return root.path;
}

}  // namespace rdv_bench
