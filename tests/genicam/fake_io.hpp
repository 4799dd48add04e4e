/*
 * Stands in for a camera behind an Evaluator. The evaluator's traffic passes through read_memory
 * and write_memory, which count, log and can fail, while tests use poke and peek to reach the same
 * bytes unnoticed. map_of builds a map from a few nodes, and failure and read turn results and
 * errors into strings that one comparison can check.
 */
#pragma once
// An in-memory register space for node map tests: sparse bytes (zero where
// never written), counters, and injected device failures.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/error.hpp"
#include "genicam/evaluator.hpp"
#include "types/types.hpp"

namespace rdv_test {

class FakeIo : public rudivedava::types::RegisterIo {
 public:
  struct Write {
    std::uint64_t address;
    std::vector<std::uint8_t> bytes;
  };

  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    // Counted before the injected failure, so failed reads are included.
    ++reads;
    // Only a read starting exactly here fails; one that merely covers the address succeeds. The
    // failure repeats until the test resets the field.
    if (fail_reads_at && *fail_reads_at == address) {
      throw rudivedava::Error(rudivedava::Category::unavailable, "device read failed at " + std::to_string(address));
    }
    std::vector<std::uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = byte(address + i);
    // Plays a device that returns one byte too few. The read must ask for at least one byte.
    if (short_reads_at && *short_reads_at == address) out.pop_back();
    return out;
  }

  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    // A failed write changes no memory and isn't logged.
    if (fail_writes_at && *fail_writes_at == address) {
      throw rudivedava::Error(rudivedava::Category::timeout, "device write timed out");
    }
    writes.push_back(Write{address, bytes});
    poke(address, bytes);
  }

  void poke(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) memory_[address + i] = bytes[i];
  }
  // A little-endian integer of `length` bytes.
  void poke_le(std::uint64_t address, std::uint64_t value, std::size_t length) {
    // 0x1234 with length 2 stores 0x34, then 0x12. The length must not exceed 8, the bytes in the
    // value.
    for (std::size_t i = 0; i < length; ++i) memory_[address + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::vector<std::uint8_t> peek(std::uint64_t address, std::size_t length) const {
    std::vector<std::uint8_t> out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = byte(address + i);
    return out;
  }

  std::size_t reads = 0;
  std::vector<Write> writes;
  std::optional<std::uint64_t> fail_reads_at;
  std::optional<std::uint64_t> fail_writes_at;
  std::optional<std::uint64_t> short_reads_at;

 private:
  std::uint8_t byte(std::uint64_t address) const {
    // Looked up with find, since operator[] would insert an entry for each address read and can't
    // be used in a const method.
    auto it = memory_.find(address);
    return it == memory_.end() ? 0 : it->second;
  }
  std::unordered_map<std::uint64_t, std::uint8_t> memory_;
};

// A description holding `body` as its top-level nodes.
inline std::string description(const std::string& body) {
  // The Port is added here so that registers in the body can name Device as their pPort without
  // defining it.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RegisterDescription>\n" + body +
         "\n<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

inline rudivedava::genicam::Evaluator map_of(const std::string& body) {
  return rudivedava::genicam::Evaluator::parse(description(body));
}

// The error text with causes, or "(accepted)".
template <class F>
std::string failure(F&& f) {
  // Only Error becomes text; an exception of another type escapes and fails the test.
  try {
    f();
  } catch (const rudivedava::Error& e) {
    return e.text();
  }
  return "(accepted)";
}

// The value read, written as JSON, or the error text.
inline std::string read(const rudivedava::genicam::Evaluator& map, FakeIo& io, const std::string& name) {
  try {
    // A string value keeps its JSON quotes, which tells it apart from an error text.
    return map.value(io, name).dump();
  } catch (const rudivedava::Error& e) {
    return e.text();
  }
}

}  // namespace rdv_test
