#include "hubs/multipart/multipart.hpp"
#include "sys/siphash.hpp"

namespace rudivedava::hubs::multipart {

std::uint64_t picture_hash(std::string_view bytes) {
  sys::SipHash13 h;
  h.write_u64(bytes.size());
  h.write(bytes);
  return h.finish();
}

}  // namespace rudivedava::hubs::multipart
