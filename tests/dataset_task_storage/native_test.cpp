// The seven C functions through their C declarations.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "dataset/task_native.h"
#include "duckdb.h"
#include "statefile/test_support.hpp"
#include "task_storage_support.hpp"

namespace fs = std::filesystem;

namespace {

// The error text of a failed call, freed as the caller must.
std::string take(char* error) {
  // A null error means the call set no text, and must not reach the std::string constructor.
  if (error == nullptr) return "(none)";
  std::string text = error;
  duckdb_free(error);
  return text;
}

// Owns one budget and one namespace admitted under it. Both pointers start null, so the destructor
// can still run after a failed constructor call, since the free functions accept null.
struct Admitted {
  Admitted(const rdv_test::NamespaceDir& dir, uint64_t limit) {
    // EXPECT rather than ASSERT, because a fatal gtest assertion returns from the function and
    // cannot be used in a constructor.
    EXPECT_EQ(rudivedava_task_budget_new(limit, &budget, nullptr), 0);
    // The device and inode are read just before admission, which compares them with the directory
    // it opens.
    struct stat st = dir.status();
    char* error = nullptr;
    EXPECT_EQ(rudivedava_task_namespace_new(dir.path.c_str(), static_cast<int64_t>(st.st_dev), st.st_ino, budget,
                                            &ns, &error),
              0)
        << take(error);
  }
  ~Admitted() {
    rudivedava_task_namespace_free(ns);
    rudivedava_task_budget_free(budget);
  }
  rudivedava_task_usage usage() const {
    rudivedava_task_usage u{};
    EXPECT_EQ(rudivedava_task_budget_usage(budget, &u, nullptr), 0);
    return u;
  }
  std::string remove() const {
    char* error = nullptr;
    int32_t rc = rudivedava_task_namespace_remove(ns, &error);
    // take is called only on failure; it frees the text once and duckdb_message then works on the
    // copy.
    return rc == 0 ? "(ok)" : rdv_test::duckdb_message(take(error));
  }
  rudivedava_task_budget* budget = nullptr;
  rudivedava_task_namespace* ns = nullptr;
};

}  // namespace

TEST(TaskNative, BudgetsFollowTheErrorConvention) {
  rudivedava_task_budget* budget = nullptr;
  char* error = nullptr;
  EXPECT_EQ(rudivedava_task_budget_new(0, &budget, &error), 1);
  EXPECT_EQ(budget, nullptr);
  EXPECT_EQ(take(error), "task extent limit must be positive");  // plain text, not JSON
  // The error pointer may be null: the return code alone still reports the refusal.
  EXPECT_EQ(rudivedava_task_budget_new(0, &budget, nullptr), 1);

  error = nullptr;
  ASSERT_EQ(rudivedava_task_budget_new(1, &budget, &error), 0);
  EXPECT_EQ(error, nullptr);
  rudivedava_task_usage u{};
  ASSERT_EQ(rudivedava_task_budget_usage(budget, &u, nullptr), 0);
  EXPECT_EQ(u.limit, 1u);
  // One zero sum shows that all eight counters of a new budget start at zero.
  EXPECT_EQ(u.used + u.peak + u.refused + u.uncertain_files + u.closed + u.spill_opens + u.wal_opens +
                u.wal_side_opens,
            0u);
  rudivedava_task_budget_free(budget);
  // Freeing null does nothing, and closing a null database below reports success.
  rudivedava_task_budget_free(nullptr);
  rudivedava_task_namespace_free(nullptr);
  duckdb_database none = nullptr;
  EXPECT_EQ(rudivedava_task_database_close(&none, nullptr), 0);
}

TEST(TaskNative, AdmissionFailuresComeInDuckdbsJsonForm) {
  rdv_test::NamespaceDir dir;
  ::chmod(dir.path.c_str(), 0755);
  rudivedava_task_budget* budget = nullptr;
  ASSERT_EQ(rudivedava_task_budget_new(10, &budget, nullptr), 0);
  rudivedava_task_namespace* ns = nullptr;
  char* error = nullptr;
  struct stat st = dir.status();
  // The device and inode match, so the mode 0755 set above is the only ground for refusal: it lets
  // group and others in.
  EXPECT_EQ(rudivedava_task_namespace_new(dir.path.c_str(), static_cast<int64_t>(st.st_dev), st.st_ino, budget, &ns,
                                          &error),
            1);
  EXPECT_EQ(ns, nullptr);
  // take frees the C string, so the copy is kept for both checks below.
  std::string text = take(error);
  EXPECT_EQ(text.substr(0, 23), R"({"exception_type":"IO",)");
  EXPECT_EQ(rdv_test::duckdb_message(text), "task namespace must be private to its owner");
  rudivedava_task_budget_free(budget);
}

TEST(TaskNative, RemovalEmptiesThenRemovesTheAdmittedDirectory) {
  rdv_test::NamespaceDir dir;
  fs::create_directories(dir.path / "spill" / "deeper");
  rdv_test::write_file(dir.file("task.duckdb"), std::string(40, 'd'));
  rdv_test::write_file(dir.file("spill/deeper/s"), std::string(30, 's'));
  // The files hold 40 + 30 = 70 bytes against a limit of 50, yet removal succeeds. Each one fits
  // alone, so removal must not need both charged at the same time.
  Admitted a(dir, 50);
  rudivedava_task_budget_free(a.budget);  // the namespace keeps its budget alive
  // Cleared so that the destructor frees null and not the same budget again.
  a.budget = nullptr;
  EXPECT_EQ(a.remove(), "(ok)");
  EXPECT_FALSE(fs::exists(dir.path));
}

TEST(TaskNative, RemovalStopsAtWhatItCannotProve) {
  {  // moved after admission: the contents go, the directory stays
    rdv_test::NamespaceDir dir;
    rdv_test::write_file(dir.file("task.duckdb"), "db");
    Admitted a(dir, 10);
    fs::rename(dir.path, dir.path.parent_path() / "moved");
    EXPECT_EQ(a.remove(), "task namespace was moved; anchored contents removed but directory retained");
    EXPECT_TRUE(fs::is_empty(dir.path.parent_path() / "moved"));
    // The budget must get back what removal charged, even when the call as a whole reports an
    // error.
    EXPECT_EQ(a.usage().used, 0u);
  }
  {  // a link inside: nothing of the folder holding it is removed
    rdv_test::NamespaceDir dir;
    fs::create_directory(dir.path / "sub");
    rdv_test::write_file(dir.file("sub/file"), "f");
    fs::create_symlink("/etc/passwd", dir.path / "sub" / "link");
    Admitted a(dir, 10);
    EXPECT_EQ(a.remove(), "task namespace contains a symlink");
    // The ordinary file beside the link survives, so the link has to be found before removal
    // starts in that folder.
    EXPECT_TRUE(fs::exists(dir.path / "sub" / "file"));
  }
  {  // a file larger than the whole limit
    rdv_test::NamespaceDir dir;
    rdv_test::write_file(dir.file("small"), std::string(5, 's'));
    rdv_test::write_file(dir.file("task.duckdb"), std::string(20, 'd'));
    Admitted a(dir, 10);
    // 20 bytes cannot fit into 10 even with nothing else charged. The file is refused once and
    // stays on disk.
    EXPECT_EQ(a.remove(), "isolated task logical file extent limit exceeded");
    EXPECT_EQ(a.usage().refused, 1u);
    EXPECT_TRUE(fs::exists(dir.file("task.duckdb")));
  }
}
