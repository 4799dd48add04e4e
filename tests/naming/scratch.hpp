#pragma once
// A private scratch folder removed after the test, small file helpers, and
// the text of the error a call throws.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "error/error.hpp"

namespace rudivedava::scratch {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rdv-naming-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void touch(const std::filesystem::path& p, const std::string& content = "") {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << content;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points RUDIVEDAVA_SESSION_DIR at a folder for the life of the value.
class SessionDir {
 public:
  explicit SessionDir(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("RUDIVEDAVA_SESSION_DIR")) old_ = old, had_ = true;
    ::setenv("RUDIVEDAVA_SESSION_DIR", dir.c_str(), 1);
  }
  ~SessionDir() {
    if (had_) {
      ::setenv("RUDIVEDAVA_SESSION_DIR", old_.c_str(), 1);
    } else {
      ::unsetenv("RUDIVEDAVA_SESSION_DIR");
    }
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The text of the error the call throws, or "(accepted)".
template <class Fn>
std::string refusal(Fn&& fn) {
  try {
    fn();
  } catch (const Error& e) {
    return e.text();
  }
  return "(accepted)";
}

}  // namespace rudivedava::scratch
