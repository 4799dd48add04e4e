// The task storage handles: the native error text rule, and the close and
// drop of a task dataset, over a scripted native table and the real one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "dataset/task/task.hpp"
#include "storage_namespace/workspace.hpp"
#include "workspace_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::dataset;
using rdv_fixtures::error_of;

namespace {

// What the scripted functions saw, and what they answer.
struct Script {
  // Counts the error texts handed back for release, which shows whether each one is freed exactly
  // once.
  int freed_texts = 0;
  int freed_namespaces = 0;
  int closes = 0;
  const char* close_error = nullptr;  // database_close fails with this text
};
// The scripted functions capture nothing, so their state is kept here. Tests that use them reset
// it first, or counts would carry over.
Script script;

// Allocated with malloc, terminator included, because the scripted free_text releases it with
// free.
char* text(const char* s) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(s) + 1));
  std::strcpy(copy, s);
  return copy;
}

TaskNative scripted() {
  TaskNative n;
  // The limit picks the outcome, so each case of the error rule can be reached through the
  // ordinary create call; any limit above 4 simply succeeds.
  n.budget_new = [](uint64_t limit, rudivedava_task_budget** out, char** error) -> int32_t {
    if (limit == 1) return 1;                       // failure without a diagnostic
    if (limit == 2) {                                // success that still leaves a text
      *error = text("ignored");
      *out = reinterpret_cast<rudivedava_task_budget*>(&script);
      return 0;
    }
    if (limit == 3) {                                // invalid UTF-8
      *error = text("bad \xff byte");
      return 1;
    }
    if (limit == 4) return 0;                        // success without a handle
    *out = reinterpret_cast<rudivedava_task_budget*>(&script);
    return 0;
  };
  // The budget handle is the address of the global script, not an allocation, so there is nothing
  // to free.
  n.budget_free = [](rudivedava_task_budget*) {};
  n.namespace_free = [](rudivedava_task_namespace*) { ++script.freed_namespaces; };
  // Clears the caller's handle even when it fails, and counts calls so a test can see whether a
  // close was tried again.
  n.database_close = [](struct _duckdb_database** db, char** error) -> int32_t {
    ++script.closes;
    *db = nullptr;
    if (script.close_error == nullptr) return 0;
    *error = text(script.close_error);
    return 1;
  };
  n.free_text = [](void* p) {
    ++script.freed_texts;
    std::free(p);
  };
  return n;
}

// Built once and kept for the whole process, so handles that outlive a test's scope can still
// refer to it.
const TaskNative& fake() {
  static const TaskNative table = scripted();
  return table;
}

}  // namespace

TEST(TaskHandles, ApplyTheNativeErrorTextRule) {
  script = {};
  EXPECT_EQ(error_of([] { task::TaskExtentBudget::create(1, fake()); }),
            "isolated task filesystem failed without a diagnostic");
  // The return code decides, not the text: a zero code is success even with a text set, but that
  // text must still be freed, hence the count of 1.
  EXPECT_EQ(error_of([] { task::TaskExtentBudget::create(2, fake()); }), "(no error)");
  EXPECT_EQ(script.freed_texts, 1);
  // The byte 0xff is not valid UTF-8 and comes out as the replacement character U+FFFD, encoded as
  // ef bf bd.
  EXPECT_EQ(error_of([] { task::TaskExtentBudget::create(3, fake()); }), "bad \xef\xbf\xbd byte");
  EXPECT_EQ(script.freed_texts, 2);
  // A zero code without a handle is still an error, caught before a null budget can be used.
  EXPECT_EQ(error_of([] { task::TaskExtentBudget::create(4, fake()); }), "missing task budget");
}

