/*
 * Turns the bytes of a camera description, plain XML or a ZIP holding it, into UTF-8 text without
 * a byte order mark or trailing NULs. Archive reads ZIP entries straight from the caller's memory
 * through libzip functions that are looked up at run time, and it limits how much is decompressed.
 * decode_xml is lenient and takes the first XML entry, or else the first file that opens.
 * xml::read is strict: every entry must open, exactly one may be XML, and the text must begin with
 * markup. Failures are thrown as Error with a message for the stage that failed.
 */
#include "genicam/description.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <zip.h>

#include "error/error.hpp"
#include "sys/library.hpp"
#include "sys/text.hpp"

namespace rudivedava::genicam {

namespace {

constexpr std::uint8_t kZipSignature[4] = {0x50, 0x4B, 0x03, 0x04};

bool has_zip_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 4 && std::equal(kZipSignature, kZipSignature + 4, bytes.begin());
}

// Entries whose names end in either slash count as directories, since some archives are written
// with backslashes.
bool is_directory(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Decodes one UTF-8 sequence at `i`; nothing when it is malformed.
std::optional<char32_t> decode_at(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms; 0xF5 and above would
  // exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = b(i + k);
    if ((d & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past the Unicode range. E0 80 80 decodes to 0,
  // which is below the minimum of 0x800 for three bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  // The index moves only on success, so after a failure it still marks the start of the bad
  // sequence.
  i += len;
  return cp;
}

// The decoding error as a cause, or nothing for valid UTF-8.
std::optional<Error> utf8_error(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    if (!decode_at(s, i)) return Error(fmt::format("invalid UTF-8 sequence at byte {}", at));
  }
  return std::nullopt;
}

// The Unicode White_Space characters. U+FEFF is not one of them, so xml::read has to remove a byte
// order mark before it skips blanks.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes NULs only at the end, such as padding from a fixed-size buffer; one inside the text is
// kept.
void strip_trailing_nuls(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\0') --end;
  text.resize(end);
}

std::string checked_text(std::string text, const char* not_utf8) {
  if (auto cause = utf8_error(text)) throw std::move(*cause).context(not_utf8);
  return text;
}

// libzip, opened on the first archive: most descriptions are plain XML
// and most commands read none.
struct Zip {
  // decltype takes just the type from zip.h without using the function, so these members create no
  // link-time dependency on libzip. The libzip function below fills each of them by symbol name; a
  // new member needs its own bind call there.
  decltype(&::zip_discard) discard;
  decltype(&::zip_error_clear) error_clear;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_error_init) error_init;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_fclose) fclose;
  decltype(&::zip_file_get_error) file_get_error;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_get_error) get_error;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_open_from_source) open_from_source;
  decltype(&::zip_source_buffer_create) source_buffer_create;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_stat_init) stat_init;
};

const Zip& libzip() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const Zip api = [] {
    const sys::Library lib = sys::Library::system("libzip.so.4", "libzip4");
    Zip z;
    lib.bind(z.discard, "zip_discard");
    lib.bind(z.error_clear, "zip_error_clear");
    lib.bind(z.error_fini, "zip_error_fini");
    lib.bind(z.error_init, "zip_error_init");
    lib.bind(z.error_strerror, "zip_error_strerror");
    lib.bind(z.fclose, "zip_fclose");
    lib.bind(z.file_get_error, "zip_file_get_error");
    lib.bind(z.fopen_index, "zip_fopen_index");
    lib.bind(z.fread, "zip_fread");
    lib.bind(z.get_error, "zip_get_error");
    lib.bind(z.get_name, "zip_get_name");
    lib.bind(z.get_num_entries, "zip_get_num_entries");
    lib.bind(z.open_from_source, "zip_open_from_source");
    lib.bind(z.source_buffer_create, "zip_source_buffer_create");
    lib.bind(z.source_free, "zip_source_free");
    lib.bind(z.stat_index, "zip_stat_index");
    lib.bind(z.stat_init, "zip_stat_init");
    return z;
  }();
  return api;
}

