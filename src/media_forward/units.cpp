#include "media_forward/units.hpp"


namespace rudivedava::media {

namespace {

// A unit larger than this is not waited for: the bytes then pass through.
constexpr std::size_t kMaxUnit = 256u << 20;
constexpr std::size_t kTsPacket = 188;
constexpr std::uint64_t kSegmentId = 0x18538067;

std::uint8_t byte_at(const std::vector<char>& b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// An EBML variable-length number at `at`: its value and its length. IDs
// keep their length marker; sizes drop it, and all ones is "unknown".
struct Vint {
  std::uint64_t value = 0;
  std::size_t length = 0;
  bool unknown = false;
};

enum class Read : std::uint8_t { ok, short_input, invalid };

Read read_vint(const std::vector<char>& b, std::size_t at, bool keep_marker, Vint& out) {
  if (at >= b.size()) return Read::short_input;
  const std::uint8_t first = byte_at(b, at);
  if (first == 0) return Read::invalid;
  std::size_t length = 1;
  std::uint8_t marker = 0x80;
  while ((first & marker) == 0) {
    marker >>= 1;
    ++length;
  }
  if (at + length > b.size()) return Read::short_input;
  std::uint64_t value = keep_marker ? first : first & (marker - 1);
  bool all_ones = (first & (marker - 1)) == marker - 1;
  for (std::size_t i = 1; i < length; ++i) {
    value = (value << 8) | byte_at(b, at + i);
    all_ones = all_ones && byte_at(b, at + i) == 0xff;
  }
  out = {value, length, !keep_marker && all_ones};
  return Read::ok;
}

}  // namespace

ContainerUnits::ContainerUnits(std::string_view muxer)
    : kind_(muxer == "mp4"                          ? Kind::mp4
            : muxer == "matroska" || muxer == "webm" ? Kind::matroska
            : muxer == "mpegts"                      ? Kind::mpegts
                                                     : Kind::passthrough) {}

void ContainerUnits::append(const char* data, std::size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  scan();
}

void ContainerUnits::take() {
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(complete_));
  parsed_ -= complete_;
  complete_ = 0;
}

void ContainerUnits::scan() {
  for (;;) {
    bool more = false;
    switch (kind_) {
      case Kind::passthrough: break;
      case Kind::mp4: more = scan_mp4(); break;
      case Kind::matroska: more = scan_matroska(); break;
      case Kind::mpegts: more = scan_mpegts(); break;
    }
    if (!more) break;
  }
  if (kind_ != Kind::passthrough && buffer_.size() - complete_ > kMaxUnit) kind_ = Kind::passthrough;
  if (kind_ == Kind::passthrough) complete_ = parsed_ = buffer_.size();
}

bool ContainerUnits::scan_mp4() {
  const std::size_t at = parsed_;
  if (buffer_.size() - at < 8) return false;
  std::uint64_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) size = (size << 8) | byte_at(buffer_, at + i);
  std::size_t header = 8;
  if (size == 1) {
    if (buffer_.size() - at < 16) return false;
    size = 0;
    for (std::size_t i = 8; i < 16; ++i) size = (size << 8) | byte_at(buffer_, at + i);
    header = 16;
  }
  // A box that runs to the end of the file, or a size that cannot be,
  // leaves nothing to split.
  if (size < header) {
    kind_ = Kind::passthrough;
    return false;
  }
  if (buffer_.size() - at < size) return false;
  const std::string_view type(buffer_.data() + at + 4, 4);
  parsed_ = at + size;
  // A fragment's header alone plays nothing: it ends with its media data.
  pending_moof_ = type == "moof";
  if (!pending_moof_) complete_ = parsed_;
  return true;
}

bool ContainerUnits::scan_matroska() {
  const std::size_t at = parsed_;
  Vint id, size;
  Read r = read_vint(buffer_, at, true, id);
  if (r == Read::ok) r = read_vint(buffer_, at + id.length, false, size);
  if (r == Read::short_input) return false;
  if (r == Read::invalid) {
    kind_ = Kind::passthrough;
    return false;
  }
  const std::size_t header = id.length + size.length;
  if (!in_segment_ && id.value == kSegmentId) {
    // The segment's children are the units; its header is written once.
    in_segment_ = true;
    parsed_ = complete_ = at + header;
    return true;
  }
  if (size.unknown) {
    kind_ = Kind::passthrough;
    return false;
  }
  if (buffer_.size() - at - header < size.value) return false;
  parsed_ = complete_ = at + header + static_cast<std::size_t>(size.value);
  return true;
}

bool ContainerUnits::scan_mpegts() {
  const std::size_t at = parsed_;
  if (buffer_.size() - at < kTsPacket) return false;
  if (byte_at(buffer_, at) != 0x47) {
    kind_ = Kind::passthrough;
    return false;
  }
  // A packet that starts a payload ends the one before it.
  if ((byte_at(buffer_, at + 1) & 0x40) != 0) complete_ = at;
  parsed_ = at + kTsPacket;
  return true;
}

}  // namespace rudivedava::media
