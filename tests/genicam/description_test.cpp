/*
 * Runs the same byte strings and archives through two decoders, genicam::decode_xml and
 * genicam::xml::read, and pins where they differ. decode_xml is the lenient one: it takes empty
 * text, falls back to a non-XML entry and picks the first of several XML files. xml::read also
 * looks at the file name, insists on one XML document and has the lower size limit. Archives come
 * from libzip through make_zip, and decode_error and read_error turn a thrown Error into its text
 * so that messages can be compared.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include "error/error.hpp"
#include "genicam/description.hpp"

using namespace rudivedava;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Entry {
  std::string name;
  std::string data;
  bool encrypted = false;
  bool directory = false;
};

// The second argument asks about writing encrypted entries, which make_zip needs, rather than
// reading them.
bool can_encrypt() { return zip_encryption_method_supported(ZIP_EM_AES_256, 1) != 0; }

// Builds an archive with libzip in a private temporary file and returns its bytes.
Bytes make_zip(const std::vector<Entry>& entries) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/rdv-zip-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  int err = 0;
  // ZIP_TRUNCATE starts a new archive over the empty file mkstemp left, instead of trying to read
  // it as one.
  zip_t* za = zip_open(path, ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr);
  for (const auto& e : entries) {
    if (e.directory) {
      zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    zip_int64_t idx = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(idx, 0);
    // The decoding calls in these tests pass no password, so they can't open such an entry.
    if (e.encrypted) zip_file_set_encryption(za, static_cast<zip_uint64_t>(idx), ZIP_EM_AES_256, "secret");
  }
  // libzip reads the entry data and writes the file only here. The entries must live until this
  // point, and the file can be read back only after it.
  EXPECT_EQ(zip_close(za), 0);
  std::ifstream in(path, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// A literal passed here ends at its first NUL, while a std::string keeps its NULs, which the
// padding tests rely on.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string decode_error(const Bytes& b) {
  try {
    genicam::decode_xml(b);
  } catch (const Error& e) {
    return e.text();
  }
  return "(accepted)";
}

// Takes the bytes by value, so the move below consumes a copy and callers can use the same archive
// again.
std::string read_error(std::string_view name, Bytes b) {
  try {
    genicam::xml::read(name, std::move(b));
  } catch (const Error& e) {
    return e.text();
  }
  return "(accepted)";
}

// A document of exactly n bytes.
std::string document_of(std::size_t n) {
  std::string doc = "<a>";
  // 7 is the length of "<a>" plus "</a>". An n below 7 would wrap around to a huge count.
  doc.append(n - 7, ' ');
  doc += "</a>";
  return doc;
}

const std::string kDoc = "<RegisterDescription/>";

}  // namespace

TEST(DeviceDescription, PlainTextLimitsMarksAndNuls) {
  // Spaces alone are enough for decode_xml, which doesn't ask for a document. The limit itself is
  // allowed and one byte more is refused.
  Bytes exact(genicam::kMaxDecodeBytes, ' ');
  EXPECT_EQ(genicam::decode_xml(exact).size(), genicam::kMaxDecodeBytes);
  exact.push_back(' ');
  EXPECT_EQ(decode_error(exact), "GenICam file exceeds 32 MiB limit");

  std::string marked = "\xEF\xBB\xBF" + kDoc + std::string(10, '\0');
  EXPECT_EQ(genicam::xml::read("device.xml", bytes_of(marked)), kDoc);
  EXPECT_EQ(genicam::decode_xml(bytes_of(marked)), kDoc);
  // xml::read removes a single byte order mark, so the second one stands before the "<" and hides
  // the document. decode_xml removes both.
  std::string twice = "\xEF\xBB\xBF" + marked;
  EXPECT_EQ(read_error("device.xml", bytes_of(twice)), "camera XML does not contain an XML document");
  EXPECT_EQ(genicam::decode_xml(bytes_of(twice)), kDoc);

  EXPECT_EQ(genicam::xml::read("d.xml", bytes_of("\n  " + kDoc)), "\n  " + kDoc);
  EXPECT_EQ(genicam::decode_xml(Bytes{}), "");
  EXPECT_EQ(genicam::decode_xml(Bytes(4, 0)), "");
  EXPECT_EQ(read_error("d.xml", Bytes{}), "camera XML does not contain an XML document");
  EXPECT_EQ(read_error("d.xml", Bytes(4, 0)), "camera XML does not contain an XML document");
  EXPECT_EQ(read_error("d.xml", bytes_of("\xc2\xa0 text")), "camera XML does not contain an XML document");

  // Offsets count from zero: "<a>" fills bytes 0 to 2, so the bad byte is number 3.
  EXPECT_EQ(decode_error(bytes_of("<a>\xff</a>")), "GenICam XML is not UTF-8: invalid UTF-8 sequence at byte 3");
  // These three bytes would encode the surrogate U+D800, which UTF-8 forbids even though the bit
  // pattern is well formed.
  EXPECT_EQ(read_error("d.xml", bytes_of("<a>\xed\xa0\x80</a>")),
            "camera XML is not UTF-8: invalid UTF-8 sequence at byte 3");
}

TEST(DeviceDescription, ArchiveEntryChoice) {
  // The directory and the text file are passed over, and the extension matches in any letter case.
  Bytes nested = make_zip({{"xml/", "", false, true}, {"readme.txt", "read me"}, {"xml/Camera.XML", kDoc}});
  EXPECT_EQ(genicam::decode_xml(nested), kDoc);
  EXPECT_EQ(genicam::xml::read("cam.zip", nested), kDoc);

  Bytes readme = make_zip({{"readme.txt", "just text"}});
  EXPECT_EQ(genicam::decode_xml(readme), "just text");
  EXPECT_EQ(read_error("cam.zip", readme), "camera ZIP contains no XML file");

  Bytes two = make_zip({{"a.xml", "<first/>"}, {"b.xml", "<second/>"}});
  EXPECT_EQ(genicam::decode_xml(two), "<first/>");
  EXPECT_EQ(read_error("cam.zip", two), "camera XML ZIP contains multiple XML files; selection is ambiguous");

  Bytes empty_dir_only = make_zip({{"xml/", "", false, true}});
  EXPECT_EQ(decode_error(empty_dir_only), "GenICam ZIP contains no file");
  EXPECT_EQ(read_error("cam.zip", empty_dir_only), "camera ZIP contains no XML file");
}

TEST(DeviceDescription, ArchiveRecognitionByNameAndSignature) {
  // The name alone makes xml::read treat plain XML as an archive. The archive named device.xml
  // below shows the reverse, recognised by its signature despite the name.
  EXPECT_TRUE(read_error("Device.ZIP", bytes_of(kDoc)).starts_with("opening camera XML ZIP: ")) 
      << read_error("Device.ZIP", bytes_of(kDoc));
  Bytes archive = make_zip({{"Device.xml", kDoc}});
  EXPECT_EQ(genicam::xml::read("device.xml", archive), kDoc);
  // decode_xml trusts only the signature.
  Bytes broken = bytes_of("PK\x03\x04 not really an archive");
  EXPECT_TRUE(decode_error(broken).starts_with("invalid GenICam ZIP: ")) << decode_error(broken);
}

TEST(DeviceDescription, EncryptedEntries) {
  if (!can_encrypt()) GTEST_SKIP() << "libzip built without AES encryption";
  // The locked entry comes first on purpose: decode_xml moves on to the next XML file, while
  // xml::read stops and names it.
  Bytes zip = make_zip({{"locked.xml", "<locked/>", true}, {"open.xml", kDoc}});
  EXPECT_EQ(genicam::decode_xml(zip), kDoc);
  std::string err = read_error("cam.zip", zip);
  EXPECT_TRUE(err.starts_with("ZIP entry locked.xml: ")) << err;
}

TEST(DeviceDescription, EntryCountAndSizeLimits) {
  std::vector<Entry> many;
  // 127 text files and camera.xml make 128 entries, the most accepted. The extra one below makes
  // 129.
  for (int i = 0; i < 127; ++i) many.push_back({"f" + std::to_string(i) + ".txt", "x"});
  many.push_back({"camera.xml", kDoc});
  EXPECT_EQ(genicam::xml::read("cam.zip", make_zip(many)), kDoc);
  many.push_back({"extra.txt", "x"});
  EXPECT_EQ(read_error("cam.zip", make_zip(many)), "camera XML ZIP contains too many entries");

  const std::string exact = document_of(genicam::kMaxCameraXmlBytes);
  EXPECT_EQ(genicam::xml::read("cam.zip", make_zip({{"c.xml", exact}})).size(), exact.size());
  // The spaces compress to a small archive, so it is the unpacked size that is being limited.
  const std::string over = document_of(genicam::kMaxCameraXmlBytes + 1);
  EXPECT_EQ(read_error("cam.zip", make_zip({{"c.xml", over}})), "decompressed XML exceeds 16 MiB safety limit");
  // The second XML entry's size is judged before the ambiguity.
  EXPECT_EQ(read_error("cam.zip", make_zip({{"a.xml", kDoc}, {"b.xml", over}})),
            "decompressed XML exceeds 16 MiB safety limit");
  // decode_xml allows 32 MiB for an entry.
  EXPECT_EQ(genicam::decode_xml(make_zip({{"c.xml", over}})).size(), over.size());
  EXPECT_EQ(decode_error(make_zip({{"c.xml", document_of(genicam::kMaxDecodeBytes + 1)}})),
            "uncompressed XML exceeds 32 MiB limit");
}

TEST(DeviceDescription, DamagedArchiveDataFailsTheCrcCheck) {
  std::string text(4000, 'x');
  text.replace(0, 3, "<a>");
  Bytes zip = make_zip({{"c.xml", text}});
  // Flip one byte of the compressed data, just after the local header and name.
  std::size_t data_start = 30 + 5;
  zip[data_start + 2] ^= 0x55;
  // The archive's directory is untouched, so it still opens and the error belongs to the entry.
  std::string err = read_error("cam.zip", zip);
  EXPECT_TRUE(err.starts_with("ZIP entry c.xml: ")) << err;
}
