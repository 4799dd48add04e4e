#pragma once
// Which codec an encoder belongs to, the automatic candidates, and the
// extra FFmpeg arguments each kind of encoder needs.

#include <optional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/program.hpp"
#include "media/url.hpp"

namespace rudivedava::media {

// "h264", "hevc" or "av1"; throws for anything else.
std::string parse_codec(std::string_view text);
// The codec of an encoder name, or none.
std::optional<std::string> encoder_family(std::string_view encoder);
void validate_encoder(std::string_view codec_setting, std::string_view encoder);
std::vector<std::string> encoder_candidates(std::string_view codec);
std::vector<std::string> device_arguments(std::string_view encoder);
std::vector<std::string> filter_arguments(std::string_view encoder, bool rgb);
std::vector<std::string> working_codecs(const Executable& exe, std::string_view codec);
std::string unsupported_message(const Executable& exe, std::string_view codec, std::optional<Size> size);

// ---- hardware decode method ----
void validate_hwaccel(std::string_view name);
// The method of an owner that has chosen none (Programs::hwaccel):
// RUDIVEDAVA_HWACCEL when set, else "auto".
std::string default_hwaccel();

}  // namespace rudivedava::media
