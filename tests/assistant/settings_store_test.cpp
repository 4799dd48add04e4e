/*
 * Exercises loading and saving the settings on a real file system inside a temporary directory.
 * The calls take no path: the fixture points an environment variable at the directory, and this
 * has to happen before the first load or save. A save takes a lock file, checks the existing file,
 * writes the new one and raises a count kept by the process. The tests look at modes, sizes, links
 * and stamps from outside, and one of them uses a second process to hold the lock.
 */
#include "assistant/settings/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::assistant::settings {
namespace {

namespace fs = std::filesystem;

// Loading gives the first text whatever the cause, while a save reports which rule was broken with
// one of the other two.
const std::string kFallback = "Assistant settings could not be read safely; using defaults.";
const std::string kRegular = "Use a regular private assistant settings file no larger than 64 KiB.";
const std::string kPrivate = "Keep assistant settings private (chmod 600).";

ProviderId id(std::string_view text) { return *ProviderId::from_text(text); }

ProviderSettings model(std::string m) {
  ProviderSettings s;
  s.model = std::move(m);
  return s;
}

// Uses lstat, so a symbolic link is reported as itself and not as its target. The mask keeps the
// setuid, setgid and sticky bits, which means that an unexpected one fails the comparison. The
// structure starts zeroed, so a missing path gives 0.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

void write_file(const fs::path& p, const std::string& bytes, mode_t mode = 0600) {
  // The temporary stream is closed at the end of this statement, so the bytes are written before
  // the mode is set. The explicit chmod makes the mode independent of the umask.
  std::ofstream(p, std::ios::binary) << bytes;
  ::chmod(p.c_str(), mode);
}

std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// If the save unexpectedly succeeds, this records a failure and returns an empty text instead of
// reading an error that is not there.
std::string error_text(const Result<Saved>& r) {
  EXPECT_FALSE(r.has_value());
  return r.has_value() ? std::string() : r.error().message();
}

// Members are initialized in order: env needs dir, and dir needs tmp. Two levels of the path do
// not exist at first, so the first save has to create both.
struct Store : ::testing::Test {
  rdv_fixtures::TempDir tmp{"rdv-assistant-settings"};
  fs::path dir = tmp / "state" / "deeper";
  rdv_fixtures::ScopedEnv env{"RUDIVEDAVA_SESSION_DIR", dir.string()};
  fs::path file = dir / "assistant.json";
};

TEST_F(Store, TheFirstSaveMakesPrivateFilesAndLaterSavesKeepTheSavedKeyFlag) {
  LoadedSettings none = load();
  EXPECT_TRUE(none.warnings.empty());
  // Loading with nothing on disk is not a fault and must not create directories.
  EXPECT_FALSE(fs::exists(tmp / "state"));

  // Compared relative to a starting value because the count belongs to the process, and other
  // tests save as well.
  const std::uint64_t before = revision();
  ProviderSettings claimed = model("gpt-4o");
  claimed.saved_key = true;  // not the caller's to set
  ASSERT_TRUE(select(id("openai"), claimed).has_value());
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(tmp / "state"), 0700u);
  EXPECT_EQ(mode_of(dir / "assistant.lock"), 0600u);
  // The lock file stays empty; a later test shows that one with content is refused.
  EXPECT_EQ(fs::file_size(dir / "assistant.lock"), 0u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_TRUE(text_of(file).starts_with("{\n  \"version\": 1,"));

  LoadedSettings got = load();
  EXPECT_EQ(got.settings.provider, id("openai"));
  EXPECT_FALSE(got.settings.provider_settings(id("openai")).saved_key);

  ASSERT_TRUE(set_saved_key(id("openai"), true).has_value());
  // Setting the flag for a provider that has no entry creates one with the other fields at their
  // defaults, and leaves the selected provider alone.
  ASSERT_TRUE(set_saved_key(id("groq"), true).has_value());
  // The new settings carry saved_key as false, yet the stored true must survive, since this call
  // does not own the flag.
  ASSERT_TRUE(set_provider_settings(id("openai"), model("gpt-4.1")).has_value());
  got = load();
  EXPECT_EQ(got.settings.provider_settings(id("openai")).model, "gpt-4.1");
  EXPECT_TRUE(got.settings.provider_settings(id("openai")).saved_key);
  ProviderSettings groq;
  groq.saved_key = true;
  EXPECT_EQ(got.settings.provider_settings(id("groq")), groq);
  EXPECT_EQ(got.settings.provider, id("openai"));

  // A refused save changes nothing and counts nothing.
  ProviderSettings bad;
  bad.base_url = "ftp://example.com";
  const std::uint64_t now = revision();
  EXPECT_FALSE(set_provider_settings(id("custom"), bad).has_value());
  EXPECT_EQ(revision(), now);
}

// The file's stamp moves with every save, another process's as well (one
// whose saves this process's count never sees), and is 0 while there is no
// file.
TEST_F(Store, TheFileStampMovesWithEverySave) {
  EXPECT_EQ(file_stamp(), 0u);
  ASSERT_TRUE(select(id("openai"), model("gpt-4o")).has_value());
  const std::uint64_t first = file_stamp();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(file_stamp(), first) << "unchanged while the file is";
  // Another process's save: the file replaced behind this one's back.
  const std::string text = text_of(file);
  fs::remove(file);
  std::ofstream(file) << text;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // The bytes are identical to the earlier ones, so the stamp has to depend on more than the
  // content.
  EXPECT_NE(file_stamp(), first);
}

TEST_F(Store, FilesThatAreNotPrivateRegularAndSmallAreNeitherReadNorReplaced) {
  ASSERT_TRUE(select(id("openai"), model("gpt-4o")).has_value());
  const std::string good = text_of(file);
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string save_error;
  };
  // Each row breaks one rule only. Padding with spaces keeps the JSON valid, so at 65,537 bytes
  // the size, one over the limit, is the sole reason for refusal.
  const Case cases[] = {
      {"mode 0644", [&] { ::chmod(file.c_str(), 0644); }, kPrivate},
      {"65,537 bytes", [&] { write_file(file, good + std::string(65537 - good.size(), ' ')); }, kRegular},
      {"a symbolic link to a private file",
       [&] {
         // The target is private and valid, which leaves the link itself as the reason.
         write_file(tmp / "real.json", good);
         fs::remove(file);
         fs::create_symlink(tmp / "real.json", file);
       },
       kRegular},
  };
  for (const Case& c : cases) {
    c.make();
    EXPECT_EQ(load().warnings, std::vector<std::string>{kFallback}) << c.what;
    EXPECT_EQ(error_text(set_saved_key(id("openai"), true)), c.save_error) << c.what;
    // Remove first: writing through the link of the last row would change its target and leave the
    // link in place.
    fs::remove(file);
    write_file(file, good);
  }
  // Exactly 64 KiB is read.
  write_file(file, good + std::string(65536 - good.size(), ' '));
  EXPECT_TRUE(load().warnings.empty());

