/*
 * Checks which session names are accepted, how a descriptor is written and read back, and what a
 * session directory yields when it is listed or searched. The file-based tests work in a fresh
 * temporary directory: descriptor_text builds the JSON, put stores it, and the loading or listing
 * call is judged by its result or its error text. The refusal cases change little from a
 * descriptor that loads, so a failure points at one rule. The last test reaches the directory
 * through the environment instead of a path argument.
 */
#include "ipc/descriptor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::ipc {
namespace {

namespace fs = std::filesystem;
using rdv_fixtures::error_of;

constexpr std::string_view kNames = "session names use 1..64 letters, digits, '-' or '_'";
constexpr std::string_view kBookkeeping = "session name is reserved for application bookkeeping; choose a different name";
constexpr std::string_view kWindows = "session name is reserved by Windows; choose a portable name";
constexpr std::string_view kInvalid = "invalid session descriptor or protocol version";
// 64 characters is the accepted token length: the cases below refuse 63, and refuse a 64th
// character of 'g', while 64 capital 'F's load.
const std::string kToken(64, 'a');

// Truncates, so a loop can reuse one file name without a tail left from longer text. The stream is
// a temporary that closes at the end of its statement, and the explicit chmod makes the mode
// independent of the umask and of an earlier file's mode.
void put(const fs::path& path, std::string_view text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

// Version and pid go in without quotes, so they become JSON numbers. Nothing is escaped, so
// arguments must not contain quotes or backslashes. With the defaults the text loads under its own
// name.
std::string descriptor_text(std::string_view name, std::string_view address = "127.0.0.1:4000",
                            std::string_view token = kToken, std::string_view version = "1",
                            std::string_view pid = "42") {
  return "{\"version\":" + std::string(version) + ",\"name\":\"" + std::string(name) +
         "\",\"kind\":\"serve\",\"pid\":" + std::string(pid) + ",\"address\":\"" + std::string(address) +
         "\",\"token\":\"" + std::string(token) + "\"}\n";
}

TEST(SessionNames, Rules) {
  // Reserved names match whatever their case, but only as a whole: "COM1" is refused while "com10"
  // and "console" pass, and "Storage" is refused while "storage2" passes. The accented letter is
  // two bytes outside ASCII, so it fails the character rule despite being a letter.
  struct Case {
    std::string name;
    std::string_view expected;
  } cases[] = {
      {"bench", "(no error)"},
      {"HUBS", kBookkeeping},
      {"Storage", kBookkeeping},
      {"storage-Policy", kBookkeeping},
      {"hub", "(no error)"},
      {"storage2", "(no error)"},
      {"COM1", kWindows},
      {"lpt9", kWindows},
      {"Nul", kWindows},
      {"com0", "(no error)"},
      {"com10", "(no error)"},
      {"console", "(no error)"},
      {std::string(64, 'a'), "(no error)"},
      {std::string(65, 'a'), kNames},
      {"", kNames},
      {"a.b", kNames},
      {"a b", kNames},
      {"caf\xc3\xa9", kNames},
      {"a-b_C9", "(no error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { validate_name(c.name); }), c.expected) << c.name;
}

TEST(SessionDescriptor, WrittenCompactAndReadBack) {
  rdv_fixtures::TempDir dir;
  Descriptor d{1, "bench", SessionKind::gui, 77, SocketAddress::loopback(5123), kToken};
  EXPECT_EQ(d.to_text(), "{\"version\":1,\"name\":\"bench\",\"kind\":\"gui\",\"pid\":77,\"address\":\"127.0.0.1:5123\","
                         "\"token\":\"" + kToken + "\"}\n");
  // The descriptor goes through the temporary path to its final one; afterwards only the final
  // file may remain.
  write_descriptor(dir.path(), "bench", d, dir / ".bench.tmp", dir / "bench.json");
  EXPECT_FALSE(fs::exists(dir / ".bench.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "bench.json").c_str(), &st), 0);
  // Must be exactly 0600, because loading refuses a descriptor with looser permissions such as
  // 0644.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(load_descriptor(dir.path(), "bench"), d);

  // The temporary file is created new: a leftover blocks the write.
  put(dir / ".bench.tmp", "x");
  // Only the start of the message is compared, as the reason after it comes from the failed
  // create.
  EXPECT_TRUE(error_of([&] { write_descriptor(dir.path(), "bench", d, dir / ".bench.tmp", dir / "bench.json"); })
                  .starts_with("cannot create session 'bench' in " + dir.path().string() + ": "));
}

TEST(SessionDescriptor, LoadRefusesWhatIsNotThisSession) {
  rdv_fixtures::TempDir dir;
  // These texts all parse as JSON; the refusals concern values. IPv6 loopback is refused as well
  // as a foreign address, and so are port 0, pid 0, version 2 and a name that differs from the one
  // asked for.
  struct Case {
    std::string text;
    std::string_view expected;
  } cases[] = {
      {descriptor_text("s"), "(no error)"},
      {descriptor_text("s", "127.0.0.1:4000", std::string(64, 'F')), "(no error)"},
      {descriptor_text("s", "[::1]:4000"), kInvalid},
      {descriptor_text("s", "127.0.0.1:0"), kInvalid},
      {descriptor_text("s", "10.0.0.1:4000"), kInvalid},
      {descriptor_text("s", "127.0.0.1:4000", kToken, "1", "0"), kInvalid},
      {descriptor_text("other"), kInvalid},
      {descriptor_text("s", "127.0.0.1:4000", std::string(63, 'a')), kInvalid},
      {descriptor_text("s", "127.0.0.1:4000", std::string(63, 'a') + "g"), kInvalid},
      {descriptor_text("s", "127.0.0.1:4000", kToken, "2"), kInvalid},
  };
  for (const auto& c : cases) {
    put(dir / "s.json", c.text);
    EXPECT_EQ(error_of([&] { (void)load_descriptor(dir.path(), "s"); }), c.expected) << c.text;
  }
  // Parser faults keep their own text and position. Columns count from 1 and point at the last
  // character read: the closing quote of "extra" is column 90, and the brace that ends the object
  // without a token is column 71. The one-character token in the first case goes unreported, so
  // its length is not checked before parsing ends.
  struct Fault {
    std::string text;
    std::string_view expected;
  } parse_faults[] = {
      {R"({"version":1,"name":"s","kind":"serve","pid":1,"address":"127.0.0.1:1","token":"x","extra":1})",
       "unknown field `extra`, expected one of `version`, `name`, `kind`, `pid`, `address`, `token` at line 1 column "
       "90"},
      {R"({"version":1,"name":"s","kind":"serve","pid":1,"address":"127.0.0.1:1"})",
       "missing field `token` at line 1 column 71"},
      {R"({"version":1,"version":1,"name":"s"})", "duplicate field `version` at line 1 column 22"},
      {R"({"version":1,"name":"s","kind":"serve","pid":1,"address":"localhost","token":"x"})",
       "invalid value: string \"localhost\", expected socket address at line 1 column 68"},
  };
  for (const auto& c : parse_faults) {
    put(dir / "s.json", c.text);
    std::string got = error_of([&] { (void)load_descriptor(dir.path(), "s"); });
    EXPECT_EQ(got, c.expected) << c.text;
  }

  // Oversized text gives the plain message, with no line or column from the parser.
  put(dir / "s.json", std::string(4097, ' '));
  EXPECT_EQ(error_of([&] { (void)load_descriptor(dir.path(), "s"); }), "invalid session descriptor");
  // The text is valid here, so the mode alone causes the refusal.
  put(dir / "s.json", descriptor_text("s"), 0644);
  EXPECT_EQ(error_of([&] { (void)load_descriptor(dir.path(), "s"); }), "session descriptor is not private");
  // The old file has to go first, since create_symlink fails on an existing path.
  fs::remove(dir / "s.json");
  put(dir / "real.json", descriptor_text("s"));
  // The target is private and names session "s", so only the link itself can be the reason for
  // refusing.
  fs::create_symlink(dir / "real.json", dir / "s.json");
  EXPECT_EQ(error_of([&] { (void)load_descriptor(dir.path(), "s"); }), "invalid session descriptor");

  try {
    (void)load_descriptor(dir.path(), "absent");
    ADD_FAILURE() << "an absent descriptor loaded";
  } catch (const Error& e) {
    // The code lets a caller recognise an absent session without matching the message.
    EXPECT_TRUE(e.has(missing_session_code));
    EXPECT_EQ(e.text(),
              "session 'absent' not found; run rudivedava gui --name absent or rudivedava serve --name absent");
  }
}

TEST(SessionDirectory, ListingKeepsOnlyValidDescriptors) {
  rdv_fixtures::TempDir dir;
  EXPECT_TRUE(descriptors_in(dir / "missing").empty());
  // Listing a missing directory must not create it.
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // Written in reverse order, so the checks on found[0] and found[1] show that the listing is
  // sorted by name.
  put(dir / "b.json", descriptor_text("b"));
  put(dir / "a.json", descriptor_text("a"));
  put(dir / "C.JSON", descriptor_text("C"));          // extension in capitals: not a descriptor
  put(dir / "damaged.json", "{");                     // skipped
  put(dir / "foreign.json", descriptor_text("x"));    // names another session
  put(dir / "hubs.json", descriptor_text("hubs"));    // a store's file, never a session
  put(dir / "a.session.lock", "");
  put(dir / ".json", "");
  // Valid text under a temporary name, as an interrupted write could leave it; it must not appear
  // as a second "a".
  put(dir / ".a.0123456789abcdef.tmp", descriptor_text("a"));
  auto found = descriptors_in(dir.path());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a");
  EXPECT_EQ(found[1].name, "b");

  fs::create_directory(dir / "open");
  ::chmod((dir / "open").c_str(), 0750);
  EXPECT_EQ(error_of([&] { (void)descriptors_in(dir / "open"); }),
            "session directory must be private (chmod 700 " + (dir / "open").string() + ")");
  struct stat st {};
  ::stat((dir / "open").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0750u);  // never repaired

  fs::create_directory(dir / "private");
  ::chmod((dir / "private").c_str(), 0700);
  fs::create_directory_symlink(dir / "private", dir / "link");
  // The link's target has mode 0700 and would pass the privacy check, so the link is what is
  // refused.
  EXPECT_EQ(error_of([&] { (void)descriptors_in(dir / "link"); }), "session directory must be a real directory");
}

TEST(SessionDirectory, LookupWithNothingRunning) {
  rdv_fixtures::TempDir dir;
  rdv_fixtures::ScopedEnv env("RUDIVEDAVA_SESSION_DIR", dir.path().string());
  EXPECT_EQ(session_dir(), dir.path());
  // A stale descriptor: nobody listens on its port.
  put(dir / "stale.json", descriptor_text("stale", "127.0.0.1:1"));
  json::Value listing = list();
  // The listing shows neither address nor token.
  EXPECT_EQ(json::dump(listing), R"({"sessions":[{"active":false,"kind":"serve","name":"stale","pid":42}]})");
  EXPECT_EQ(sessions(), (std::vector<SessionEntry>{{"stale", SessionKind::serve, 42, false}}));
  EXPECT_TRUE(active_sessions().empty());
  // The stale descriptor is still on disk, yet the message says no sessions are running: only
  // active ones count.
  EXPECT_EQ(error_of([] { (void)read_descriptor("bench"); }),
            "session 'bench' is not running, and no sessions are running; start one with rudivedava gui --name "
            "bench or rudivedava serve --name bench");
  EXPECT_EQ(read_descriptor("stale").name, "stale");  // present, whether alive or not
  EXPECT_FALSE(service_dir_hint());
  EXPECT_FALSE(session_dirs());
}

}  // namespace
}  // namespace rudivedava::ipc
