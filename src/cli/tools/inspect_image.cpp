/*
 * Stores an inspected image and returns a JSON description of it. Without a requested path the
 * image goes under a generated name into a private folder, which is pruned by count and size after
 * the write. With one, it is converted to the format the extension names and saved through the
 * storage ledgers under the policy. Both ways end in the same description, whose size and hash are
 * computed from the bytes handed to the write.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "cli/report.hpp"
#include "cli/tools/tools.hpp"
#include "capture_file/png.hpp"
#include "hubs/image/image.hpp"
#include "jpeg/jpeg.hpp"
#include "storage/admission.hpp"
#include "storage/state.hpp"
#include "sys/fd.hpp"
#include "sys/private_dir.hpp"
#include "sys/sha256.hpp"
#include "sys/text.hpp"
#include "tools_redact/redact.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::cli::tools {

namespace fs = std::filesystem;

namespace {

constexpr int kNameAttempts = 100;

// Shared by every image of this process: the first attempt takes 1.
std::atomic<std::uint64_t> name_counter{0};

std::uint64_t now_ns() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number when made
  // unsigned.
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

json::Value description(const fs::path& path, const rt::read::Image& image, bool inline_image) {
  const std::string text = path.string();
  // The path becomes a JSON string, so it has to be valid UTF-8.
  if (!utf8::is_valid(text)) throw Error("path contains invalid UTF-8 characters");
  // An image without data is described as 0 bytes, with the hash of empty input.
  const std::string_view bytes = image.data ? std::string_view(*image.data) : std::string_view();
  json::Value out = json::Value::object();
  out["path"] = text;
  out["mime"] = image.mime;
  out["width"] = image.width;
  out["height"] = image.height;
  out["bytes"] = static_cast<std::uint64_t>(bytes.size());
  out["sha256"] = sys::sha256_hex(bytes);
  if (inline_image) out["base64"] = sys::base64(bytes);
  return out;
}

// The preview in the format `mime`: its own bytes when it is in it already.
rt::read::Image in_format(const rt::read::Image& image, std::string_view mime) {
  // Goes by the declared type, not the bytes. Returning early also spares a JPEG a second lossy
  // compression.
  if (image.mime == mime) return image;
  const std::string_view bytes = image.data ? std::string_view(*image.data) : std::string_view();
  auto decoded = hubs::image::decode(bytes);
  if (!decoded)
    throw Error(fmt::format("The inspect_frame image could not be converted to {}: {}", mime, decoded.error()));
  // Whatever is not image/png is encoded as JPEG, which suffices because named_image_format yields
  // only these two types.
  const std::vector<std::uint8_t> encoded =
      mime == "image/png" ? frame::encode_png(decoded->data.data(), decoded->width, decoded->height, 3, {}, false)
                          : jpeg::compress(decoded->data, decoded->width, decoded->height, jpeg::Layout::Rgb);
  // Starts from a copy to keep the remaining members; the dimensions are then taken from the
  // decoded picture, not from what the source declared.
  rt::read::Image out = image;
  out.mime = std::string(mime);
  out.width = decoded->width;
  out.height = decoded->height;
  out.data = std::make_shared<const std::string>(encoded.begin(), encoded.end());
  return out;
}

fs::path save_requested(const fs::path& image_out, std::string_view bytes, const storage::StoragePolicy& policy,
                        storage::Ledgers& ledgers) {
  // The save gets an absolute path: "a.png" requested from /tmp becomes /tmp/a.png.
  fs::path target = image_out;
  if (!target.is_absolute()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) throw Error::os(ec.value(), "read the working directory");
    target = cwd / image_out;
  }
  (void)storage::save_bytes(ledgers, bytes, target, policy);
  return target;
}

fs::path save_private(const std::optional<std::string>& session, const json::Value& args, const rt::read::Image& image,
                      std::uint64_t seq) {
  const std::string session_label = file_name_label(session ? *session : "session");
  std::string camera_label = "camera";
  if (args.is_object()) {
    auto camera = args.find("camera");
    camera_label = file_name_label(camera != args.end() && camera->is_string() ? camera->get<std::string>() : "camera");
  }
  // Both labels hold only letters, digits, "_" and "-", so neither can add a folder separator to
  // the name.
  const std::string prefix = fmt::format("{}-{}-{}", session_label, camera_label, seq);
  const char* extension = image.mime == "image/jpeg" ? "jpg" : "png";

  const fs::path folder = inspect_folder();
  std::error_code ec;
  (void)fs::status(folder, ec);
  // Creation is tried only when the status cannot be read, as for a folder that does not exist
  // yet. The check after it runs in either case, so a folder that was already there is checked
  // too.
  if (ec) sys::ensure_private_dir(folder);
  sys::check_private_dir(folder);

  // Read once for all attempts; the counter is what makes each attempt's name differ.
  const std::uint64_t created = now_ns();
  sys::Fd fd;
  fs::path path;
  for (int attempt = 0; attempt < kNameAttempts && !fd; ++attempt) {
    path = folder / fmt::format("{}-{}-{}.{}", prefix, created, ++name_counter, extension);
    // O_EXCL makes the open fail when the name exists, so nothing is overwritten, and O_NOFOLLOW
    // refuses a symbolic link as the last component. EEXIST alone leads to another name; other
    // errors end the call.
    fd = sys::Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd && errno != EEXIST) throw Error::os(errno, "create " + path.string());
  }
  if (!fd) throw Error("Choose a new diagnostic image name.");
  try {
    sys::write_all(fd.get(), image.data ? std::string_view(*image.data) : std::string_view());
    // Closing is inside the try, so an Error raised there removes the file as well.
    fd.close();
  } catch (const Error&) {
    ::unlink(path.c_str());
    throw;
  }
  // Runs after the write, so the new image counts towards the limits.
  prune_images(folder, path);
  return path;
}

struct Kept {
  fs::path path;
  std::pair<std::int64_t, std::int64_t> modified;  // seconds and nanoseconds since the epoch
  std::uint64_t size = 0;
};

}  // namespace

fs::path inspect_folder() {
  // An empty variable counts as unset.
  const char* dir = std::getenv("RUDIVEDAVA_SESSION_DIR");
  const fs::path base = dir != nullptr && *dir != '\0' ? fs::path(dir) : storage::default_state_dir();
  return base / "inspect";
}

// Writes one byte for each character of the redacted text, up to 64, so the label never exceeds 64
// bytes: "front door" becomes "front-door", and a two-byte "é" becomes a single "-". Redaction
// comes before the cut, which could otherwise split a text that is only recognised whole.
std::string file_name_label(std::string_view text) {
  const std::string redacted = ::rudivedava::tools::redact::for_output_text(text);
  std::string out;
  std::size_t i = 0;
  std::size_t taken = 0;
  while (i < redacted.size() && taken < 64) {
    const unsigned char c = static_cast<unsigned char>(redacted[i]);
    if (c < 0x80) {
      out.push_back(std::isalnum(c) != 0 || c == '_' ? static_cast<char>(c) : '-');
      ++i;
    } else {
      // One character, whatever its length in bytes.
      std::size_t at = i;
      // On a malformed sequence it steps over one byte, so the loop always moves forward.
      if (!utf8::next_code_point(redacted, at) || at == i) at = i + 1;
      out.push_back('-');
      i = at;
    }
    ++taken;
  }
  return out.empty() ? "camera" : out;
}

// Keeps the newest images within the count and size limits and removes the rest, sparing `written`
// even when it exceeds the size limit alone.
void prune_images(const fs::path& folder, const fs::path& written) {
  std::vector<Kept> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    // lstat does not follow links, so a symbolic link fails the regular-file test below and is
    // left in place, as are subfolders.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Another process may prune the same folder at once.
      if (errno == ENOENT) continue;
      throw Error::os(errno, "read " + path.string());
    }
    if (!S_ISREG(st.st_mode)) continue;
    files.push_back({path, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}, static_cast<std::uint64_t>(st.st_size)});
  }
  if (ec) throw Error::os(ec.value(), "list " + folder.string());
  // Puts the written file first, so its size is counted before the others, then goes from newest
  // to oldest. Equal times are settled by path, which keeps the order definite.
  std::sort(files.begin(), files.end(), [&](const Kept& a, const Kept& b) {
    const bool aw = a.path == written, bw = b.path == written;
    if (aw != bw) return aw;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path > b.path;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Kept& k = files[i];
    // Stops at the largest value instead of wrapping, as a wrapped total would look small and keep
    // files past the limit.
    total = k.size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max() : total + k.size;
    // The image this call just wrote is what it answers with.
    if (k.path == written) continue;
    // Sizes of removed files stay in the total, so once the limit is passed all older files go
    // too. With a limit of 100 and sizes 60, 50 and 10, the totals are 60, 110 and 120, and the
    // last two are removed.
    if (i < kMaxInspectFiles && total <= kMaxInspectBytes) continue;
    if (::unlink(k.path.c_str()) != 0 && errno != ENOENT) throw Error::os(errno, "remove " + k.path.string());
  }
}

std::optional<std::string_view> named_image_format(const fs::path& path) {
  // Lowercasing lets "shot.JPG" count as JPEG; only the last extension matters.
  const std::string extension = sys::ascii_lower(path.extension().string());
  if (extension == ".png") return "image/png";
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  return std::nullopt;
}

json::Value save_inspect_image(const std::optional<std::string>& session, const json::Value& args, const rt::read::Image& image,
                               std::uint64_t seq, const std::optional<fs::path>& image_out, bool inline_image,
                               const storage::StoragePolicy& policy, storage::Ledgers& ledgers) {
  // The private file keeps the encoding it came in, since no name asks for another.
  if (!image_out) return description(save_private(session, args, image, seq), image, inline_image);
  // Settled before anything is converted or saved, so a refused name leaves no file behind.
  const auto format = named_image_format(*image_out);
  if (!format)
    throw invalid_input(
        "Name the --image-out file .png, .jpg or .jpeg; the image is saved in the format its name gives.");
  // A .png file holds PNG bytes, whatever the session encoded.
  const rt::read::Image written = in_format(image, *format);
  const fs::path path =
      save_requested(*image_out, written.data ? std::string_view(*written.data) : std::string_view(), policy, ledgers);
  // Describes `written`, not `image`: after a conversion the size and hash must be those of the
  // saved bytes.
  return description(path, written, inline_image);
}

}  // namespace rudivedava::cli::tools