  // The settings file is acceptable at this point; one byte in the lock file is enough to refuse
  // the save.
  write_file(dir / "assistant.lock", "x");
  EXPECT_EQ(error_text(set_saved_key(id("openai"), true)), kRegular);
}

TEST_F(Store, AFileThatDidNotReadCleanlyIsKeptBesideTheNewOne) {
  ASSERT_TRUE(select(id("openai"), model("gpt-4o")).has_value());
  // The last closing brace is missing, so the text does not parse at all.
  write_file(file, "{\"version\": 1, \"providers\": {\"openai\": {\"model\": \"gpt-4o\"}, \"future\": {}}");
  EXPECT_EQ(load().warnings, std::vector<std::string>{kFallback});
  // The save goes through, starting from defaults, and its one warning tells where the unreadable
  // file went. The openai entry is therefore absent from the new file and remains only in the
  // copy.
  const Result<Saved> saved = select(id("groq"), model("llama"));
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->warnings.size(), 1u);
  EXPECT_NE(saved->warnings[0].find("assistant.json.bak"), std::string::npos);
  EXPECT_EQ(mode_of(dir / "assistant.json.bak"), 0600u);
  EXPECT_TRUE(text_of(dir / "assistant.json.bak").starts_with("{\"version\": 1, \"providers\""));
  const LoadedSettings got = load();
  EXPECT_TRUE(got.warnings.empty());
  EXPECT_EQ(got.settings.providers.size(), 1u);
  EXPECT_EQ(got.settings.provider, id("groq"));

  // A clean file is replaced without a copy.
  fs::remove(dir / "assistant.json.bak");
  ASSERT_TRUE(select(id("groq"), model("llama2")).has_value());
  EXPECT_FALSE(fs::exists(dir / "assistant.json.bak"));
}

TEST_F(Store, ASaveWaitsForAnotherHolderOfTheLockAndGivesUpAfterFiveSeconds) {
  // Creates the lock file, which the child opens without O_CREAT.
  ASSERT_TRUE(select(id("openai"), model("gpt-4o")).has_value());
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  // The child opens the lock file itself, because flock belongs to the open file description and a
  // separate one conflicts with the save. It leaves through _exit, so it runs neither the rest of
  // the tests nor the fixture's cleanup of the shared directory.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open((dir / "assistant.lock").c_str(), O_RDWR);
    ::flock(fd, LOCK_EX);
    char c = 'x';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c;
  // Blocks until the child has reported, so the lock is held before the save begins.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text(set_saved_key(id("openai"), true)), "Assistant settings are busy; try saving again.");
  // Allows 100 ms of tolerance below the five seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4900));
  (void)!::write(release[1], &c, 1);
  // Once the child has been waited for, its descriptor is closed and the lock is free, so the next
  // save must succeed.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(set_saved_key(id("openai"), true).has_value());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

}  // namespace
}  // namespace rudivedava::assistant::settings
