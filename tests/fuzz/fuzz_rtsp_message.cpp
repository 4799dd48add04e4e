// Any bytes from either side of the RTSP relay, arriving in any pieces,
// come apart into whole messages or stop at a malformed one; every head
// taken reads its headers and challenges, and rewriting it for the other
// side gives a head that rewrites to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/rtsp_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava::media::rtsp;
  if (size == 0) return 0;
  // The first byte sets the size of the pieces the rest arrives in.
  const std::size_t piece = std::size_t{data[0]} * 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  Queue in;
  Message m;
  bool malformed = false;
  while (!bytes.empty() && !malformed) {
    const std::size_t n = std::min(piece, bytes.size());
    in.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    for (Taken t; !malformed && (t = take_message(in, m)) != Taken::none;) {
      if (t == Taken::malformed) {
        malformed = true;
        break;
      }
      if (m.interleaved) {
        if (m.frame.size() < 4 || m.frame[0] != '$') std::abort();
        continue;
      }
      const std::string first = start_line(m.head);
      const auto cseq = cseq_of(m.head);
      (void)header(m.head, "content-length");
      (void)read_challenges(m.head);
      const std::string once = rewritten(m.head, first, 7, "Authorization: Basic dTpw\r\n", "www-authenticate");
      if (!once.ends_with("\r\n\r\n")) std::abort();
      const std::string head = once.substr(0, once.size() - 2);
      if (cseq && cseq_of(head) != 7u) std::abort();
      if (rewritten(head, start_line(head), 7, "Authorization: Basic dTpw\r\n", "www-authenticate") != once)
        std::abort();
    }
  }
  return 0;
}
