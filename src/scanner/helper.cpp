/*
 * Runs the exchange with the scanner helper: ask spawns a fresh child for each request, writes one
 * line of JSON and waits for one line back under a deadline. options and scan_page build their
 * requests on ask and check the fields of the reply. Pixels do not travel through the pipe:
 * scan_page names a staging file in the request, reads it once the reply has given the page's
 * geometry, and repacks the lines without padding.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "process/process.hpp"
#include "sys/bounded_io.hpp"
#include "sys/fd.hpp"
#include "scanner/scanner.hpp"
#include "sys/private_dir.hpp"

namespace rudivedava::scanner {

namespace {

using namespace std::chrono;

constexpr std::size_t kMaxReply = 1 << 20;
constexpr std::uint64_t kMaxPage = 512ull << 20;

// The runtime directory for page staging, made private to the user.
std::filesystem::path staging_dir() {
  // The first variable that is set and not empty wins. The last fallback lies in the shared
  // temporary directory, so the user id in its name keeps users apart.
  std::filesystem::path dir;
  if (const char* s = std::getenv("RUDIVEDAVA_SESSION_DIR"); s && *s) {
    dir = s;
  } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
    dir = std::filesystem::path(x) / "rudivedava";
  } else {
    dir = std::filesystem::temp_directory_path() / fmt::format("rudivedava-{}", ::getuid());
  }
  sys::ensure_private_cache_dir(dir);
  return dir;
}

}  // namespace

json::Value ask(const json::Value& request, milliseconds deadline) {
  // Without this, writing to a helper that has already exited would raise SIGPIPE and end the
  // whole process instead of failing the write below.
  process::ignore_sigpipe();
  process::Command cmd;
  cmd.program = helper_path().string();
  cmd.in = process::Stdio::pipe;
  cmd.out = process::Stdio::pipe;
  cmd.err = process::Stdio::null;
  cmd.env = process::child_environment();
  process::Child child;
  try {
    child = process::spawn(cmd);
  } catch (const Error& e) {
    throw Error(Category::unavailable, fmt::format("cannot start the scanner helper {}", cmd.program))
        .context("document scanners need the scanner helper; " + e.text());
  }
  std::string line = request.dump() + "\n";
  if (!sys::try_write_all(child.in.get(), line.data(), line.size())) {
    throw Error("the scanner helper closed its input");
  }
  // Closing the pipe gives the helper end of input after its single request line.
  child.in.reset();
  // The steady clock keeps a change of the system time from stretching or cutting the wait.
  const auto until = steady_clock::now() + deadline;
  std::string reply;
  char buf[4096];
  while (reply.find('\n') == std::string::npos) {
    auto left = duration_cast<milliseconds>(until - steady_clock::now());
    if (left <= milliseconds::zero()) {
      child.kill();
      throw Error(Category::timeout, "timeout waiting for scanner helper");
    }
    pollfd p{child.out.get(), POLLIN, 0};
    // A poll that ends without a ready pipe returns to the loop head, where the remaining time is
    // checked again. Reading only after readiness keeps read from blocking past the deadline.
    if (sys::poll_until(&p, 1, until) <= 0) continue;
    const ssize_t n = sys::restart_interrupted([&] { return ::read(child.out.get(), buf, sizeof buf); });
    // Zero is end of file: the helper closed its output before sending a newline.
    if (n <= 0) {
      child.kill();
      throw Error("the scanner helper ended without an answer");
    }
    reply.append(buf, static_cast<std::size_t>(n));
    if (reply.size() > kMaxReply) {
      child.kill();
      throw Error("the scanner helper's answer is longer than 1 MiB");
    }
  }
  // The helper serves one request, so it is ended on success too. Whatever it wrote after the
  // first newline is dropped.
  child.kill();
  reply.resize(reply.find('\n'));
  json::Value v;
  try {
    v = json::parse(reply);
  } catch (const std::exception&) {
    throw Error("the scanner helper answered something other than JSON");
  }
  if (!v.is_object()) throw Error("the scanner helper answered something other than a JSON object");
  if (v["ok"] != true) {
    std::string message = v["error"].is_string() ? v["error"].get<std::string>() : "the scanner helper failed";
    std::string code = v["code"].is_string() ? v["code"].get<std::string>() : "";
    // This is the one helper code with a category of its own; other failures carry only their
    // message.
    if (code == "unsupported") throw Error(Category::unsupported, message);
    throw Error(message);
  }
  return v;
}

Options options(std::string_view device, milliseconds deadline) {
  json::Value r = ask(json::Value{{"op", "options"}, {"device", std::string(device)}}, deadline);
  Options o;
  json::Value res = r["resolution"];
  // Resolutions come as a list or as a min and max pair, and the list is preferred. List entries
  // that are not unsigned numbers or exceed 100000 are skipped without an error, and with neither
  // form both members stay empty.
  if (res.is_object() && res["list"].is_array()) {
    for (const auto& x : res["list"]) {
      if (x.is_number_unsigned() && x.get<std::uint64_t>() <= 100000) o.resolutions.push_back(x.get<std::uint32_t>());
    }
  } else if (res.is_object() && res["min"].is_number_unsigned() && res["max"].is_number_unsigned()) {
    o.resolution_range = {res["min"].get<std::uint32_t>(), res["max"].get<std::uint32_t>()};
  }
  for (const char* key : {"modes", "sources"}) {
    auto& list = std::string_view(key) == "modes" ? o.modes : o.sources;
    if (!r[key].is_array()) continue;
    for (const auto& x : r[key]) {
      // Keeps the first 64 strings of each list and ignores the rest.
      if (x.is_string() && list.size() < 64) list.push_back(x.get<std::string>());
    }
  }
  return o;
}

std::vector<std::uint8_t> lineart_to_mono8(std::span<const std::uint8_t> bits, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t bytes_per_line) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Each line starts on its own byte boundary and may carry padding, so the row offset uses
      // bytes_per_line, not width. The leftmost pixel is the highest bit: x = 10 lies in byte 1 at
      // shift 5. Pixels beyond the end of bits come out white.
      std::size_t at = static_cast<std::size_t>(y) * bytes_per_line + x / 8;
      bool black = at < bits.size() && (bits[at] >> (7 - x % 8) & 1);
      out[static_cast<std::size_t>(y) * width + x] = black ? 0 : 255;
    }
  }
  return out;
}

Page scan_page(std::string_view device, std::uint32_t resolution, std::string_view mode, std::string_view source,
               milliseconds deadline) {
  std::string path = (staging_dir() / "scanner-page-XXXXXX").string();
  // mkstemp creates the file and writes the final name into path, so Remove must copy path after
  // this call. The descriptor is closed because the helper is given the name.
  int fd = ::mkstemp(path.data());
  if (fd < 0) throw Error::os(errno, "cannot make the page staging file");
  ::close(fd);
  // The destructor unlinks the staging file on every way out of the function, including the throws
  // below.
  struct Remove {
    std::string p;
    ~Remove() { ::unlink(p.c_str()); }
  } remove{path};
  json::Value r = ask(json::Value{{"op", "scan"},
                                  {"device", std::string(device)},
                                  {"resolution", resolution},
                                  {"mode", std::string(mode)},
                                  {"source", std::string(source)},
                                  {"path", path}},
                      deadline);
  // The limit of 1,000,000 also protects later arithmetic: width times 3 fits 32 bits, and bytes
  // per line times height fits 64 bits.
  auto u32 = [&](const char* k) -> std::uint32_t {
    if (!r[k].is_number_unsigned() || r[k].get<std::uint64_t>() > 1'000'000) {
      throw Error(fmt::format("the scanner helper reported no valid {} for the page", k));
    }
    return r[k].get<std::uint32_t>();
  };
  Page page;
  page.width = u32("width");
  page.height = u32("height");
  std::uint32_t depth = u32("depth"), bpl = u32("bytes_per_line");
  bool rgb = r["format"] == "rgb";
  std::uint64_t size = static_cast<std::uint64_t>(bpl) * page.height;
  // Checked before the buffer is allocated, since the size comes from the helper's numbers.
  if (size > kMaxPage) throw Error("the scanned page is larger than 512 MiB");
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> raw(size);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) throw Error("the scanned page is shorter than its lines");
  constexpr std::uint32_t kMono8 = 0x01080001, kRgb8 = 0x02180014;
  if (depth == 1 && !rgb) {
    page.data = lineart_to_mono8(raw, page.width, page.height, bpl);
    page.pixel_format = kMono8;
  } else if (depth == 8) {
    std::uint32_t channels = rgb ? 3 : 1;
    // Keeps each row copy inside its own line of raw. An RGB page 100 pixels wide needs 300 bytes;
    // with lines of 304 bytes, the last 4 of each are left out of the page.
    if (bpl < page.width * channels) throw Error("the scanner helper reported lines shorter than the page width");
    page.data.resize(static_cast<std::size_t>(page.width) * channels * page.height);
    for (std::uint32_t y = 0; y < page.height; ++y) {
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(y) * bpl, page.width * channels,
                  page.data.begin() + static_cast<std::ptrdiff_t>(y) * page.width * channels);
    }
    page.pixel_format = rgb ? kRgb8 : kMono8;
  } else {
    throw Error(Category::unsupported, fmt::format("scanned pages of depth {} are not supported", depth));
  }
  return page;
}

}  // namespace rudivedava::scanner
