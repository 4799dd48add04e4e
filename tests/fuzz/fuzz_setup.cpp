// Any bytes either read as a valid setup or are refused with an Error; a
// setup that reads writes back to a file form that reads as the same setup.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "setup/setup.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    setup::Setup first = setup::parse(bytes);
    std::string file = setup::encode_pretty(first);
    setup::Setup again = setup::parse(file);
    if (setup::encode_pretty(again) != file) std::abort();
    if (setup::digest(again) != setup::digest(first)) std::abort();
  } catch (const Error&) {
  }
  try {
    (void)setup::document_from_text(bytes);
  } catch (const Error&) {
  }
  return 0;
}
