/*
 * Builds the dataset part of the contract as one JSON object of fixed facts and sentences. A
 * single function first makes the nested limits and media objects, then moves both into the object
 * it returns. It reads no dataset, slot or setting, so each call gives an equal value and it can
 * be called with no dataset open.
 */
#include "dataset/contract.hpp"

namespace rudivedava::dataset {

// The values are literals, not taken from the constants the running code uses, so a limit changed
// there must be changed here as well. For example 100000 rows, 16777216 bytes and 8388608 bytes
// under model_snapshot repeat kModelRows, kModelTransferBytes and kModelBatchBytes of the
// coordinator, and the 300000 in query_timeout_ms repeats the bound in its timeout refusal.
json::Value schema_contract() {
  using V = json::Value;
  // Sizes are plain bytes: 8589934592 is 8 GiB, 16777216 is 16 MiB and 8388608 is 8 MiB. Some
  // entries are numbers and others are text, such as "0..300000 (0 means 30000)" where zero has
  // its own meaning, so a reader of this object can't treat them all as numbers. The context key
  // pattern takes one letter and up to 31 more characters, so a key has 1 to 32 characters.
  V limits = {
      {"checked_export_bytes",
       "positive finite max_bytes bounds generated data files, manifest and README together, including staging; "
       "DuckDB query scratch spill retains the separate session limit"},
      {"checked_export_default_formats", V::array({"csv"})},
      {"checked_export_timeout_ms", "1..600000"},
      {"checked_query_result_bytes",
       {{"includes", "complete JSON response; truncated and truncation_reason mark omitted rows"},
        {"max", 8388608},
        {"min", 256}}},
      {"context", {{"entries", 16}, {"key", "^[a-z][a-z0-9_]{0,31}$"}, {"value_bytes", 256}}},
      {"max_bytes_default", 8589934592ULL},
      {"max_bytes_min", 16777216},
      {"model_snapshot",
       {{"max_arrow_bytes", 16777216},
        {"max_batch_bytes", 8388608},
        {"max_rows", 100000},
        {"timeout", "one query_timeout_ms budget for engine setup, complete snapshot transfer and SQL"}}},
      {"note_bytes", 4096},
      {"query_limit", "1..10000 rows (default 1000)"},
      {"query_result_bytes", 8388608},
      {"query_timeout_ms", "0..300000 (0 means 30000)"},
      {"sql_bytes", 65536},
  };
  V media = {
      {"default", "none"},
      {"index",
       "media.csv (plus media.<format> for each other requested format) with columns table, id, export_path "
       "(relative, forward slashes), sha256, bytes, group"},
      {"layout",
       "images/<file> for captures and videos/<file> for recordings; with group_by KEY, images/<tag value>/<file> "
       "(videos/<tag value>/<file>), and _unlabeled when the tag is empty"},
      {"modes", V::array({"none", "images", "all"})},
      {"result",
       "media: {mode, group_by, copied, bytes, skipped, skipped_files[{table,id,reason}] (first 100)}; present only "
       "when mode is not none"},
      {"storage",
       "copies go through the storage budget and are preflighted with the data files; nothing is overwritten; "
       "rows without a recorded digest and missing, resized or changed source files are skipped and listed in "
       "manifest.json media.skipped"},
      {"tables",
       "images copies files of the captures table and all also of recordings; with --tables, only the listed ones "
       "among those are copied"},
  };
  // Braces that hold key and value pairs build objects here, so lists are spelled with V::array.
  // The exit codes are object keys and therefore strings, "2" to "6". The limits and media objects
  // are moved from in this statement and must not be used after it.
  return {
      {"checked_commands",
       "dataset_open_if binds expected_slot_id (null means empty); dataset_close_if, dataset_note_if, "
       "dataset_query_if, dataset_model_query_if and dataset_export_if require the exact current slot_id; stale "
       "requests have no effects on a replacement"},
      {"default_formats", V::array({"parquet", "csv"})},
      {"exit_codes",
       {{"2", "bad input: wrong extension, unknown table, more than one statement"},
        {"3", "the dataset is locked by another process; reach it with --session NAME"},
        {"4", "query timed out"},
        {"5", "format unsupported in this build"},
        {"6", "Storage full: dataset size limit, free-space floor or storage budget"}}},
      {"export",
       "a new folder with data files, manifest.json (schema, units, sha256) and README.md (loading snippets and a "
       "summary for AI tools); an existing folder is refused"},
      {"export_media", std::move(media)},
      {"file", "one .duckdb file per dataset, owned by one session; existing files are never overwritten"},
      {"formats", V::array({"csv", "parquet", "json", "jsonl"})},
      {"identity",
       "dataset_id identifies the persistent file; slot_id is an opaque coordinator token for one open instance and "
       "changes after close/reopen, including the same file"},
      {"limits", std::move(limits)},
      {"model_query",
       "dataset_model_query_if copies all four standard base tables into a bounded private in-memory engine, "
       "validates their exact schema before scanning, removes camera serials and normalizes private locator "
       "metadata before arbitrary SQL, and blocks external access, extensions and persistent secrets; its engine "
       "holds at most 32 MiB of memory and spills only into a private folder of its own, at most 1 GiB; the copy "
       "is kept while the dataset stays open, brought up to date from what the catalogue changed before each query, "
       "and removed with its folder when the dataset closes; "
       "transfer limits and engine memory settings are not a process-memory or shared-source disk quota; "
       "unsupported builds and exceeded limits fail without a raw-query fallback"},
      {"query", "one SELECT/WITH statement; read-only; external files blocked; rolled back"},
      {"schema_version", 1},
      {"tables",
       {{"captures",
         "one row per saved image: wall_ms, camera, frame, format, bytes, path, sha256, destination, context (JSON "
         "text)"},
        {"events", "notes, dataset_opened/closed and data_gap"},
        {"recordings", "one row per finished local recording: start_ms, end_ms, camera, path, bytes, sha256, codec"}}},
      {"time_base", "UTC Unix milliseconds, host clock"},
  };
}

}  // namespace rudivedava::dataset
