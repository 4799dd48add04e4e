// Any byte string either parses or is refused with an Error; a text that
// parses writes back to a text that parses to the same document.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.hpp"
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
  return 0;
}
