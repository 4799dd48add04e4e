#pragma once
// Device description files as cameras keep them: plain XML text or a ZIP
// archive holding it, turned into checked UTF-8 text for the node map.
// Both readers are pure; their limits are checked before any allocation
// that the archive's claims would size.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rudivedava::genicam {

// Largest file (plain or archive) decode_xml takes, and the largest entry
// it decompresses.
inline constexpr std::size_t kMaxDecodeBytes = 33554432;  // 32 MiB
// Largest XML entry xml::read decompresses, and its entry-count limit.
inline constexpr std::size_t kMaxCameraXmlBytes = 16777216;  // 16 MiB
inline constexpr std::size_t kMaxCameraZipEntries = 128;

// The USB3 Vision manifest reader: plain text or the first XML entry of an
// archive (else its first readable file); byte-order marks and trailing NULs
// removed. Throws Error.
std::string decode_xml(std::span<const std::uint8_t> bytes);

namespace xml {
// The GigE Vision "Local:" file reader: the file name decides, together with
// the bytes, whether it is an archive; an archive must hold exactly one XML
// entry. The result starts with "<" after leading white space. Throws Error.
std::string read(std::string_view file_name, std::vector<std::uint8_t> bytes);
}  // namespace xml

}  // namespace rudivedava::genicam
