#pragma once
// The places in FFmpeg's encoded output where a recording may end and stay
// playable: after each whole top-level box of fragmented MP4 (a fragment's
// moof only together with the mdat after it), after each whole element
// inside a Matroska or WebM segment, before each MPEG-TS packet that starts
// a new payload. A recording that reaches its size bound stops at the last
// of these that fits, so the file never ends inside a packet.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rudivedava::media {

class ContainerUnits {
 public:
  // The muxer of the recording ("mp4", "matroska", "webm", "mpegts"); any
  // other, or a stream that stops parsing, passes its bytes through as they
  // come.
  explicit ContainerUnits(std::string_view muxer);

  void append(const char* data, std::size_t size);
  // The bytes up to the last place a file may end; consumed by take().
  std::string_view ready() const { return {buffer_.data(), complete_}; }
  void take();
  // Whatever follows the last such place: at the end of the stream it is
  // complete too.
  std::string_view rest() const { return {buffer_.data(), buffer_.size()}; }

 private:
  enum class Kind : std::uint8_t { passthrough, mp4, matroska, mpegts };
  void scan();
  bool scan_mp4();
  bool scan_matroska();
  bool scan_mpegts();

  Kind kind_;
  std::vector<char> buffer_;
  std::size_t complete_ = 0;  // bytes of buffer_ that end at a unit boundary
  std::size_t parsed_ = 0;    // bytes of buffer_ already split into units
  bool in_segment_ = false;   // Matroska: inside the segment of unknown size
  bool pending_moof_ = false; // MP4: a moof waits for its mdat
};

}  // namespace rudivedava::media
