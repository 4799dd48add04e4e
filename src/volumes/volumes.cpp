/*
 * Finds external volumes by combining directory entries under the mount roots, device numbers and
 * the kernel's mount table. Listing walks the roots, drops entries that are not mounted or are
 * read-only, fills in kind and sizes, and sorts by name. The check before a write goes the other
 * way, from a path to its mount point by text alone, and then asks whether something is mounted
 * there. Both share the test for a mount, which falls back to the table when device numbers match.
 * No state is kept between calls except the locale used for sorting, so a result describes only
 * the moment it was made.
 */
#include "volumes/volumes.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <fstream>

#include <dirent.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include "error/error.hpp"
#include "storage_identity/paths.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::volumes {

namespace fs = std::filesystem;

namespace {

// The mount table of a busy host stays far below this.
constexpr std::size_t kMaxListing = 16 << 20;

// Looks up the effective user, and turns to USER when the lookup fails, finds no entry or gives an
// empty name.
std::optional<std::string> user_name() {
  char buf[4096];
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_name[0]) {
    return std::string(pw.pw_name);
  }
  const char* env = std::getenv("USER");
  if (env && *env) return std::string(env);
  return std::nullopt;
}

std::string lower_unicode(const std::string& text) {
  // Created once and kept for the life of the process. If the system lacks this locale, only ASCII
  // letters are lowered and other bytes pass through.
  static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  std::mbstate_t state{};
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80 || !utf8) {
      out.push_back(c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c));
      ++p;
      continue;
    }
    wchar_t wc = 0;
    // The conversions below follow the thread's current locale, so it is switched for one
    // character and put back on both ways out.
    locale_t old = ::uselocale(utf8);
    std::size_t n = std::mbrtowc(&wc, p, static_cast<std::size_t>(end - p), &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
      ::uselocale(old);
      // A failed conversion leaves the state unusable. It is reset, one byte is copied as it is,
      // and decoding resumes at the next byte.
      state = {};
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    wchar_t lower = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(wc), utf8));
    char buf[MB_LEN_MAX];
    std::mbstate_t out_state{};
    std::size_t m = std::wcrtomb(buf, lower, &out_state);
    ::uselocale(old);
    // A lower-case form that cannot be encoded keeps the character's original bytes.
    if (m == static_cast<std::size_t>(-1)) out.append(p, n);
    else out.append(buf, m);
    p += n;
  }
  return out;
}

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape_octal(std::string_view field) {
  auto octal = [](char ch) { return ch >= '0' && ch <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Exactly three octal digits must follow; a shorter tail such as "\04" is kept as written.
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
        octal(field[i + 2]) && octal(field[i + 3])) {
      // For "\040" this is 0*64 + 4*8 + 0 = 32, a space. The loop's own step then moves past the
      // last digit.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(field[i]);
  }
  return out;
}

// The pieces are views into the line and live only as long as it does. Runs of spaces yield no
// empty fields.
std::vector<std::string_view> split_spaces(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t j = line.find(' ', i);
    if (j == std::string_view::npos) j = line.size();
    if (j > i) fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// "rw,nosuid" becomes "rw, nosuid".
std::string commas_spaced(std::string_view list) {
  std::string out;
  for (char c : list) {
    out.push_back(c);
    if (c == ',') out.push_back(' ');
  }
  return out;
}

}  // namespace

// With no user name known, only /mnt is left.
std::vector<fs::path> volume_roots() {
  std::vector<fs::path> roots;
  if (auto user = user_name()) {
    roots.push_back(fs::path("/media") / *user);
    roots.push_back(fs::path("/run/media") / *user);
  }
  roots.emplace_back("/mnt");
  return roots;
}

// Works on the names in the path without touching the disk, so it also answers for a volume that
// is unplugged. "/mnt/usb/a/b" gives "/mnt/usb"; "/mnt" alone and relative paths give nothing.
std::optional<fs::path> mount_root(const fs::path& path) {
  if (path.empty() || path.native().front() != '/') return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == "/" || s == "." || s == "..") continue;
    names.push_back(utf8::lossy(s));
  }
  if (names.size() >= 2 && names[0] == "mnt") return fs::path("/mnt") / names[1];
  // The user's name costs a read of the user database: only paths under
  // the desktop's mount folders ask for it.
  const bool media = names.size() >= 3 && names[0] == "media";
  // "/run/media/me/disk" has four names: the user is the third and the volume the fourth.
  const bool run_media = names.size() >= 4 && names[0] == "run" && names[1] == "media";
  if (!media && !run_media) return std::nullopt;
  const auto user = user_name();
  if (user && media && names[1] == *user) return fs::path("/media") / names[1] / names[2];
  if (user && run_media && names[2] == *user) return fs::path("/run/media") / names[2] / names[3];
  return std::nullopt;
}