// An archive opened over bytes in memory.
class Archive {
 public:
  // The bytes are borrowed, not copied: the 0 passed to source_buffer_create tells libzip not to
  // free them. They must outlive the Archive.
  Archive(std::span<const std::uint8_t> bytes, const char* refused) {
    zip_error_t error;
    libzip().error_init(&error);
    zip_source_t* src = libzip().source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (src) {
      zip_ = libzip().open_from_source(src, ZIP_RDONLY, &error);
      // A successful open takes ownership of the source; after a failed one it still belongs to us
      // and must be freed.
      if (!zip_) libzip().source_free(src);
    }
    if (!zip_) {
      // The message is copied into the Error before error_fini, which releases the string that
      // error_strerror returned.
      Error e = Error(libzip().error_strerror(&error)).context(refused);
      libzip().error_fini(&error);
      throw e;
    }
    libzip().error_fini(&error);
  }
  ~Archive() {
    // Discard closes the archive without writing anything back, which suits a read-only view of
    // memory.
    if (zip_) libzip().discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  std::uint64_t size() const {
    zip_int64_t n = libzip().get_num_entries(zip_, 0);
    return n < 0 ? 0 : static_cast<std::uint64_t>(n);
  }

  std::string name(std::uint64_t index) const {
    const char* n = libzip().get_name(zip_, index, ZIP_FL_ENC_STRICT);
    return n ? std::string(n) : std::string();
  }

  // The entry opened for reading, or the reader's error.
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> open(std::uint64_t index) const {
    // The returned handle closes itself and has to be gone before the Archive is, because the
    // entry belongs to the open archive.
    zip_file_t* f = libzip().fopen_index(zip_, index, 0);
    if (!f) throw Error(fmt::format("ZIP entry {}: {}", label(index), libzip().error_strerror(libzip().get_error(zip_))));
    return {f, libzip().fclose};
  }

  // Probes an entry by opening and closing it. The error is cleared so that a skipped entry leaves
  // no trace in the archive's state.
  bool can_open(std::uint64_t index) const {
    zip_file_t* f = libzip().fopen_index(zip_, index, 0);
    if (!f) {
      libzip().error_clear(zip_);
      return false;
    }
    libzip().fclose(f);
    return true;
  }

  std::optional<std::uint64_t> declared_size(std::uint64_t index) const {
    zip_stat_t st;
    libzip().stat_init(&st);
    // libzip marks which fields it filled in; without the size bit, st.size means nothing and the
    // entry counts as undeclared.
    if (libzip().stat_index(zip_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    return st.size;
  }

  // Decompresses at most limit + 1 bytes, so an archive that lies about its
  // sizes cannot make us hold more; CRC failures surface as read errors.
  std::string read(std::uint64_t index, std::size_t limit, const char* too_large) const {
    if (auto declared = declared_size(index); declared && *declared > limit) throw Error(too_large);
    auto file = open(index);
    std::string out;
    // The extra byte tells an entry of exactly the limit from a larger one. With a limit of 100, a
    // 100-byte entry ends on a read of 0 and passes, while a 101st byte triggers the error after
    // the loop.
    std::size_t want = limit + 1;
    constexpr std::size_t kChunk = 1 << 16;
    while (out.size() < want) {
      std::size_t old = out.size();
      std::size_t n = std::min(kChunk, want - old);
      out.resize(old + n);
      zip_int64_t got = libzip().fread(file.get(), out.data() + old, n);
      if (got < 0) {
        throw Error(fmt::format("ZIP entry {}: {}", label(index), libzip().error_strerror(libzip().file_get_error(file.get()))));
      }
      // Cuts the buffer back to what was read, since fread may return less than asked; the next
      // round continues from there.
      out.resize(old + static_cast<std::size_t>(got));
      if (got == 0) break;
    }
    if (out.size() > limit) throw Error(too_large);
    return out;
  }

 private:
  std::string label(std::uint64_t index) const {
    std::string n = name(index);
    return n.empty() ? fmt::format("#{}", index) : n;
  }

  zip_t* zip_ = nullptr;
};

}  // namespace

std::string decode_xml(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDecodeBytes) throw Error("GenICam file exceeds 32 MiB limit");
  std::string text;
  if (!has_zip_signature(bytes)) {
    text.assign(bytes.begin(), bytes.end());
  } else {
    Archive archive(bytes, "invalid GenICam ZIP");
    std::optional<std::uint64_t> first_listed;
    std::optional<std::uint64_t> first_xml;
    const std::uint64_t count = archive.size();
    for (std::uint64_t i = 0; i < count && !first_xml; ++i) {
      std::string name = archive.name(i);
      // Entries that cannot be opened are passed over rather than reported, so one unreadable file
      // does not hide a usable one.
      if (is_directory(name) || !archive.can_open(i)) continue;
      if (!first_listed) first_listed = i;
      if (!name.empty() && sys::ends_with_ascii_ci(name, ".xml")) first_xml = i;
    }
    if (!first_listed) throw Error("GenICam ZIP contains no file");
    // An XML entry wins even when another file is listed before it: with readme.txt then cam.xml,
    // cam.xml is read. Without any .xml name the first file that opens is used, whatever it is
    // called.
    text = archive.read(first_xml ? *first_xml : *first_listed, kMaxDecodeBytes,
                        "uncompressed XML exceeds 32 MiB limit");
  }
  text = checked_text(std::move(text), "GenICam XML is not UTF-8");
  std::size_t start = 0;
  while (text.compare(start, 3, "\xEF\xBB\xBF") == 0) start += 3;
  // The loop above steps over repeated byte order marks, so all of them are removed at once;
  // xml::read removes one at most.
  text.erase(0, start);
  strip_trailing_nuls(text);
  return text;
}

namespace xml {

std::string read(std::string_view file_name, std::vector<std::uint8_t> bytes) {
  std::string text;
  // Either the name or the content is enough to choose the ZIP path. A .zip name on other content
  // therefore fails in Archive instead of being read as XML.
  if (!sys::ends_with_ascii_ci(file_name, ".zip") && !has_zip_signature(bytes)) {
    text.assign(bytes.begin(), bytes.end());
  } else {
    Archive archive(bytes, "opening camera XML ZIP");
    const std::uint64_t count = archive.size();
    if (count > kMaxCameraZipEntries) throw Error("camera XML ZIP contains too many entries");
    if (count == 0) throw Error("camera ZIP contains no XML file");
    std::optional<std::string> kept;
    for (std::uint64_t i = 0; i < count; ++i) {
      // The handle is a temporary that closes at once; the call is there for the error open
      // throws.
      archive.open(i);  // every entry must open, whatever it holds
      std::string name = archive.name(i);
      if (is_directory(name) || !sys::ends_with_ascii_ci(name, ".xml")) continue;
      // Read before the duplicate check, so an oversized second XML entry is reported as too large
      // rather than as ambiguous.
      std::string entry = archive.read(i, kMaxCameraXmlBytes, "decompressed XML exceeds 16 MiB safety limit");
      if (kept) throw Error("camera XML ZIP contains multiple XML files; selection is ambiguous");
      kept = std::move(entry);
    }
    if (!kept) throw Error("camera ZIP contains no XML file");
    text = std::move(*kept);
  }
  // Swapping with an empty vector gives the memory back, which clear would not do. The Archive
  // that borrowed these bytes has already been destroyed at the end of its block.
  std::vector<std::uint8_t>().swap(bytes);  // the raw file is no longer needed
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  text = checked_text(std::move(text), "camera XML is not UTF-8");
  strip_trailing_nuls(text);
  std::size_t i = 0;
  // Looks past leading blanks for the first real character without removing them. Stepping by
  // whole code points lets multi-byte spaces such as U+3000 be skipped too. Empty or blank text
  // runs to the end and is refused below.
  while (i < text.size()) {
    std::size_t next = i;
    auto cp = decode_at(text, next);
    if (!cp || !is_white_space(*cp)) break;
    i = next;
  }
  if (i == text.size() || text[i] != '<') throw Error("camera XML does not contain an XML document");
  return text;
}

}  // namespace xml

}  // namespace rudivedava::genicam
