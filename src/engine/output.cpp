/*
 * Tests capture and recording outputs ahead of the work and computes the paths they lead to. A
 * naming::Plan sorts a capture output into standard output, single file, folder or template, and
 * both capture_count and frame_path branch on that kind. Problems are reported by throwing Error,
 * and a normal return means that no checked rule was broken.
 */
#include "engine/output.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "destination/resolve.hpp"
#include "error/error.hpp"
#include "media/url.hpp"
#include "naming/namer.hpp"
#include "naming/naming.hpp"

namespace rudivedava::engine {

namespace {

// Pads to at least six digits, which covers the largest accepted count, 100000, so frame names
// sort in frame order.
std::string six_digits(std::uint32_t n) { return fmt::format("{:06}", n); }

// The search resumes behind the inserted text, so a replacement containing the searched text is
// not replaced again. The searched text must not be empty, or the loop would keep inserting.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The directory a template's literal prefix names, examined before any frame.
void check_template_prefix(std::string_view text) {
  std::string prefix(text.substr(0, text.find('{')));
  if (prefix.empty()) return;
  if (prefix.ends_with('/')) {
    check_output_parent(std::filesystem::path(prefix) / "x");
  } else {
    check_output_parent(prefix);
  }
}

}  // namespace

// The cheap range checks come first, so a request with both a bad timeout and a bad output reports
// the timeout.
void validate_capture(std::string_view output, std::uint32_t count, std::uint64_t timeout_ms, std::string_view format) {
  if (timeout_ms < 1 || timeout_ms > 60000) throw Error("timeout must be 1..60000 milliseconds");
  if (count < 1 || count > 100000) throw Error("count must be 1..100000");
  if (format != "png" && format != "jpeg" && format != "raw" && format != "pgm" && format != "ppm") {
    throw Error("format must be png, jpeg, raw, pgm or ppm");
  }
  naming::validate_capture_output(output);
}

void capture_count(std::string_view output, std::uint32_t count, std::string_view format, bool on_exists_number) {
  naming::validate_capture_output(output);
  if (count < 1 || count > 100000) throw Error("count must be 1..100000");
  naming::Plan plan(output, count, format);
  // Static names are all known now, so each of the count files is checked. For the rest, only the
  // directory part can be examined.
  if (plan.is_static()) {
    for (std::uint32_t i = 0; i < count; ++i) {
      auto path = frame_path(output, count, i, format);
      // The parent first: under a file, the free-name check could only say
      // that the path cannot be inspected.
      check_output_parent(path);
      if (!on_exists_number) naming::check_free(path);
    }
    return;
  }
  switch (plan.kind()) {
    // The added name makes the folder itself the first parent examined, not the directory above
    // it.
    case naming::Plan::Kind::folder: check_output_parent(std::filesystem::path(plan.text()) / "frame"); return;
    case naming::Plan::Kind::template_text: check_template_prefix(plan.text()); return;
    default: return;
  }
}

// The index starts at 0 and the names at 1: index 0 in folder "shots" gives "shots/frame-000001"
// plus the plan's extension.
std::filesystem::path frame_path(std::string_view output, std::uint32_t count, std::uint32_t index,
                                 std::string_view format) {
  naming::Plan plan(output, count, format);
  switch (plan.kind()) {
    case naming::Plan::Kind::standard_output: return "-";
    case naming::Plan::Kind::single_file: return plan.text();
    case naming::Plan::Kind::folder:
      return std::filesystem::path(plan.text()) / ("frame-" + six_digits(index + 1) + "." + plan.extension());
    case naming::Plan::Kind::template_text: {
      std::string text = plan.text();
      // Only this placeholder is filled in; others stay in the returned text as written.
      replace_all(text, "{frame}", six_digits(index + 1));
      return text;
    }
  }
  return plan.text();
}

// Missing directories are accepted as long as the nearest existing one above them is a directory:
// with only "a" present, "a/b/c.png" passes. A relative path with no existing part runs out to
// empty and passes too.
void check_output_parent(const std::filesystem::path& path) {
  std::filesystem::path candidate = path.parent_path();
  while (!candidate.empty()) {
    std::error_code ec;
    auto status = std::filesystem::status(candidate, ec);
    // Tested before ec, because a missing path can set ec as well and would otherwise be reported
    // as a failure.
    if (status.type() == std::filesystem::file_type::not_found) {
      std::filesystem::path up = candidate.parent_path();
      // The root is its own parent; without this stop the loop would not end.
      if (up == candidate) return;
      candidate = std::move(up);
      continue;
    }
    if (ec) throw Error::os(ec.value(), fmt::format("inspect capture output parent {}", candidate.string()));
    if (status.type() == std::filesystem::file_type::directory) return;
    throw Error(fmt::format("capture output parent is not a directory: {}", candidate.string()));
  }
}

// canonical needs an existing path, so missing names are taken off the end until it succeeds. With
// only "/data" present, "/data/x/y.png" gives up "y.png", then "x", and both are put back behind
// the canonical "/data".
std::filesystem::path absolute_output(const std::filesystem::path& path) {
  if (path.empty()) throw Error("cannot make an empty path absolute");
  std::error_code ec;
  std::filesystem::path current = std::filesystem::absolute(path, ec);
  if (ec) throw Error::os(ec.value(), fmt::format("resolve capture output {}", path.string()));
  std::vector<std::filesystem::path> removed;
  for (;;) {
    auto canonical = std::filesystem::canonical(current, ec);
    if (!ec) {
      // Names were collected deepest first, so they are appended in reverse.
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) canonical /= *it;
      return canonical;
    }
    if (ec != std::errc::no_such_file_or_directory) {
      throw Error::os(ec.value(), fmt::format("resolve capture output {}", path.string()));
    }
    std::filesystem::path name = current.filename();
    // A ".." below a missing directory cannot be resolved, and putting it back would leave the
    // result non-canonical.
    if (name.empty() || name == "." || name == "..") throw Error("capture output has no file name");
    removed.push_back(name);
    std::filesystem::path up = current.parent_path();
    if (up == current || up.empty()) throw Error("capture output has no existing ancestor");
    current = std::move(up);
  }
}

void resolve_output(std::string_view output, const std::optional<std::string>& destination, bool on_exists_number) {
  auto scheme = media::url_scheme(output);
  if (scheme && *scheme != "file") return;
  if (on_exists_number) return;
  if (naming::has_placeholder(output)) return;
  std::filesystem::path local;
  try {
    local = media::local_file_path(destination::resolve(destination, output).path);
  } catch (const std::exception&) {
    return;  // the recording meets this when it opens its file
  }
  // These calls stand outside the try so that their errors reach the caller, unlike a failure to
  // resolve the output.
  naming::check_free(local);
  check_output_parent(local);
}

}  // namespace rudivedava::engine
