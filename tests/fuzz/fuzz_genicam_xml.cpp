// Any description text either parses into a node map or is refused with an
// Error; a node map that parses lists its features against a register space
// of zeros (and of ones) without failing outside an Error.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "genicam/node_map.hpp"

namespace {

// Every register reads as one byte value; writes are accepted and dropped.
class FlatIo : public rudivedava::types::RegisterIo {
 public:
  explicit FlatIo(std::uint8_t fill) : fill_(fill) {}
  std::vector<std::uint8_t> read_memory(std::uint64_t, std::size_t length) override {
    if (length > (1u << 20)) throw rudivedava::Error("read too long");
    return std::vector<std::uint8_t>(length, fill_);
  }
  void write_memory(std::uint64_t, const std::vector<std::uint8_t>&) override {}

 private:
  std::uint8_t fill_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  try {
    genicam::NodeMap map = genicam::NodeMap::parse(xml);
    for (std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
      FlatIo io(fill);
      try {
        (void)map.features(io);
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  return 0;
}
