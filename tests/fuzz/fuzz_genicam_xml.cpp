// Any description text either parses into a node map or is refused with an
// Error; a node map that parses lists its features against a register space
// of zeros (and of ones) without failing outside an Error. Where the
// one-pass reader takes a text, the exact reading gives the same map; where
// the exact reading refuses one, the one-pass reader leaves it alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "genicam/evaluator.hpp"
#include "genicam/node_map.hpp"
#include "../genicam/map_dump.hpp"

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

void readers_agree(std::string_view xml) {
  using rudivedava::genicam::Evaluator;
  std::optional<Evaluator> one;
  try {
    one = Evaluator::parse_one_pass(xml);
  } catch (const rudivedava::Error&) {
    return;  // the size limit, which both refuse first
  }
  if (!one) return;
  try {
    if (rdv_test::dump_map(*one) == rdv_test::dump_map(Evaluator::parse_exact(xml))) return;
    std::fprintf(stderr, "the one-pass reader and the exact reading give different maps\n");
  } catch (const rudivedava::Error& e) {
    std::fprintf(stderr, "the one-pass reader took a text the exact reading refuses: %s\n", e.text().c_str());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  readers_agree(xml);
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
