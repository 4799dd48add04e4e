#pragma once
// A private scratch folder removed after the test, small file helpers, and
// the text of the error a call throws.

#include <filesystem>
#include <fstream>
#include <string>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::scratch {

using rdv_fixtures::TempDir;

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
  explicit SessionDir(const std::filesystem::path& dir) : env_("RUDIVEDAVA_SESSION_DIR", dir.string()) {}

 private:
  rdv_fixtures::ScopedEnv env_;
};

// The text of the error the call throws, or "(accepted)".
template <class Fn>
std::string refusal(Fn&& fn) {
  return rdv_fixtures::error_of(std::forward<Fn>(fn), "(accepted)");
}

}  // namespace rudivedava::scratch
