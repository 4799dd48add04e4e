/*
 * Works out which saved image files belong to a set of pending outputs, using the storage ledger
 * and the details embedded in the images. Ledger entries are copied out, sorted oldest first and
 * matched by creation time and name pattern to the first output that fits. A file not yet reported
 * must still match its ledger entry on disk and must not name another camera; it then becomes a
 * catalogue record, or is merely counted when its details are unusable. Files of a job, reported
 * or recovered, also feed that job's tally.
 */
#include "session/recovered.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <regex>
#include <system_error>

#include "frame/pixel_format.hpp"
#include "naming/namer.hpp"
#include "naming/naming.hpp"
#include "storage/manager.hpp"
#include "storage/writer.hpp"
#include "sys/fd.hpp"

namespace rudivedava::session {

namespace {

namespace fs = std::filesystem;

// The capture details sit before the image data, well inside this.
constexpr std::size_t kHeadBytes = 262'144;

// The bytes are widened before shifting because a plain unsigned char promotes to int, where 0xFF
// << 24 does not fit. The bytes 00 00 01 02 give 258.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The JSON text as our details: an object that names the program.
std::optional<json::Value> details_of(std::string_view text) {
  // Text that is not JSON is an ordinary case here, since other programs write comments too, so a
  // parse error means no details.
  try {
    json::Value v = json::parse(text);
    if (v.is_object() && v.contains("rudivedava")) return v;
  } catch (const Error&) {
  }
  return std::nullopt;
}

// The uncompressed iTXt chunk "rudivedava" before the first image data.
std::optional<json::Value> png_details(std::string_view b) {
  // Skips the eight-byte PNG signature. A chunk is then a 4-byte length, a 4-byte type, the data
  // and a 4-byte checksum, which is the 12 added to each length.
  std::size_t at = 8;
  while (at + 12 <= b.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    const std::size_t length = be32(p);
    const std::string_view type = b.substr(at + 4, 4);
    // The loop condition keeps the subtraction from wrapping. A chunk that runs past the bytes
    // read ends the search, as its text would be cut short.
    if (type == "IDAT" || type == "IEND" || length > b.size() - at - 12) return std::nullopt;
    if (type == "iTXt") {
      std::string_view data = b.substr(at + 8, length);
      const std::size_t keyword = data.find('\0');
      // The keyword's NUL is followed by a compression flag and a method byte. For "rudivedava"
      // the NUL is at 10, the flag at 11 and the method at 12, so the language tag starts at 13;
      // the size test keeps that prefix within the data.
      if (keyword != std::string_view::npos && data.substr(0, keyword) == "rudivedava" && keyword + 2 < data.size() &&
          data[keyword + 1] == 0) {
        data.remove_prefix(keyword + 3);
        const std::size_t language = data.find('\0');
        // The language tag and the translated keyword each end in a NUL, and the text follows the
        // second. A missing first NUL is passed along, because npos + 1 would wrap to 0 and
        // restart the search.
        const std::size_t translated = language == std::string_view::npos ? language : data.find('\0', language + 1);
        if (translated != std::string_view::npos) return details_of(data.substr(translated + 1));
      }
    }
    at += 12 + length;
  }
  return std::nullopt;
}

// A comment segment holding our details, before the scan data.
std::optional<json::Value> jpeg_details(std::string_view b) {
  // Skips the two-byte start marker.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
    // Stops at the start of scan (DA) or the end of the image (D9), and at anything that is not a
    // marker.
    if (p[0] != 0xFF || p[1] == 0xDA || p[1] == 0xD9) return std::nullopt;
    // The length counts its own two bytes but not the marker. A length of 10 therefore means 8
    // bytes of text from at + 4, with the next marker at at + 12.
    const std::size_t length = (std::size_t{p[2]} << 8) | p[3];
    if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
    if (p[1] == 0xFE) {
      // A comment that is not ours does not end the search, since a file may hold several.
      if (auto d = details_of(b.substr(at + 4, length - 2))) return d;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> unsigned_of(const json::Value& v, const char* key) {
  auto it = v.find(key);
  // A negative number, a fraction or a string counts as missing, so callers need only one test.
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The leading folders of a path up to its first placeholder, resolved as
// the ledger records folders: links followed.
std::string canonical_prefix(const std::string& text) {
  const std::size_t open = text.find('{');
  // Searches backwards from the placeholder, so only whole folders before it are resolved:
  // "/data/{x}/a.png" splits into "/data" and "/{x}/a.png".
  const std::size_t slash = text.rfind('/', open == std::string::npos ? std::string::npos : open);
  if (slash == std::string::npos || slash == 0) return text;
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::path(text.substr(0, slash)), ec);
  if (ec) return text;
  return folder.string() + text.substr(slash);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Characters special to a regular expression get a backslash, so that "a.b" matches only
    // itself and not "axb".
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The path as the name for `stem` + ext, or its numbered alternative
// "stem-NNNN" + ext that a taken name makes the worker choose.
std::regex named(const std::string& stem_pattern, const std::string& extension) {
  // The number has at least four digits: "shot-0001.png" and "shot-12345.png" match the stem
  // "shot", while "shot-1.png" does not.
  return std::regex(stem_pattern + "(-[0-9]{4,})?" + escaped(extension));
}

std::string extension_of(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(name.substr(dot));
}

// Only a contradiction rules a file out; an unknown camera, or details without a vendor or model,
// counts as a match.
bool same_camera(const json::Value& details, const std::optional<dataset::SavedCamera>& camera) {
  auto it = details.find("camera");
  if (!camera || it == details.end() || !it->is_object()) return true;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto m = it->find(key);
    if (m == it->end() || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
  };
  const auto vendor = text("vendor");
  const auto model = text("model");
  return (!vendor || *vendor == camera->vendor) && (!model || *model == camera->model);
}

// The catalogue record of a confirmed file from its details; none when it
// carries none that can be read.
std::optional<dataset::SavedFile> record_of(const storage::Entry& entry, const PendingOutput& output,
                                            const json::Value& details, std::string format) {
  const auto wall_ms = unsigned_of(details, "wall_ms");
  const auto frame_id = unsigned_of(details, "frame_id");
  const auto timestamp_ns = unsigned_of(details, "timestamp_ns");
  const auto width = unsigned_of(details, "width");
  const auto height = unsigned_of(details, "height");
  auto pixel = details.find("pixel_format");
  // The sizes are compared as 64-bit values first, because the casts below would silently cut off
  // larger ones.
  if (!wall_ms || !frame_id || !timestamp_ns || !width || !height || *width > UINT32_MAX || *height > UINT32_MAX ||
      pixel == details.end() || !pixel->is_string()) {
    return std::nullopt;
  }
  dataset::SavedFile file;
  file.wall_ms = *wall_ms;
  file.path = entry.path;
  file.bytes = entry.bytes;
  file.sha256 = entry.sha256;
  file.destination = output.destination;
  file.context = output.context;
  // Tags in the file replace the output's context as a whole instead of merging with it; values
  // that are not strings are skipped.
  if (auto tags = details.find("context"); tags != details.end() && tags->is_object()) {
    file.context.clear();
    for (const auto& [key, value] : tags->items()) {
      if (value.is_string()) file.context[key] = value.get<std::string>();
    }
  }
  // A pixel format name without a known code is stored as 0 and does not lose the record. The
  // presence of a job ID decides between "schedule" and "capture".
  file.kind = dataset::SavedCapture{*frame_id,
                                    *timestamp_ns,
                                    static_cast<std::uint32_t>(*width),
                                    static_cast<std::uint32_t>(*height),
                                    frame::pixel_format_code(pixel->get<std::string>()).value_or(0),
                                    std::move(format),
                                    output.job_id ? "schedule" : "capture",
                                    output.job_id};
  return file;
}

// The file is still exactly what the ledger confirmed.
bool as_confirmed(const storage::Entry& entry) {
  // lstat does not follow a link, so a link put in the file's place fails the regular-file test.
  // Comparing sizes first spares hashing a file that has plainly changed.
  struct stat st {};
  if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != entry.bytes) {
    return false;
  }
  try {
    // The entry must have a hash, as it is dereferenced unchecked; recover_saves selects only such
    // entries.
    return storage::file_sha256(entry.path) == *entry.sha256;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace

std::optional<json::Value> embedded_details(const fs::path& path) {
  // O_NOFOLLOW refuses a link as the last path component, and O_NONBLOCK keeps the open from
  // waiting on a pipe that has no writer.
  sys::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  std::string head(kHeadBytes, '\0');
  try {
    // Cut to the bytes actually read, so the parsers never take the zero filling of a short file
    // for content.
    head.resize(sys::read_full(fd.get(), head.data(), head.size()));
  } catch (const Error&) {
    return std::nullopt;
  }
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return png_details(head);
  if (head.starts_with("\xFF\xD8")) return jpeg_details(head);
  return std::nullopt;
}

namespace {

// The names one output gives files of each image format, as the worker's
// naming makes them, numbered alternatives included; built once per format.
class OutputNames {
 public:
  explicit OutputNames(const PendingOutput& output) : output_(output) {}

  bool operator()(std::string_view path) {
    const auto extension = naming::image_extension(path);
    if (!extension) return false;
    auto it = patterns_.find(extension->second);
    // A failed pattern is stored as an empty value, so it is not attempted again for the next
    // path.
    if (it == patterns_.end()) it = patterns_.emplace(extension->second, pattern(extension->second)).first;
    return it->second && std::regex_match(std::string(path), *it->second);
  }

 private:
  // The result must match a whole path, so the output is made absolute and its fixed folders are
  // resolved before the rest is turned into an expression.
  std::optional<std::regex> pattern(const std::string& format) const {
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(output_.output), ec);
    if (ec) return std::nullopt;
    try {
      const naming::Plan plan(absolute.string(), output_.count, format);
      const std::string text = canonical_prefix(plan.text());
      switch (plan.kind()) {
        case naming::Plan::Kind::standard_output: return std::nullopt;
        case naming::Plan::Kind::folder: {
          std::string folder = text;
          while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
          // Frames in a folder have six digits or more, so "/data/out" accepts
          // "/data/out/frame-000123.png".
          return std::regex(escaped(folder) + "/frame-[0-9]{6,}" + escaped("." + plan.extension()));
        }
        case naming::Plan::Kind::single_file: {
          const std::string ext = extension_of(text);
          return named(escaped(text.substr(0, text.size() - ext.size())), ext);
        }
        case naming::Plan::Kind::template_text: {
          const std::string ext = extension_of(text);
          std::string stem;
          // The extension is held back from the template because a number for a taken name goes
          // between stem and extension.
          for (const naming::Part& part : naming::parse_template(text.substr(0, text.size() - ext.size()))) {
            switch (part.token) {
              case naming::Token::literal: stem += escaped(part.text); break;
              case naming::Token::seq:
              case naming::Token::frame: stem += "[0-9]+"; break;
              // Other placeholders match text of any length, even none, but never a slash, so a
              // match cannot stray into a deeper folder.
              default: stem += "[^/]*";
            }
          }
          return named(stem, ext);
        }
      }
    } catch (const std::exception&) {
      // An output that no longer reads as the worker read it names nothing.
    }
    return std::nullopt;
  }

  // Held by reference, so the output must outlive this object.
  const PendingOutput& output_;
  std::map<std::string, std::optional<std::regex>> patterns_;
};

}  // namespace

// Compiles its pattern anew on each call; recover_saves keeps its matchers instead because it
// tests many paths.
bool names_path(const PendingOutput& output, std::string_view path) { return OutputNames(output)(path); }

RecoveredSaves recover_saves(storage::Ledgers& ledgers, const fs::path& state_dir, std::span<const PendingOutput> outputs,
                             const std::function<bool(std::string_view)>& reported,
                             const std::optional<dataset::SavedCamera>& camera) {
  RecoveredSaves out;
  if (outputs.empty()) return out;
  std::vector<storage::Entry> confirmed;
  {
    // Entries are copied so that the ledger is released at the end of this block, before the slow
    // hashing and file reading below.
    storage::Locked held = storage::open_ledger(ledgers, state_dir);
    for (const storage::Entry& e : held.entries()) {
      if (e.sha256 && !e.lease && !e.changed && !e.namespace_) confirmed.push_back(e);
    }
  }
  // Oldest first, with the modification time separating files of the same creation time; a missing
  // one counts as 0 and sorts ahead.
  std::sort(confirmed.begin(), confirmed.end(), [](const storage::Entry& a, const storage::Entry& b) {
    return std::pair(a.created, a.modified_ns.value_or(0)) < std::pair(b.created, b.modified_ns.value_or(0));
  });
  // Runs parallel to outputs, so one index serves both.
  std::vector<OutputNames> names(outputs.begin(), outputs.end());
  for (const storage::Entry& entry : confirmed) {
    // The first fitting output wins, so the order of outputs matters when names overlap. The start
    // time is rounded down to seconds: 5999 ms becomes 5, which keeps a file created in that same
    // second.
    std::size_t i = 0;
    while (i < outputs.size() && !(entry.created >= outputs[i].since_ms / 1000 && names[i](entry.path))) ++i;
    if (i == outputs.size()) continue;
    const auto owner = outputs.begin() + static_cast<std::ptrdiff_t>(i);
    // A reported file skips the checks and gets no new record, yet still counts in its job's tally
    // below.
    if (!reported(entry.path)) {
      if (!as_confirmed(entry)) continue;
      const auto details = embedded_details(entry.path);
      if (details && !same_camera(*details, camera)) continue;
      std::optional<dataset::SavedFile> file;
      // The extension is certain to be present, since the name match above fails without one.
      if (details) file = record_of(entry, *owner, *details, naming::image_extension(entry.path)->second);
      if (file) out.files.push_back(std::move(*file));
      else ++out.uncatalogued;
    }
    if (owner->job_id) {
      JobTally& tally = out.jobs[*owner->job_id];
      ++tally.saved;
      // Entries come oldest first, so the last assignment leaves the newest file.
      tally.last_file = entry.path;
    }
  }
  return out;
}

}  // namespace rudivedava::session
