#pragma once
// The capture engine's checks of a capture or recording output, run before
// the camera is touched so that a bad output fails at once with a message
// naming the fix, and the path computations they rest on.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rudivedava::engine {

// The timeout, the count and the format, then the output's own rules
// (naming::validate_capture_output).
void validate_capture(std::string_view output, std::uint32_t count, std::uint64_t timeout_ms, std::string_view format);

// Pre-checks every file a capture into the resolved output will write:
// each known name free (unless numbering) and under a directory.
void capture_count(std::string_view output, std::uint32_t count, std::string_view format, bool on_exists_number);

// The file frame number index+1 writes, where names are known in advance.
std::filesystem::path frame_path(std::string_view output, std::uint32_t count, std::uint32_t index,
                                 std::string_view format);

// The first existing ancestor of the path must be a directory.
void check_output_parent(const std::filesystem::path& path);

// The canonical form of a path that may not exist yet.
std::filesystem::path absolute_output(const std::filesystem::path& path);

// Pre-check of a recording's file output: free and under a directory.
// Stream addresses, templates and numbered outputs pass.
void resolve_output(std::string_view output, const std::optional<std::string>& destination, bool on_exists_number);

}  // namespace rudivedava::engine
