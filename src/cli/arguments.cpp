/*
 * Reads command-line text into checked values and prepares operations before they leave this
 * process. Assignments are split and their feature names validated, and an image format is
 * inferred by a fixed order of tests in which the first match decides. The remaining functions
 * make output paths absolute, renew the check of an edited command and look for control
 * characters. They share no state, and refusals are thrown.
 */
#include "cli/arguments.hpp"

#include <filesystem>
#include <system_error>

#include "cli/report.hpp"
#include "naming/naming.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"
#include "workflow/resolve.hpp"

namespace rudivedava::cli {

Assignment parse_assignment(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) throw invalid_input("expected FEATURE=VALUE");
  if (eq == 0) throw invalid_input("expected a nonempty feature name in FEATURE=VALUE");
  // "A=b=c" gives feature "A" and value "b=c"; "A=" gives an empty value.
  Assignment a{std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
  session::validate_feature_name(a.feature);
  return a;
}

std::vector<Assignment> parse_assignments(const std::vector<std::string>& texts) {
  std::vector<Assignment> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(parse_assignment(t));
  return out;
}

// Folder-like outputs are settled before the extension is read. For "out/a.JPG" with a count of 1,
// the last part is "a.JPG", its lowered extension is "jpg" and the result is jpeg.
ImageFormat infer_image_format(std::optional<ImageFormat> explicit_format, std::string_view output, std::uint32_t count) {
  if (explicit_format) return *explicit_format;
  // Several frames into a plain name: that name is a folder of frames.
  if (count >= 2 && !naming::has_placeholder(output)) return ImageFormat::png;
  if (output == "-" || (!output.empty() && output.back() == '/')) return ImageFormat::png;
  std::error_code ec;
  // With an error code a path that does not exist yet yields false instead of throwing, and the
  // extension decides.
  if (std::filesystem::is_directory(std::filesystem::path(std::string(output)), ec)) return ImageFormat::png;
  const std::size_t slash = output.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? output : output.substr(slash + 1);
  // Without this test ".." would count as a name with an empty extension and be refused.
  if (last == "..") return ImageFormat::png;
  const std::size_t dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".ppm" gives PNG.
  if (dot == std::string_view::npos || dot == 0) return ImageFormat::png;
  const std::string_view extension = last.substr(dot + 1);
  // Keeps malformed bytes out of the error text below.
  if (!utf8::is_valid(extension)) return ImageFormat::png;
  const std::string lowered = sys::ascii_lower(extension);
  if (lowered == "png") return ImageFormat::png;
  if (lowered == "jpg" || lowered == "jpeg") return ImageFormat::jpeg;
  if (lowered == "raw") return ImageFormat::raw;
  if (lowered == "pgm") return ImageFormat::pgm;
  if (lowered == "ppm") return ImageFormat::ppm;
  // A name ending in a dot, such as "frame.", also ends here, with an empty extension.
  throw invalid_input("cannot infer an image format from ." + lowered + "; use .png, .jpg, .raw, .pgm, .ppm or specify --format");
}

void resolve_operation_outputs(session::SessionCommand& command) {
  if (command.writes_stdout()) return;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) throw Error::os(ec.value(), "read the working directory");
  workflow::resolve_outputs(command, cwd);
}

session::CheckedCommand checked_as_changed(const camera::SourceFamilies& families, session::CheckedCommand checked,
                                           session::SessionCommand changed) {
  // An equal command keeps its existing check; an edited one must not pass under the old one.
  if (changed == checked.command()) return checked;
  return session::CheckedCommand::check(std::move(changed), families).value();
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto n = static_cast<unsigned char>(text[i + 1]);
      if (n >= 0x80 && n <= 0x9f) return true;
    }
  }
  return false;
}

}  // namespace rudivedava::cli
