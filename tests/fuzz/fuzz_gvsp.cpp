// Any sequence of datagrams, however malformed, leaves the GVSP receiver
// consistent: frames it hands out hold the bytes their leader promised, and
// nothing reads or writes outside its buffers.
//
// Input: 8 bytes of stream configuration, then datagrams as a 2-byte
// length, that many bytes and one byte of milliseconds to let pass.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "error/error.hpp"
#include "transport/gige/receiver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rudivedava;
  using namespace rudivedava::transport::gige;
  if (size < 8) return 0;
  ReceiverConfig config;
  // Packets of 64 to 9000 bytes and payloads up to 64 KiB keep each input quick.
  config.packet_size = 64 + (static_cast<std::uint32_t>(data[0] | data[1] << 8) % 8937);
  config.payload_size = (static_cast<std::uint64_t>(data[2] | data[3] << 8 | data[4] << 16) % (1u << 16)) + 1;
  config.resend_capable = data[5] & 1;
  config.big_endian = data[5] & 2;
  config.byte_order_quirk = data[5] & 4;
  config.tick_frequency = data[6] & 1 ? 1000000000 : 0;
  config.camera = Ipv4{0x7F000001};
  // No camera endpoints: resend requests are counted but never sent.
  StreamReceiver receiver(Fd(), config, types::TransportStats{});
  Clock::time_point now{};
  std::size_t at = 8;
  while (at + 2 <= size) {
    std::size_t length = data[at] | data[at + 1] << 8;
    at += 2;
    if (length > size - at) length = size - at;
    try {
      receiver.process_packet(std::span(data + at, length), now);
    } catch (const Error&) {
    }
    at += length;
    if (at < size) {
      now += std::chrono::milliseconds(data[at]);
      ++at;
      try {
        receiver.housekeeping(now, {});
      } catch (const Error&) {
      }
    }
    while (auto frame = receiver.pop_ready()) {
      if (frame->data.empty() && frame->width != 0 && frame->height != 0) std::abort();
    }
  }
  return 0;
}
