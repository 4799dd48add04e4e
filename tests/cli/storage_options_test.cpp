#include "cli/storage_options.hpp"

#include <gtest/gtest.h>

#include "cli/summary.hpp"
#include "fixtures/error_of.hpp"

namespace rudivedava::cli {
namespace {

storage::StoragePolicy saved(std::string on_full, std::optional<std::uint64_t> age = std::nullopt) {
  storage::StoragePolicy p;
  p.on_full = std::move(on_full);
  p.max_age_seconds = age;
  return p;
}

TEST(StorageOptions, OptionsLaidOverTheSavedPolicy) {
  struct Case {
    const char* name;
    StorageArgs args;
    storage::StoragePolicy saved;
    std::optional<std::uint64_t> age;  // expected on success
    std::string on_full;
    std::string failure;  // empty: succeeds
  };
  const std::string needs_delete = "--max-age requires --delete-oldest or a saved delete-oldest policy";
  const Case cases[] = {
      {"seven days over stop", {.max_age = "7d"}, saved("stop"), {}, "", needs_delete},
      {"seven days with delete-oldest", {.delete_oldest = true, .max_age = "7d"}, saved("stop"), 604800, "delete-oldest", ""},
      {"fraction of a second", {.delete_oldest = true, .max_age = "1500ms"}, saved("stop"), {}, "",
       "--max-age must resolve to a whole number of seconds (minimum 1s)"},
      {"two seconds", {.delete_oldest = true, .max_age = "2000ms"}, saved("stop"), 2, "delete-oldest", ""},
      {"saved age kept under stop", {.on_full = "stop"}, saved("delete-oldest", 3600), {}, "", needs_delete},
      {"saved age dropped", {.on_full = "stop", .no_max_age = true}, saved("delete-oldest", 3600), std::nullopt, "stop", ""},
      {"saved age kept", {}, saved("delete-oldest", 3600), 3600, "delete-oldest", ""},
      // --on-full comes after --delete-oldest, so it wins.
      {"on-full wins", {.delete_oldest = true, .on_full = "stop"}, saved("stop"), std::nullopt, "stop", ""},
      {"on-full wins over an age", {.delete_oldest = true, .on_full = "stop", .max_age = "1h"}, saved("stop"), {}, "", needs_delete},
      {"unknown on-full", {.on_full = "shrink"}, saved("stop"), {}, "", "storage on-full policy must be stop or delete-oldest"},
      {"bad size", {.max_space = "12 parsecs"}, saved("stop"), {}, "",
       "unknown storage size unit; use B, KiB, MiB, GiB, TiB, KB, MB, GB or TB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure.empty()) {
      storage::StoragePolicy p = storage_policy_from_args(c.args, c.saved);
      EXPECT_EQ(p.max_age_seconds, c.age);
      EXPECT_EQ(p.on_full, c.on_full);
    } else {
      try {
        storage_policy_from_args(c.args, c.saved);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.text(), c.failure);
        EXPECT_EQ(e.chain().size(), 1u);  // a plain failure of its own text
      }
    }
  }
}

TEST(StorageOptions, SizesAndCountsReplaceTheSavedValues) {
  storage::StoragePolicy p = storage_policy_from_args({.max_space = "1GiB", .max_files = 50}, saved("stop"));
  EXPECT_EQ(p.max_bytes, 1ull << 30);
  EXPECT_EQ(p.max_files, 50u);
  EXPECT_EQ(rdv_fixtures::error_of([&] { storage_policy_from_args({.max_files = 0}, saved("stop")); }),
            "storage file limit must be 1..100000");
}

TEST(StorageOptions, TaskDataLookups) {
  try {
    task_data_entry(nullptr);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "No retained workspace has this reservation ID; refresh storage task-data list.");
  }
  TaskDataEntry usable{"r1", Workspace{"r1", "/tmp/w", 10, true, std::nullopt}, std::nullopt};
  EXPECT_EQ(&task_data_entry(&usable), &usable);
  EXPECT_EQ(task_data_workspace(usable).path, "/tmp/w");
  for (const auto& [reason, text] : {std::pair{std::optional<std::string>("Owner still running."), "Owner still running."},
                                     std::pair{std::optional<std::string>(), "Workspace is unavailable."}}) {
    TaskDataEntry broken{"r2", std::nullopt, reason};
    try {
      task_data_workspace(broken);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), text);
    }
  }
}

TEST(Summary, Durations) {
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0ms"},        {999, "999ms"}, {1000, "1s"},      {1500, "1500ms"},
                                                         {61001, "61001ms"}, {60000, "1m"},  {90000, "1m30s"}, {3600000, "1h"},
                                                         {5400000, "1h30m"}, {86400000, "24h"}, {3661000, "1h1m1s"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(summary::duration(ms), text) << ms;
  EXPECT_EQ(summary::due_in(999), "now");
  EXPECT_EQ(summary::due_in(90500), "in 1m30s");
}

TEST(Summary, StorageQuotaLines) {
  struct Case {
    const char* name;
    storage::QuotaStatus quota;
    bool saved;
    const char* text;
  };
  const storage::QuotaStatus busy{.allocated_bytes = 2048,
                                  .files = 1,
                                  .active_reservations = 2,
                                  .reserved_bytes = 512,
                                  .externally_changed_files = 1,
                                  .over_limit = true,
                                  .policy = {1024, 1, 604800, "delete-oldest"},
                                  .retained_namespaces = 1,
                                  .ledger = "/s/storage-ledger.json"};
  const char* busy_lines =
      "Using 2 KiB of 1 KiB (1 of 1 files) · when full: delete-oldest\n"
      "Files older than 168h are removed.\n"
      "Over limit: new saves stop until files are removed or the limits are raised (storage configure).\n"
      "2 file(s) being written now (512 B reserved).\n"
      "1 file(s) changed outside Rudivedava; they are kept and never removed automatically.\n"
      "1 retained task workspace(s); see rudivedava storage task-data list.\n"
      "Ledger: /s/storage-ledger.json\n"
      "Use storage --json for full details.\n";
  const std::string saved_busy = std::string("Saved the storage policy.\n") + busy_lines;
  const Case cases[] = {
      {"quiet store",
       {.allocated_bytes = 1536,
        .files = 3,
        .free_bytes = 5368709120,
        .policy = {1073741824, 100, std::nullopt, "stop"},
        .ledger = "/s/storage-ledger.json"},
       false,
       "Using 1.5 KiB of 1 GiB (3 of 100 files) · when full: stop · 5 GiB free on disk\n"
       "Ledger: /s/storage-ledger.json\n"
       "Use storage --json for full details.\n"},
      {"busy store", busy, false, busy_lines},
      {"busy store after configure", busy, true, saved_busy.c_str()},
  };
  for (const Case& c : cases) EXPECT_EQ(summary::storage(c.quota, c.saved), c.text) << c.name;
}

}  // namespace
}  // namespace rudivedava::cli