bool is_mounted(const fs::path& mount_point) {
  struct stat here {}, above {};
  fs::path parent = mount_point.parent_path();
  if (parent.empty()) parent = "/";
  // A missing mount point counts as not mounted, as does one that cannot be examined.
  if (::stat(mount_point.c_str(), &here) != 0 || ::stat(parent.c_str(), &above) != 0) return false;
  if (!S_ISDIR(here.st_mode)) return false;
  if (here.st_dev != above.st_dev) return true;
  // A bind mount of a folder of the same file system keeps the device
  // number; the mount table still lists it.
  return mount_options(mount_listing(), mount_point).has_value();
}

// Paths outside the external mount folders pass without a check.
void ensure_present(const fs::path& path) {
  auto root = mount_root(path);
  if (!root) return;
  if (!is_mounted(*root)) {
    throw Error(fmt::format("external volume {} is not mounted; reconnect it or choose another destination",
                            root->string()));
  }
}

InstallLocation install_location(const fs::path&) { return InstallLocation::Elsewhere; }

std::string mount_listing() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::string out;
  char buf[65536];
  // Read in chunks until the end, as files in /proc report no useful size. The limit is tested
  // before each read, so the text can pass it by less than one chunk.
  while (in && out.size() < kMaxListing) {
    in.read(buf, sizeof buf);
    out.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

// The line "36 25 8:1 / /mnt/usb rw,nosuid - ext4 /dev/sdb1 rw" gives "ext4, rw, nosuid" for
// "/mnt/usb".
std::optional<std::string> mount_options(std::string_view listing, const fs::path& mount_point) {
  std::optional<std::string> found;
  std::size_t i = 0;
  while (i < listing.size()) {
    std::size_t j = listing.find('\n', i);
    if (j == std::string_view::npos) j = listing.size();
    auto fields = split_spaces(listing.substr(i, j - i));
    i = j + 1;
    // id parent major:minor root mount-point options [optional...] - type source super-options
    if (fields.size() < 7 || unescape_octal(fields[4]) != mount_point.native()) continue;
    // The number of optional fields varies from none upwards, so the type can only be found from
    // the lone dash that ends them.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) continue;
    std::string text(fields[dash + 1]);
    text += ", ";
    text += commas_spaced(fields[5]);
    // A later line is mounted over an earlier one at the same point.
    found = std::move(text);
  }
  return found;
}

bool is_read_only(std::string_view options) {
  options = options.substr(0, options.find(')'));
  std::size_t i = 0;
  while (i <= options.size()) {
    std::size_t j = options.find(',', i);
    if (j == std::string_view::npos) j = options.size();
    // Whole items are compared, so "errors=remount-ro" does not count as read-only.
    std::string item(sys::trim(options.substr(i, j - i)));
    if (item == "ro" || item == "read-only") return true;
    i = j + 1;
  }
  return false;
}

std::string kind_of(std::string_view options) {
  static constexpr std::array<std::string_view, 10> kNetwork = {
      "9p", "nfs", "nfs4", "cifs", "smb3", "smbfs", "afpfs", "webdav", "fuse.sshfs", "fuse.rclone"};
  // The type is the text before the first comma: "nfs4, rw" gives "nfs4", a network volume, while
  // "ext4, rw" is removable.
  std::string type(sys::trim(options.substr(0, options.find_first_of(",)"))));
  return std::find(kNetwork.begin(), kNetwork.end(), type) != kNetwork.end() ? "network" : "removable";
}

std::vector<Volume> list() { return list_in(volume_roots(), mount_listing()); }

std::vector<Volume> list_in(const std::vector<fs::path>& roots, std::string_view listing) {
  std::vector<Volume> out;
  for (const auto& root : roots) {
    DIR* dir = ::opendir(root.c_str());
    // A root that does not exist or cannot be opened is skipped, and the others are still listed.
    if (!dir) continue;
    while (struct dirent* ent = ::readdir(dir)) {
      std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      fs::path path = root / std::string(name);
      char real[PATH_MAX];
      if (!::realpath(path.c_str(), real) || std::string_view(real) == "/") continue;
      if (!is_mounted(path)) continue;
      auto options = mount_options(listing, path);
      // The table holds real paths, so an entry that is a symbolic link is found only by its
      // target.
      if (!options) options = mount_options(listing, fs::path(real));
      // A volume with no line in the table stays in the list and counts as removable below.
      if (options && is_read_only(*options)) continue;
      Volume v;
      v.name = utf8::lossy(name);
      v.path = path;
      v.kind = options ? kind_of(*options) : "removable";
      struct statvfs sv {};
      if (::statvfs(path.c_str(), &sv) == 0) {
        // Widened before multiplying: 2,000,000 blocks of 4096 bytes are 8,192,000,000 bytes, more
        // than 32 bits hold. If the call fails, both sizes stay 0.
        v.total_bytes = static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize;
        v.free_bytes = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
      }
      out.push_back(std::move(v));
    }
    ::closedir(dir);
  }
  // Each name is lowered once and paired with its index, rather than lowered again in each
  // comparison.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t k = 0; k < out.size(); ++k) keys.emplace_back(lower_unicode(out[k].name), k);
  // Only the names are compared, so volumes with equal names keep the order of their roots.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Volume> sorted;
  sorted.reserve(out.size());
  for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

}  // namespace rudivedava::volumes
