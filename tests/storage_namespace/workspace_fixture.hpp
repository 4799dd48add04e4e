#pragma once
// Retained workspaces reserved by hand, as another version of the program
// leaves them: a private folder per namespace holding a task.duckdb that
// DuckDB wrote, and its entry in the ledger of a private state directory.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "duckdb.hpp"
#include "fixtures/error_of.hpp"
#include "statefile/test_support.hpp"
#include "storage/manager.hpp"
#include "storage/state.hpp"
#include "storage_namespace/workspace.hpp"

namespace rdv_test {

inline rudivedava::storage::Identity identity_of(const std::filesystem::path& p) {
  return rudivedava::storage::Identity::from_metadata(
      rudivedava::statefile::status(p, rudivedava::statefile::Follow::no).value());
}

// A task database of `rows` rows in table t.
inline void make_task_database(const std::filesystem::path& file, int rows) {
  duckdb::DBConfig config;
  config.options.autoinstall_known_extensions = false;
  config.options.autoload_known_extensions = false;
  duckdb::DuckDB db(file.string(), &config);
  duckdb::Connection con(db);
  auto r = con.Query("CREATE TABLE t AS SELECT range AS i FROM range(" + std::to_string(rows) + ")");
  if (r->HasError()) ADD_FAILURE() << r->GetError();
}

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest()
      : env_("RUDIVEDAVA_SESSION_DIR", (tmp_.path() / "state").string()),
        state_(tmp_.path() / "state"),
        base_(std::filesystem::canonical(tmp_.path()) / "work") {
    std::filesystem::create_directory(base_);
    ::chmod(base_.c_str(), 0700);
  }

  // The library's, through the fixture's own ledgers; forget_cached_ledgers
  // makes the test act as a fresh process.
  rudivedava::storage::Locked open_ledger(const std::filesystem::path& dir) const {
    return rudivedava::storage::open_ledger(ledgers_, dir);
  }
  std::vector<rudivedava::storage::namespace_::NamespaceRecovery> list_workspaces() const {
    return rudivedava::storage::namespace_::list_workspaces(ledgers_);
  }
  void forget_cached_ledgers() const { ledgers_.forget(); }

  // A namespace folder with a database, reserved in the ledger with `cap`.
  rudivedava::storage::Entry reserve(const std::string& name, rudivedava::storage::Phase phase =
                                                                  rudivedava::storage::Phase::retained,
                                     std::uint64_t cap = 4 << 20, int rows = 10) {
    std::filesystem::path dir = base_ / name;
    std::filesystem::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    make_task_database(dir / "task.duckdb", rows);
    rudivedava::storage::Entry e;
    e.id = rudivedava::storage::reservation_nonce();
    e.path = dir.string();
    e.base = base_.string();
    e.identity = identity_of(dir);
    e.created = 1;
    e.reserved = cap;
    e.changed = true;
    e.namespace_ = rudivedava::storage::NamespaceRecord{cap, phase, false, identity_of(base_)};
    auto held = open_ledger(state_);
    held.push(e);
    rudivedava::storage::append_journal(held);
    return e;
  }
  std::optional<rudivedava::storage::Entry> entry(const std::string& id) const {
    auto held = open_ledger(state_);
    for (const auto& e : held.entries()) {
      if (e.id == id) return e;
    }
    return std::nullopt;
  }

  mutable rudivedava::storage::Ledgers ledgers_;
  TempDir tmp_;
  ScopedEnv env_;
  std::filesystem::path state_;
  std::filesystem::path base_;
};

}  // namespace rdv_test
