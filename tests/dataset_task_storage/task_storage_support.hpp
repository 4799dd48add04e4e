#pragma once
// A private namespace directory in a scratch folder, and the message of a
// DuckDB exception (whose text is DuckDB's JSON error form).

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "fixtures/temp_dir.hpp"

namespace rdv_test {

// The exception_message of a DuckDB error text, or the text itself.
inline std::string duckdb_message(const std::string& text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object() && doc.contains("exception_message")) return doc["exception_message"].get<std::string>();
  return text;
}

template <class Fn>
std::string io_error_of(Fn&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return duckdb_message(e.what());
  }
  return "(no error)";
}

struct NamespaceDir {
  NamespaceDir() : path(std::filesystem::canonical(tmp.path()) / "ns") {
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0700);
  }
  struct stat status() const {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
  }
  std::string file(const std::string& name) const { return path.string() + "/" + name; }

  rdv_fixtures::TempDir tmp;
  std::filesystem::path path;
};

}  // namespace rdv_test
