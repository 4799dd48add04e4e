#pragma once
/* The isolated task storage as seven C functions with plain names: budgets
 * and namespaces are made, measured, freed and removed, and a database
 * handle is closed, under one error convention. Results are 0 for success
 * and 1 for failure; on failure, when `error` is not null, a new
 * NUL-terminated text allocated with duckdb_malloc is stored there (null
 * when that allocation fails), which the caller frees with duckdb_free.
 * No exception leaves these functions. They live in the dataset layer's
 * module (src/dataset/task_storage), which exports them; the rest of the program
 * calls them through the layer's table below. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rudivedava_task_budget rudivedava_task_budget;
typedef struct rudivedava_task_namespace rudivedava_task_namespace;
/* DuckDB's database handle (duckdb_database) is a pointer to this. */
struct _duckdb_database;

/* Nine counters, in this order. */
typedef struct rudivedava_task_usage {
  uint64_t limit;
  uint64_t used;
  uint64_t peak;
  uint64_t refused;
  uint64_t uncertain_files;
  uint64_t closed;
  uint64_t spill_opens;
  uint64_t wal_opens;
  uint64_t wal_side_opens;
} rudivedava_task_usage;

int32_t rudivedava_task_budget_new(uint64_t limit, rudivedava_task_budget** budget, char** error);
void rudivedava_task_budget_free(rudivedava_task_budget* budget);
int32_t rudivedava_task_budget_usage(rudivedava_task_budget* budget, rudivedava_task_usage* usage, char** error);
int32_t rudivedava_task_namespace_new(const char* path, int64_t device, uint64_t inode,
                                      rudivedava_task_budget* budget, rudivedava_task_namespace** ns,
                                      char** error);
void rudivedava_task_namespace_free(rudivedava_task_namespace* ns);
int32_t rudivedava_task_namespace_remove(rudivedava_task_namespace* ns, char** error);
int32_t rudivedava_task_database_close(struct _duckdb_database** database, char** error);

#ifdef __cplusplus
}

namespace rudivedava::dataset {

/* The seven functions and DuckDB's duckdb_free, as the loaded layer has
 * them. */
struct TaskNative {
  decltype(&rudivedava_task_budget_new) budget_new = nullptr;
  decltype(&rudivedava_task_budget_free) budget_free = nullptr;
  decltype(&rudivedava_task_budget_usage) budget_usage = nullptr;
  decltype(&rudivedava_task_namespace_new) namespace_new = nullptr;
  decltype(&rudivedava_task_namespace_free) namespace_free = nullptr;
  decltype(&rudivedava_task_namespace_remove) namespace_remove = nullptr;
  decltype(&rudivedava_task_database_close) database_close = nullptr;
  void (*free_text)(void*) = nullptr;
};

}  // namespace rudivedava::dataset
#endif
