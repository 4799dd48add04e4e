#include "workflow/resolve.hpp"

#include <system_error>

#include "camera/selector.hpp"
#include "media/url.hpp"
#include "media_forward/config.hpp"
#include "transport/simulator/family.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::workflow {

namespace {

// The path joined to `base` when it is relative; nothing when it is
// absolute or empty.
std::optional<std::string> absolute_against(std::string_view path, const std::filesystem::path& base) {
  if (path.empty()) return std::nullopt;
  const std::filesystem::path p{std::string(path)};
  if (p.is_absolute()) return std::nullopt;
  std::string joined = (base / p).lexically_normal().string();
  if (!utf8::is_valid(joined)) {
    throw Error("the working directory is not valid UTF-8, so '" + std::string(path) +
                "' cannot be made absolute; give an absolute path");
  }
  return joined;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void resolve_file(std::string& path, const std::filesystem::path& base) {
  if (auto abs = absolute_against(path, base)) path = std::move(*abs);
}

}  // namespace

void resolve_selector(std::string& selector, const std::filesystem::path& base) {
  for (std::string_view prefix : {transport::simulator::kReplayPrefix, media::kFilePrefix}) {
    if (!starts_with(selector, prefix)) continue;
    const std::string_view rest = std::string_view(selector).substr(prefix.size());
    // "file://host/path" is a URL, not a relative path.
    if (starts_with(rest, "//")) return;
    if (auto abs = absolute_against(rest, base)) selector = std::string(prefix) + *abs;
    return;
  }
  if (selector.find("://") != std::string::npos || !camera::looks_like_media_path(selector)) return;
  const std::filesystem::path p{selector};
  if (p.is_absolute()) return;
  std::error_code ec;
  if (!std::filesystem::exists(base / p, ec)) return;
  resolve_file(selector, base);
}

void resolve_outputs(session::SessionCommand& command, const std::filesystem::path& dir) {
  session::Fields fields = command.fields();
  bool changed = true;
  std::visit(
      [&](auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, session::Capture> || std::is_same_v<F, session::Schedule>) {
          // Below a destination the name is relative to its folder.
          if (f.output == "-" || f.destination) return;
          resolve_file(f.output, dir);
        } else if constexpr (std::is_same_v<F, session::Forward>) {
          if (f.destination || f.output.find("://") != std::string::npos || !media::is_recording(f.output)) return;
          resolve_file(f.output, dir);
        } else if constexpr (std::is_same_v<F, session::DatasetOpen> || std::is_same_v<F, session::DatasetOpenIf>) {
          resolve_file(f.path, dir);
        } else if constexpr (std::is_same_v<F, session::DatasetExport> || std::is_same_v<F, session::DatasetExportIf>) {
          resolve_file(f.output, dir);
        } else {
          changed = false;
        }
      },
      fields);
  if (changed) command = session::SessionCommand(std::move(fields));
}

}  // namespace rudivedava::workflow
