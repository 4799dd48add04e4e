// `storage task-data` from the shell, as a person meets a workspace that
// another version of the program left reserved in the storage ledger.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "duckdb.hpp"
#include "executable.hpp"
#include "json/json.hpp"
#include "storage/manager.hpp"
#include "storage/state.hpp"

namespace rudivedava {
namespace {

namespace fs = std::filesystem;

// Exercises the storage task-data commands on a workspace built by hand. The fixture creates a
// folder holding a small DuckDB database, then writes a matching retained entry into the storage
// ledger under the test's directory. The executable is then run against that directory and has to
// find the entry through the ledger, so folder, identity and entry must agree before the first
// command. A separate check reads the symbol table of the shared library and needs no fixture.
storage::Identity identity_of(const fs::path& p) {
  return storage::Identity::from_metadata(statefile::status(p, statefile::Follow::no).value());
}

class TaskData : public Executable {
 protected:
  void SetUp() override {
    Executable::SetUp();
    base_ = fs::path(dir_) / "work";
    ns_ = base_ / "task-7";
    fs::create_directories(ns_);
    ::chmod(base_.c_str(), 0700);
    ::chmod(ns_.c_str(), 0700);
    {
      // The inner scope closes the connection and database before the entry is written. DuckDB
      // locks a file it has open for writing, so a handle left open here would keep the started
      // program from opening it.
      duckdb::DBConfig config;
      // With both extension options off, DuckDB neither downloads nor loads extensions on its own,
      // so the test doesn't depend on network or home folder.
      config.options.autoinstall_known_extensions = false;
      config.options.autoload_known_extensions = false;
      duckdb::DuckDB db((ns_ / "task.duckdb").string(), &config);
      duckdb::Connection con(db);
      // range(42) yields 0 to 41, the 42 rows that the copy is later checked for.
      ASSERT_FALSE(con.Query("CREATE TABLE frames AS SELECT range AS n FROM range(42)")->HasError());
    }
    storage::Entry e;
    e.id = storage::reservation_nonce();
    e.path = ns_.string();
    e.base = base_.string();
    // The identity comes from the folder's own metadata, without following a symbolic link, so the
    // folder must already exist here.
    e.identity = identity_of(ns_);
    e.created = 1;
    // 8 << 20 is 8388608 bytes. The namespace record below repeats the figure, and the tests
    // expect it again as reserved_bytes and released_bytes.
    e.reserved = 8 << 20;
    e.changed = true;
    // The record holds the identity of the parent folder, while e.identity holds that of the
    // workspace itself.
    e.namespace_ = storage::NamespaceRecord{8 << 20, storage::Phase::retained, false, identity_of(base_)};
    id_ = e.id;
    storage::Ledgers ledgers;
    // The entry is pushed before the journal is appended, and both ledger objects end with SetUp,
    // before a test starts the program.
    auto held = storage::open_ledger(ledgers, dir_);
    held.push(e);
    storage::append_journal(held);
  }

  // Uses EXPECT because a fatal assertion can't be used in a function that returns a value. After
  // a failed status the output is still parsed.
  json::Value result(const Outcome& o) {
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    return json::parse(o.out)["result"];
  }