TEST(TaskHandles, CloseAndDropFollowTheEngineAndTheLease) {
  script = {};
  storage::Ledgers ledgers;
  auto budget = task::TaskExtentBudget::create(100, fake());
  auto directory = std::make_shared<const storage::output_directory::OutputDirectoryData>(
      storage::output_directory::OutputDirectoryData{"/nowhere/ns", nullptr});
  // Builds a dataset with no native namespace and, on request, an engine handle that is only the
  // address of a static int; the scripted close never dereferences it.
  auto dataset = [&](storage::namespace_::LeaseRef lease, bool with_database) {
    static int engine;
    return std::make_unique<task::TaskDataset>(task::TaskDataset::Parts{
        DatasetStatus{}, std::move(lease), directory, budget, nullptr,
        with_database ? reinterpret_cast<struct _duckdb_database*>(&engine) : nullptr});
  };

  {  // nothing to close: nothing is touched
    auto d = dataset(nullptr, false);
    d->close();
    d->close();
  }
  // Two closes and the drop release the namespace once between them.
  EXPECT_EQ(script.freed_namespaces, 1);

  {  // a removed namespace skips the ledger, even with a lease whose ledger cannot be read
    auto lease = std::make_shared<storage::namespace_::RetainedNamespaceLease>(ledgers,
        storage::namespace_::RetainedNamespaceLease::Parts{"/nowhere/state", "x", "", directory, 100, {}, true});
    auto d = dataset(lease, false);
    // The mark must come before close: with it set, close does not go to the ledger under
    // /nowhere/state, which does not exist.
    d->mark_namespace_removed();
    d->close();
  }

  // A released lease: close fails, dropping reports it and still frees.
  auto released = std::make_shared<storage::namespace_::RetainedNamespaceLease>(ledgers,
      storage::namespace_::RetainedNamespaceLease::Parts{"/nowhere/state", "x", "", directory, 100, {}, true});
  released->mark_released();
  {
    auto d = dataset(released, false);
    EXPECT_EQ(error_of([&] { d->close(); }), "task namespace reservation was released");
    // The destructor prints its failure where close throws it, so stderr is captured around the
    // reset.
    testing::internal::CaptureStderr();
    d.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rudivedava: task storage retained at /nowhere/ns: task namespace reservation was released\n");
  }
  // Three datasets have been dropped so far, and each released its namespace, the failed one
  // included.
  EXPECT_EQ(script.freed_namespaces, 3);

  // A failed engine close makes every later close fail, the drop's included.
  script.close_error = "engine would not close";
  {
    auto d = dataset(nullptr, true);
    EXPECT_EQ(error_of([&] { d->close(); }), "engine would not close");
    EXPECT_EQ(d->status()->last_error, "engine would not close");
    // After a failed engine close nobody can tell whether the files are still in use, so the
    // second call gives a different error and does not ask the engine again; the close count stays
    // at 1.
    EXPECT_EQ(error_of([&] { d->close(); }), "task engine close is uncertain; retained files must not be removed");
    EXPECT_EQ(script.closes, 1);
    testing::internal::CaptureStderr();
    d.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "rudivedava: task storage retained at /nowhere/ns: task engine close is uncertain; retained files must "
              "not be removed\n");
  }
  // The native namespace is released even when the engine close stays uncertain; what is retained
  // is the files.
  EXPECT_EQ(script.freed_namespaces, 4);
}

class TaskDatasetLedger : public rdv_test::WorkspaceTest {};

TEST_F(TaskDatasetLedger, ClosingMarksTheReservationRetained) {
  // Starts in the active phase, so the retained phase found at the end can only come from the
  // close.
  storage::Entry e = reserve("ns", storage::Phase::active);
  auto listed = list_workspaces();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed[0].recovered) << listed[0].error.value_or("");
  const auto& lease = listed[0].recovered->lease();

  // No table is passed here, so this budget and the namespace below use the real native functions.
  auto budget = task::TaskExtentBudget::create(e.reserved);
  // Device and inode are read from the descriptor the lease holds, not by looking up the path
  // again, so they belong to the directory that was recovered.
  auto st = statefile::status(lease->directory()->directory->fd()).value();
  rudivedava_task_namespace* ns = nullptr;
  task::create_namespace(e.path.c_str(), static_cast<std::int64_t>(st.device), st.inode, *budget, &ns);
  ASSERT_NE(ns, nullptr);
  task::Usage before = budget->usage();
  // There is no database to close, which leaves the reservation as the thing to settle.
  task::TaskDataset d(task::TaskDataset::Parts{std::nullopt, lease, lease->directory(), budget, ns, nullptr});
  d.close();
  EXPECT_EQ(entry(e.id)->namespace_->phase, storage::Phase::retained);
  task::Usage after = budget->usage();
  // Closing changes the phase only: the budget's usage is the same byte for byte, so nothing is
  // charged or given back.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}
