// Any text either reads as a storage ledger, a journal header or a journal
// record, or is refused with an Error; a ledger that reads writes back to a
// text that reads to the same ledger.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "storage/ledger.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    storage::Ledger ledger = storage::parse_ledger(text);
    std::string written = storage::serialize_ledger(ledger);
    if (storage::serialize_ledger(storage::parse_ledger(written)) != written) std::abort();
  } catch (const Error&) {
  }
  try {
    (void)storage::parse_journal_header(text);
  } catch (const Error&) {
  }
  try {
    storage::JournalRecord record = storage::parse_journal_record(text);
    std::string line;
    if (record.put) storage::append_put_record(line, record.seq, *record.put);
    if (record.remove) storage::append_remove_record(line, record.seq, *record.remove);
    if (!line.empty()) {
      storage::JournalRecord again = storage::parse_journal_record(line);
      if (again.seq != record.seq || again.remove != record.remove || again.put.has_value() != record.put.has_value())
        std::abort();
    }
  } catch (const Error&) {
  }
  return 0;
}
