// Any WWW-Authenticate lines of a camera's 401 give either a challenge the
// relay can answer, whose parts can go back into a request line as they
// are, or a reason in plain printable words.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/rtsp_message.hpp"
#include "sys/text.hpp"

namespace {

using namespace rudivedava;
using media::rtsp::Scheme;

bool printable(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f) return false;
  }
  return true;
}

bool fits_a_line(std::string_view text) {
  for (char c : text) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

void check(std::string_view head) {
  const auto got = media::rtsp::read_challenges(head);
  if (!got) {
    if (got.error().empty() || !printable(got.error())) std::abort();
    return;
  }
  if (got->scheme == Scheme::none) std::abort();
  if (!fits_a_line(got->realm) || !fits_a_line(got->nonce) || !fits_a_line(got->opaque) ||
      !fits_a_line(got->algorithm))
    std::abort();
  if (got->scheme == Scheme::digest) {
    if (got->nonce.empty()) std::abort();
    if (got->qop != "" && got->qop != "auth") std::abort();
    if (!got->algorithm.empty() && !sys::iequals_ascii(got->algorithm, "MD5") &&
        !sys::iequals_ascii(got->algorithm, "MD5-sess"))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The lines after a 401's start line, and the input as a whole head.
  check("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n" + std::string(text));
  check(text);
  return 0;
}
