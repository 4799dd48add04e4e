/*
 * Exposes the task file system's budgets and namespaces as C functions that report failure by a
 * return code and a text. Calls that can fail run inside `guarded`, which stops C++ exceptions at
 * the C boundary. The opaque handles hold shared pointers, so a namespace keeps its budget alive
 * after the budget handle is freed.
 */
#include "dataset/task_native.h"

#include "duckdb.h"

#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "duckdb/common/exception.hpp"
#include "dataset/task_storage/task_fs.hpp"

struct rudivedava_task_budget {
  std::shared_ptr<rudivedava::Budget> budget;
};

// Freeing this handle drops one reference. A file system or file handle that shares the namespace
// keeps its descriptors open until it goes too.
struct rudivedava_task_namespace {
  std::shared_ptr<rudivedava::Namespace> ns;
};

namespace {

void store_error(char** error, const char* text) {
  if (error == nullptr) return;
  // The extra byte carries the terminating NUL, so "abc" takes 4 bytes.
  std::size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(duckdb_malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  *error = copy;
}

// Runs one call under the error convention: every exception becomes 1 and
// its text.
template <class F>
int32_t guarded(char** error, F&& step) noexcept {
  try {
    step();
    return 0;
  } catch (const std::exception& e) {
    store_error(error, e.what());
  } catch (...) {
    store_error(error, "unknown isolated task filesystem failure");
  }
  return 1;
}

}  // namespace

extern "C" {

int32_t rudivedava_task_budget_new(uint64_t limit, rudivedava_task_budget** budget, char** error) {
  return guarded(error, [&] {
    if (limit == 0) throw std::runtime_error("task extent limit must be positive");
    // The unique_ptr frees the handle if creating the Budget throws; `*budget` is written only
    // after everything has succeeded.
    auto handle = std::make_unique<rudivedava_task_budget>();
    handle->budget = std::make_shared<rudivedava::Budget>(limit);
    *budget = handle.release();
  });
}

void rudivedava_task_budget_free(rudivedava_task_budget* budget) { delete budget; }

int32_t rudivedava_task_budget_usage(rudivedava_task_budget* budget, rudivedava_task_usage* usage, char** error) {
  return guarded(error, [&] {
    rudivedava::Budget& b = *budget->budget;
    // Holding the budget's mutex gives counters from one moment, not a mix from before and after a
    // concurrent write. They are gathered in a local, so a failure leaves the caller's struct
    // untouched.
    std::lock_guard lock(b.mutex);
    rudivedava_task_usage u{};
    u.limit = b.limit;
    u.used = b.used;
    u.peak = b.peak;
    u.refused = b.refused;
    for (const auto& [id, record] : b.records) {
      if (record->uncertain) ++u.uncertain_files;
    }
    u.closed = b.closed.load() ? 1 : 0;
    u.spill_opens = b.spill_opens;
    u.wal_opens = b.wal_opens;
    u.wal_side_opens = b.wal_side_opens;
    *usage = u;
  });
}

int32_t rudivedava_task_namespace_new(const char* path, int64_t device, uint64_t inode,
                                      rudivedava_task_budget* budget, rudivedava_task_namespace** ns,
                                      char** error) {
  return guarded(error, [&] {
    auto handle = std::make_unique<rudivedava_task_namespace>();
    handle->ns = std::make_shared<rudivedava::Namespace>(path, device, inode, budget->budget);
    *ns = handle.release();
  });
}

void rudivedava_task_namespace_free(rudivedava_task_namespace* ns) { delete ns; }

int32_t rudivedava_task_namespace_remove(rudivedava_task_namespace* ns, char** error) {
  return guarded(error, [&] {
    const std::shared_ptr<rudivedava::Namespace>& space = ns->ns;
    // Children go through the bounded file system, so their removal is also taken off the budget.
    // Its RemoveDirectory refuses the namespace root, which is why the root is unlinked separately
    // below.
    rudivedava::BoundedLocalFileSystem fs(space);
    const std::string& root = space->path();
    fs.ListFiles(root, [&](const std::string& name, bool is_directory) {
      std::string child = root + "/" + name;
      if (is_directory) {
        fs.RemoveDirectory(child);
      } else {
        fs.RemoveFile(child);
      }
    });
    const char* moved = "task namespace was moved; anchored contents removed but directory retained";
    struct stat by_name {};
    if (::fstatat(space->parent_fd(), space->leaf().c_str(), &by_name, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error(moved);
    }
    struct stat held {};
    if (::fstat(space->directory_fd(), &held) != 0) {
      throw duckdb::IOException(std::string("isolated task file stat failed: ") + std::strerror(errno));
    }
    // Device and inode must match the held descriptor; otherwise the name now belongs to another
    // directory, which must stay.
    if (by_name.st_dev != held.st_dev || by_name.st_ino != held.st_ino) throw std::runtime_error(moved);
    // AT_REMOVEDIR removes only an empty directory, so leftover entries make this fail.
    if (::unlinkat(space->parent_fd(), space->leaf().c_str(), AT_REMOVEDIR) != 0) {
      throw duckdb::IOException(std::string("isolated task namespace remove failed: ") + std::strerror(errno));
    }
  });
}

int32_t rudivedava_task_database_close(duckdb_database* database, char** error) {
  return guarded(error, [&] { duckdb_close(database); });
}

}  // extern "C"
