#pragma once
// The bytes of a capture image file (PNG, JPEG, raw, PGM, PPM) with the
// capture metadata embedded where the format has room for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/work.hpp"
#include "json/json.hpp"
#include "types/types.hpp"

namespace rudivedava::frame {

inline constexpr std::size_t kMaxMetadata = 16'384;

// Encodes one frame as JPEG. The default is libjpeg-turbo; every capture
// passes the encoding chain with the process's hardware encoders
// (jpeg::capture_encoder), which the process owns.
using JpegEncoder = std::function<std::vector<std::uint8_t>(const types::Frame&)>;

// Compact JSON of the metadata, checked against kMaxMetadata.
std::string metadata_text(const json::Value& metadata);
// "key=value; key=value" of the string members of metadata.context, or
// nothing when there are none.
std::optional<std::string> context_line(const json::Value& metadata);

// format is exactly "png", "jpeg", "raw", "pgm" or "ppm". Nothing is written
// anywhere; every failure throws and returns no bytes. `work`: the threads
// the pixel conversion may use (the process's, from its settings).
std::vector<std::uint8_t> encode_with_meta(const types::Frame& frame, std::string_view format,
                                           const std::optional<json::Value>& metadata,
                                           const JpegEncoder& jpeg_encoder = {}, const Work& work = {});

}  // namespace rudivedava::frame