  fs::path base_;
  fs::path ns_;
  std::string id_;
};

// The steps share one workspace, so their order matters: listing, copying and the refused calls
// need it present, and the confirmed removal comes last.
TEST_F(TaskData, ListsCopiesAndRemovesARetainedWorkspace) {
  json::Value listed = result(run({"--json", "storage", "task-data", "list"}));
  ASSERT_EQ(listed["workspaces"].size(), 1u) << listed;
  json::Value w = listed["workspaces"][0];
  EXPECT_EQ(w["id"], id_);
  EXPECT_EQ(w["path"], ns_.string());
  EXPECT_EQ(w["reserved_bytes"], 8u << 20);
  EXPECT_EQ(w["removable"], true);
  EXPECT_TRUE(w["error"].is_null());
  // People get the same record as indented JSON.
  Outcome human = run({"storage", "task-data", "list"});
  EXPECT_EQ(human.status, 0) << human.err;
  EXPECT_NE(human.out.find("\"id\": \"" + id_ + "\""), std::string::npos) << human.out;

  // A copy opens in DuckDB with the same rows; an existing folder is refused.
  const fs::path copy = base_ / "review";
  json::Value copied = result(run({"--json", "storage", "task-data", "copy", id_, copy.string()}));
  EXPECT_EQ(copied["copied"], id_);
  EXPECT_EQ(copied["database"], (copy / "task.duckdb").string());
  EXPECT_EQ(copied["recovery"], "Keep any task.duckdb.wal beside task.duckdb when opening the copy.");
  {
    duckdb::DBConfig config;
    // Opening the copy read-only keeps the check from changing what it inspects.
    config.options.access_mode = duckdb::AccessMode::READ_ONLY;
    config.options.autoinstall_known_extensions = false;
    config.options.autoload_known_extensions = false;
    duckdb::DuckDB db((copy / "task.duckdb").string(), &config);
    duckdb::Connection con(db);
    EXPECT_EQ(con.Query("SELECT count(*) FROM frames")->GetValue(0, 0).GetValue<int64_t>(), 42);
  }
  // Even an empty existing folder is refused as a destination, and it must still be empty
  // afterwards.
  fs::create_directory(base_ / "taken");
  Outcome refused = run({"--json", "storage", "task-data", "copy", id_, (base_ / "taken").string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(json::parse(refused.out)["error"]["message"], "cannot create a new anchored export folder: File exists");
  EXPECT_TRUE(fs::is_empty(base_ / "taken"));

  // Removal asks for confirmation before anything is read.
  Outcome unconfirmed = run({"storage", "task-data", "remove", id_});
  // A missing confirmation is a usage error with status 2; the confirmed but unknown ID below gets
  // as far as the lookup and fails with status 1.
  EXPECT_EQ(unconfirmed.status, 2);
  EXPECT_TRUE(fs::exists(ns_ / "task.duckdb"));
  Outcome unknown = run({"--json", "storage", "task-data", "remove", std::string(32, '0'), "--confirmed-by-user"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(json::parse(unknown.out)["error"]["message"],
            "No retained workspace has this reservation ID; refresh storage task-data list.");

  // Taken directly before the removal, so that the drop in allocated bytes is due to this
  // workspace alone.
  json::Value before = result(run({"--json", "storage"}));
  json::Value removed = result(run({"--json", "storage", "task-data", "remove", id_, "--confirmed-by-user"}));
  EXPECT_EQ(removed["removed"], id_);
  EXPECT_EQ(removed["released_bytes"], 8u << 20);
  EXPECT_FALSE(fs::exists(ns_));
  json::Value after = result(run({"--json", "storage"}));
  // The subtraction is unsigned: if the allocation had grown, the result would wrap to a huge
  // number and the comparison would still fail.
  EXPECT_EQ(before["allocated_bytes"].get<std::uint64_t>() - after["allocated_bytes"].get<std::uint64_t>(), 8u << 20);
  EXPECT_EQ(after["retained_namespaces"], json::Value::array());
  EXPECT_EQ(result(run({"--json", "storage", "task-data", "list"}))["workspaces"], json::Value::array());
}

TEST(TaskDataModule, ExportsTheSevenTaskStorageFunctions) {
  // The library is looked for in the folder of the executable under test.
  const fs::path module = fs::path(RDV_EXECUTABLE).parent_path() / "librudivedava-dataset.so";
  FILE* nm = ::popen(("nm -D --defined-only " + module.string()).c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string symbols;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, nm)) symbols.append(buf, n);
  // nm exits with an error when it can't read the library, which pclose reports here once the
  // output has been read to its end.
  ASSERT_EQ(::pclose(nm), 0);
  for (const char* name : {"rudivedava_task_budget_new", "rudivedava_task_budget_free", "rudivedava_task_budget_usage",
                           "rudivedava_task_namespace_new", "rudivedava_task_namespace_free",
                           "rudivedava_task_namespace_remove", "rudivedava_task_database_close"}) {
    // " T " marks a defined global function in nm's output. The newline after the name makes it
    // match to its end, so a longer name with the same beginning doesn't count.
    EXPECT_NE(symbols.find(std::string(" T ") + name + "\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace rudivedava
