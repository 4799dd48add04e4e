#pragma once
// The program's JSON: nlohmann::json as the document model (objects keep
// their keys in byte order; unsigned, signed and double numbers kept apart),
// a strict reader with exact messages and positions, and a compact writer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "error/error.hpp"

namespace rudivedava::json {

using Value = nlohmann::json;

// Deepest nesting of arrays and objects a text may hold.
inline constexpr std::size_t kMaxDepth = 127;

struct ParseOptions {
  std::size_t max_depth = kMaxDepth;
  // Texts longer than this are refused before any byte is examined.
  std::size_t max_bytes = SIZE_MAX;
  // Readers with a message set of their own: a key repeated in one object
  // (default "duplicate field `KEY`") and a number too large for a double
  // (default "number out of range"); the position is added either way.
  std::string_view duplicate_key_message;
  std::string_view non_finite_message;
};

// Where each value of a parsed text stood, for messages about records read
// from text. Offsets are byte offsets into the text.
struct Loc {
  struct Member {
    std::string key;
    std::size_t key_end = 0;  // offset just after the key's closing quote
    std::unique_ptr<Loc> loc;
  };
  std::size_t start = 0;  // offset of the value's first byte
  std::size_t end = 0;    // offset just after the value's last byte
  std::vector<Member> members;  // objects: in text order
  std::vector<Loc> items;       // arrays
};

// A parsed text with the locations of its values.
struct Located {
  Value value;
  Loc loc;
  std::string text;  // a copy of the source, for line and column numbers
};

// Strict reading: duplicate keys at any depth, the nesting limit, trailing
// characters and malformed text are refused with Error messages that end
// " at line L column C".
Value parse(std::string_view text, const ParseOptions& options = {});
Located parse_located(std::string_view text, const ParseOptions& options = {});

// " at line L column C" for a byte offset of a text, counted as the reader
// counts: the column is the number of bytes of the line before the offset.
std::string position_suffix(std::string_view text, std::size_t offset);

// ---- writing ----------------------------------------------------------

// Compact text: no whitespace, only '"', '\\' and bytes 0x00-0x1F escaped,
// doubles in their shortest form, non-finite doubles as null.
void write(std::string& out, const Value& value);
std::string dump(const Value& value);
// Indented text, two spaces per level, for human-facing JSON output.
std::string dump_pretty(const Value& value);

void write_string(std::string& out, std::string_view text);
// The shortest digits that read back to the same double: 1.0, 0.5, 1e+16, 1e-6.
void write_double(std::string& out, double value);
std::string format_double(double value);
// Shortest digits in plain notation without exponent: 10, 0.5, 0.0000001.
std::string plain_decimal(double value);

// Compact text on one line, or pretty text over indented lines.
enum class Layout : std::uint8_t { compact, pretty };

// Writes a record field by field in declaration order.
class Writer {
 public:
  explicit Writer(std::string& out, Layout layout = Layout::compact) : out_(out), pretty_(layout == Layout::pretty) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool v);
  Writer& u64(std::uint64_t v);
  Writer& i64(std::int64_t v);
  Writer& f64(double v);
  Writer& string(std::string_view v);
  Writer& value(const Value& v);  // a document value, keys in map order

  template <class T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    put(v);
    return *this;
  }
  Writer& field_value(std::string_view name, const Value& v) { return key(name).value(v); }

  std::string& out() { return out_; }

 private:
  void put(bool v) { boolean(v); }
  void put(std::uint64_t v) { u64(v); }
  void put(std::uint32_t v) { u64(v); }
  void put(std::int64_t v) { i64(v); }
  void put(double v) { f64(v); }
  void put(std::string_view v) { string(v); }
  void put(const std::string& v) { string(v); }
  void put(const char* v) { string(v); }
  void before_value();
  void newline();

  struct Level {
    bool array;
    bool empty;
  };
  std::string& out_;
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
};

}  // namespace rudivedava::json
