#pragma once
// Strict reading that keeps only some members of a record.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "json/json.hpp"

namespace rudivedava::json {

// What a reading of some members found.
struct MembersFound {
  bool object = false;      // the text is an object
  std::bitset<16> present;  // bit k: it has the member named keep[k]
};

// The same reading as `parse`, with the same refusals, keeping of an
// outermost object only the members named in `keep` (the first 16), each
// into its place in `kept`: the rest is checked but not stored, so a record
// with a large field costs little more than its text. No map is built, and
// a string read into a place that holds one keeps its room, so that a
// caller reading record after record into the same places allocates
// nothing. A place whose member is absent keeps what it held.
MembersFound parse_members(std::string_view text, std::span<const std::string_view> keep, std::span<Value> kept,
                           const ParseOptions& options = {});

// One pass over a line of compact JSON (no white space outside strings, as
// the writer makes it) that finds its line end while it checks it: the
// offset of the line end after the object that starts `text`, when `parse`
// with the default options accepts the line before it as it stands. Each
// top-level member named in `keep` has its value's text, as it stands, in
// its place in `raw` (empty when absent). Nothing when the line is not such
// an object, has no line end, or holds what this reading leaves to `parse`
// (white space between values, an escaped key, a number of more than 19
// digits before its point or 2 in its exponent, an object of more than 16
// members): the caller reads
// that line with `parse` or `parse_members`, which gives the verdict and
// the message. It never accepts a line they refuse.
std::optional<std::size_t> compact_object_line(std::string_view text, std::span<const std::string_view> keep,
                                               std::span<std::string_view> raw);

// compact_object_line for line after line of a log whose records come in a
// few shapes, keeping the same members: the names of the top-level members
// of the last lines it accepted are held (up to 8 lists of them), and a
// line whose members bear the same names in the same order as one of those
// lists is read by matching the names' bytes where they stand and reading
// only the values; where its first bytes are those of the last line of
// that list but for the digits of whole numbers, it is read on from their
// end. Any other line is read in full, and its names are held.
// It accepts exactly the lines compact_object_line accepts, with the same
// members' texts in `raw`.
class CompactLines {
 public:
  // The names in `keep` must outlive the reader.
  explicit CompactLines(std::span<const std::string_view> keep);

  // With `more`, the text starts with all of the text of the last call,
  // whose line was unfinished, and holds more after it: the reading goes on
  // where the last one stopped, where it can.
  std::optional<std::size_t> line_end(std::string_view text, std::span<std::string_view> raw, bool more = false) {
    const std::size_t end = find_line_end(text, raw, more);
    if (end == kNoLineEnd) return std::nullopt;
    return end;
  }

  // After a line was refused: whether the text ended before anything was
  // found wrong in it, which means that no line end is in it, so that the
  // line may still be whole once more of it comes.
  bool unfinished() const { return unfinished_; }

  // Whether the verdict on the last line came of a list of names held from
  // an earlier one.
  bool matched() const { return matched_; }

 private:
  // line_end's offset, or kNoLineEnd: a plain number comes back in a
  // register, where an optional was built in memory and read back whole,
  // which held up every line.
  static constexpr std::size_t kNoLineEnd = static_cast<std::size_t>(-1);
  std::size_t find_line_end(std::string_view text, std::span<std::string_view> raw, bool more);

  struct Shape {
    // For each member, the bytes from the one before its key ('{' or ',')
    // to the colon after it; those after them are zero.
    std::array<std::array<char, 32>, 16> names{};
    std::array<std::uint8_t, 16> sizes{};
    std::array<std::int8_t, 16> kept{};  // its place in keep_, or -1
    std::size_t count = 0;
  };
  static constexpr std::size_t kShapes = 8;

  // Where the last line ran out, within a string member read by a held
  // list, every byte of it from there to the text's end plain: its reading
  // goes on from `at` (none when 0) once more of the line has come.
  struct Resume {
    std::size_t shape = 0;
    std::size_t member = 0;
    std::size_t value_begin = 0;
    std::size_t at = 0;
    // Where each text in `raw` stood, and its size (0: none).
    std::array<std::pair<std::size_t, std::size_t>, 4> raw{};
  };

  // For each list, the first bytes of the last line it read from its start,
  // up to the end of a member's value: a line whose bytes are the same but
  // for the digits of the whole numbers among them reads as that one did
  // up to there, so it is read on from there.
  static constexpr std::size_t kPrefixBytes = 128;
  struct Prefix {
    std::size_t member = 0;  // the members within the prefix
    std::size_t size = 0;    // its bytes; none held when 0
    std::array<char, kPrefixBytes> bytes{};
    // Bit k: byte k is a digit of a whole number; leads, the first of two
    // or more digits, which may not become a zero.
    std::array<std::uint64_t, 2> numbers{};
    std::array<std::uint64_t, 2> leads{};
    std::array<std::pair<std::size_t, std::size_t>, 4> raw{};  // the kept members' texts within it
    std::uint16_t misses = 0;  // the lines read from their start since one was read from here
  };
  // After a line of list `match` was accepted, read from its start or from
  // the prefix.
  void note_prefix(std::size_t match, bool from_start, const unsigned char* data, const std::array<std::size_t, 16>& ends);
  void hold_prefix(std::size_t match, const unsigned char* data, const std::array<std::size_t, 16>& ends);
  static bool prefix_matches(const Prefix& prefix, const unsigned char* data, std::size_t n);

  std::span<const std::string_view> keep_;
  std::uint64_t keep_sizes_ = 0;  // bit k: a kept member's name has k bytes
  std::array<Shape, kShapes> shapes_;
  std::size_t held_ = 0;  // shapes_ in use
  std::size_t next_ = 0;  // the one replaced when all are in use
  Resume resume_;
  std::array<Prefix, kShapes> prefixes_;
  bool unfinished_ = false;
  bool matched_ = false;
};

}  // namespace rudivedava::json
