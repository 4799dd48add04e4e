#pragma once
// Outputs named relative to a destination, and the containment check that
// keeps every file inside its destination's folder through symbolic links.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "destination/destination.hpp"
#include "storage/output_directory/output_directory.hpp"

namespace rudivedava::destination {

inline constexpr std::size_t kMaxOutputBytes = 16'384;

struct Resolved {
  std::string path;  // the output, joined to the folder when there is one
  std::optional<std::string> destination;
  std::optional<std::filesystem::path> folder;

  // The one containment check: nothing when the file path lies inside the
  // folder once every symbolic link is resolved (or there is no folder),
  // else an error. Run for every concrete file name before it is created.
  void contain(const std::filesystem::path& file) const;

  // The file's parent held open from "/" down without following links,
  // after contain() and creating missing folders, so the file can be
  // created relative to it (storage::reserve with an anchored folder); a
  // link swapped in afterwards is refused when the chain is re-verified.
  // Nothing when there is no folder.
  storage::output_directory::OutputDirectory anchor(const std::filesystem::path& file) const;
};

void validate_output(const std::optional<std::string>& destination, std::string_view output);
Resolved resolve(const std::optional<std::string>& destination, std::string_view output);
Resolved resolve_with(const Destination& destination, std::string_view output);
// Every symbolic link resolved, also when the last components do not exist.
std::filesystem::path canonical_path(const std::filesystem::path& path);

}  // namespace rudivedava::destination
