// Any byte string either parses or is refused with an Error; a text that
// parses writes back to a text that parses to the same document; and the
// one-pass reading of a compact line accepts only a line that parses, with
// the kept members' texts as they stand in it. A reader that holds the
// member names of lines it accepted reads each line of the text, and the
// text again, as the one-pass reading does, also when it read the first
// part of the line before and reads on; and it never calls a text with a
// line end in it unfinished.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "json/json.hpp"
#include "json/members.hpp"
#include "json/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::ParseOptions options;
  options.max_bytes = 1 << 20;
  try {
    json::Located doc = json::parse_located(text, options);
    std::string compact = json::dump(doc.value);
    json::Value again = json::parse(compact);
    if (json::dump(again) != compact) std::abort();
    (void)json::dump_pretty(doc.value);
    (void)json::describe(doc.value);
  } catch (const Error&) {
  }
  constexpr std::string_view kKeep[] = {"v", "run", "seq"};
  json::CompactLines lines(kKeep);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t start = 0; start < text.size();) {
      const std::string_view rest = text.substr(start);
      std::string_view held[std::size(kKeep)];
      std::string_view full[std::size(kKeep)];
      // The first part of the line, and all of it after that when unfinished.
      const std::size_t line_size = std::min(rest.find('\n'), rest.size());
      (void)lines.line_end(rest.substr(0, line_size / 2 + pass), held);
      const std::optional<std::size_t> by_names = lines.line_end(rest, held, lines.unfinished());
      if (by_names != json::compact_object_line(rest, kKeep, full)) std::abort();
      for (std::size_t k = 0; k < std::size(kKeep); ++k) {
        if (held[k].data() != full[k].data() || held[k].size() != full[k].size()) std::abort();
      }
      if (!by_names && lines.unfinished() && rest.find('\n') != std::string_view::npos) std::abort();
      const std::size_t next = rest.find('\n');
      if (next == std::string_view::npos) break;
      start += next + 1;
    }
  }
  std::string_view raw[std::size(kKeep)];
  const std::optional<std::size_t> end = json::compact_object_line(text, kKeep, raw);
  if (!end) return 0;
  if (*end != text.find('\n')) std::abort();
  try {
    const json::Value line = json::parse(text.substr(0, *end));
    for (std::size_t k = 0; k < std::size(kKeep); ++k) {
      const auto member = line.find(kKeep[k]);
      if ((member == line.end()) != raw[k].empty()) std::abort();
      if (member != line.end() && json::parse(raw[k]) != *member) std::abort();
    }
  } catch (const Error&) {
    std::abort();  // accepted what the strict reading refuses
  }
  return 0;
}
