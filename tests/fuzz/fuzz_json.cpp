// Any byte string either parses or is refused with an Error; a text that
// parses writes back to a text that parses to the same document; and the
// one-pass reading of a compact line accepts only a line that parses, with
// the kept members' texts as they stand in it.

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
