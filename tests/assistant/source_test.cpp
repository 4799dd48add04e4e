/*
 * Checks where credentials come from: real files, environment variables, PATH entries and a
 * keyring for the native source, and a fake that counts calls for the wrapper which adds a stop
 * flag and a deadline. Most lookups answer in two layers, an error when something is refused and
 * an empty value inside a success when it is simply not there, so many checks look at the outer
 * result and then the inner one. The wrapper tests reuse one fake and one stop flag across several
 * wrappers, which makes the order of their steps matter.
 */
#include "assistant/source/source.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "fake_source.hpp"
#include "fixtures/keyring.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::assistant::credentials {
namespace {

namespace fs = std::filesystem;
using testing::FakeSource;
using namespace std::chrono_literals;

// An unexpected success fails the test here and yields an empty text, because error() may not be
// read from a result that holds a value.
template <class T>
std::string error_text(const Result<T>& r) {
  EXPECT_FALSE(r.has_value());
  return r.has_value() ? std::string() : r.error().message();
}

// Recognises a timeout by the ProviderError record attached to the error, not by its message. The
// status must be absent as well, so a timeout reported with an HTTP status does not count.
template <class T>
bool is_timeout(const Result<T>& r) {
  if (r.has_value()) return false;
  const auto* e = r.error().template record<http::ProviderError>();
  return e != nullptr && e->kind == http::ProviderErrorKind::timeout && !e->status;
}

// The source is built from the two members above it, so they must stay declared first: members are
// constructed in order and destroyed in reverse.
struct Native : ::testing::Test {
  runtime::Threads threads;
  TokenCache tokens;
  NativeSource source{threads, tokens};
  rdv_fixtures::TempDir dir{"rdv-source"};
};

TEST_F(Native, CredentialFilesMustBeSmallRegularFilesOpenedAsChecked) {
  // Creates the file and returns its path, so that a call can stand directly as an argument or a
  // table entry.
  const auto write = [&](const std::string& name, std::size_t size) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'k');
    return dir / name;
  };
  // 65,536 bytes is exactly 64 KiB, the largest size accepted; the table below shows one byte more
  // being refused.
  auto exact = source.file(write("exact.json", 65'536));
  ASSERT_TRUE(exact.has_value());
  ASSERT_TRUE(*exact);
  EXPECT_EQ((*exact)->size(), 65'536u);
  // A missing file is a success holding nothing, which lets a caller tell it apart from a file
  // that was refused.
  auto missing = source.file(dir / "missing.json");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(*missing);

  fs::create_symlink(dir / "exact.json", dir / "link.json");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    const char* message;
  };
  // Nothing ever writes to the fifo, so a plain blocking open for reading would hang the test. The
  // last path has three characters with a null byte in the middle; taken as a C string it would
  // shrink to "a".
  const Case cases[] = {
      {write("big.json", 65'537), "Google ADC file exceeds 64 KiB"},
      {dir / "link.json", "Google ADC file must be a regular, non-symlink file"},
      {dir.path(), "Google ADC file must be a regular, non-symlink file"},
      {dir / "fifo", "Google ADC file must be a regular, non-symlink file"},
      {fs::path(std::string("a\0b", 3)), "Google ADC file could not be read"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(source.file(c.path)), c.message) << c.path;
}

// A credential file swapped at its name while it is read, for another
// credential file or for a link to a file the reader must never hand on:
// each read gives one whole file that was at the name when it was opened,
// or refuses, and never the link's target.
TEST_F(Native, ACredentialFileSwappedWhileItIsReadIsNeverReadThroughALink) {
  // The two contents differ in both letter and length, so a mixture or a shortened read equals
  // neither.
  const std::string first = std::string(4096, 'a'), second = std::string(2048, 'b');
  std::ofstream(dir / "first") << first;
  std::ofstream(dir / "second") << second;
  std::ofstream(dir / "elsewhere") << "not a credential of this program";
  const fs::path at = dir / "adc.json";
  fs::copy_file(dir / "first", at);

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // Each state in turn renamed over the name, so that the name is always there.
    const char* files[] = {"first", nullptr, "second"};  // the middle one: the link
    // The count bounds the thread's work even if the flag is never raised. The index modulo 3
    // cycles through first file, link, second file.
    for (int i = 0; !done && i < 200'000; ++i) {
      const fs::path staged = dir / "staged";
      if (files[i % 3] == nullptr) fs::create_symlink(dir / "elsewhere", staged);
      else fs::copy_file(dir / files[i % 3], staged, fs::copy_options::overwrite_existing);
      // The rename replaces the name in one step and moves the link itself, not its target. It
      // also frees the staged name, which create_symlink needs on its next turn because it fails
      // on an existing path.
      fs::rename(staged, at);
    }
  });
  std::map<std::string, int> seen;
  const auto until = std::chrono::steady_clock::now() + 3s;
  // Stops after 3000 reads or three seconds, whichever comes first, so a slow disk cannot stretch
  // the test.
  for (int i = 0; i < 3000 && std::chrono::steady_clock::now() < until; ++i) {
    auto got = source.file(at);
    if (!got) {
      // Refusals are tallied by message here and judged after the join, where anything but the
      // three expected texts fails.
      ++seen[std::string(got.error().message())];
      continue;
    }
    ASSERT_TRUE(*got) << "the name is never missing";
    const std::string_view text = (*got)->view();
    ASSERT_TRUE(text == first || text == second) << "read " << text.size() << " bytes: " << text.substr(0, 40);
    ++seen["read"];
  }
  // Must come before the join, which would otherwise wait for all 200,000 swaps.
  done = true;
  swapper.join();
  for (const auto& [what, n] : seen) {
    EXPECT_TRUE(what == "read" || what == "Google ADC file must be a regular, non-symlink file" ||
                what == "Google ADC file could not be read" || what == "Google ADC file changed while being opened")
        << what << " (" << n << " times)";
  }
  // Without this, a source that refused every read would pass.
  EXPECT_GT(seen["read"], 0);
}

TEST_F(Native, EmptyVariablesAreUnsetAndGcloudIsFoundOnlyInAbsoluteEntries) {
  // The bytes of the second value can never occur in UTF-8, so that variable is set but unreadable
  // as text, which is an error and not an absence.
  rdv_fixtures::ScopedEnv empty("RDV_SOURCE_EMPTY", ""), bad("RDV_SOURCE_BAD", "\xff\xfe"),
      metadata("GCE_METADATA_HOST", "");
  EXPECT_FALSE(*source.environment("RDV_SOURCE_EMPTY"));
  EXPECT_EQ(error_text(source.environment("RDV_SOURCE_BAD")), "RDV_SOURCE_BAD contains invalid text");
  EXPECT_FALSE(source.metadata_allowed());
  {
    rdv_fixtures::ScopedEnv set("GCE_METADATA_HOST", "metadata.google.internal");
    EXPECT_TRUE(source.metadata_allowed());
  }

  // Each directory covers one case: a holds a directory called gcloud, b a file without the
  // execute bit, c a usable program, and rel a usable program reachable only through a relative
  // entry.
  for (const char* d : {"a", "b", "c", "rel"}) fs::create_directories(dir / d);
  fs::create_directories(dir / "a" / "gcloud");  // a directory
  std::ofstream(dir / "b" / "gcloud") << "#!/bin/sh\n";  // no execute bit
  for (const char* d : {"c", "rel"}) {
    std::ofstream(dir / d / "gcloud") << "#!/bin/sh\n";
    ::chmod((dir / d / "gcloud").c_str(), 0700);
  }
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
  const fs::path was = fs::current_path();
  // From here "rel" would resolve to a real executable, so skipping it shows that relative entries
  // are ignored and not merely unresolvable.
  fs::current_path(dir.path());
  rdv_fixtures::ScopedEnv path("PATH", ":rel:" + a + "::" + b + ":" + c + ":");
  auto found = source.gcloud();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir / "c" / "gcloud");
  // With c gone from the list nothing qualifies, and the answer is a success holding nothing.
  rdv_fixtures::ScopedEnv none("PATH", ":rel:" + a);
  EXPECT_FALSE(*source.gcloud());
  // The working directory belongs to the whole process, so later tests would otherwise start in
  // this one's directory.
  fs::current_path(was);
}

TEST_F(Native, SavedKeysLiveInTheCredentialStore) {
  static rdv_fixtures::Keyring keyring;
  if (!keyring.ready()) GTEST_SKIP() << keyring.reason();
  EXPECT_FALSE(*source.keychain("openai"));
  // Deleting a key that was never saved succeeds, so callers need not look first.
  EXPECT_TRUE(source.delete_key("openai").has_value());
  ASSERT_TRUE(source.save_key("openai", "sk-saved").has_value());
  EXPECT_EQ((*source.keychain("openai"))->view(), "sk-saved");
  std::atomic<bool> stop{false};
  EXPECT_EQ((*source.keychain_bounded("openai", 5s, stop))->view(), "sk-saved");
  EXPECT_FALSE(*source.keychain("claude"));
  ASSERT_TRUE(source.delete_key("openai").has_value());
  EXPECT_FALSE(*source.keychain("openai"));
}

TEST(Bounded, AStopOrAPassedDeadlineEndsEveryGuardedOperation) {
  FakeSource inner;
  inner.env["X"] = "1";
  inner.metadata = true;
  inner.cache = true;
  std::atomic<bool> stop{true};
  // The stop is already up, so the guarded calls must answer without reaching the fake; the empty
  // call list further down proves it.
  BoundedSource stopped(inner, stop, 60s);
  EXPECT_EQ(error_text(stopped.environment("X")), kStopped);
  EXPECT_EQ(error_text(stopped.keychain("openai")), kStopped);
  EXPECT_EQ(error_text(stopped.file("/x")), kStopped);
  EXPECT_EQ(error_text(stopped.gcloud()), kStopped);
  EXPECT_EQ(error_text(stopped.aws_chain(std::nullopt)), kStopped);
  http::ProviderRequest r;
  EXPECT_EQ(error_text(stopped.send_json(r)), kStopped);
  // These two have no error to return, so a stop shows as an empty region and a plain false. The
  // caching flag and the clock still come from the inner source.
  EXPECT_FALSE(stopped.aws_region("default"));
  EXPECT_FALSE(stopped.metadata_allowed());
  EXPECT_TRUE(stopped.cache_tokens());
  EXPECT_EQ(stopped.now(), inner.clock);
  EXPECT_TRUE(inner.calls.empty());

  // Saving and deleting are refused with this message, while the hint call reports success yet
  // leaves nothing in the fake.
  EXPECT_EQ(error_text(stopped.save_key("openai", "k")), "credential store is unavailable");
  EXPECT_EQ(error_text(stopped.delete_key("openai")), "credential store is unavailable");
  EXPECT_TRUE(stopped.saved_hint(provider::ProviderId(), true).has_value());
  EXPECT_TRUE(inner.keyring.empty());
  EXPECT_TRUE(inner.hints.empty());

  // The wrapper reads this same flag, so it has to be lowered first, or the stop would hide the
  // timeout that a zero budget causes.
  stop = false;
  BoundedSource late(inner, stop, 0s);
  EXPECT_TRUE(is_timeout(late.environment("X")));
  EXPECT_FALSE(late.metadata_allowed());
  EXPECT_TRUE(inner.calls.empty());

  // A stop raised while the call runs turns its answer into the stop.
  inner.during_call = [&] { stop = true; };
  // The flag is still down when the call starts, so the fake is reached once and its answer is
  // then discarded.
  BoundedSource running(inner, stop, 60s);
  EXPECT_EQ(error_text(running.environment("X")), kStopped);
  EXPECT_EQ(inner.calls["environment"], 1);
}

TEST(Bounded, RequestsGetTheTimeLeftUnlessTheyAlreadyHaveLess) {
  FakeSource inner;
  inner.reply = [](http::ProviderRequest&) { return Result<http::ProviderReply>(http::ProviderReply{}); };
  std::atomic<bool> stop{false};
  BoundedSource bounded(inner, stop, 30s);
  // send_json writes the timeout into the caller's request. With a 30 second budget the value may
  // have dropped slightly by then, hence the window from 29 to 30 seconds.
  http::ProviderRequest open;
  ASSERT_TRUE(bounded.send_json(open).has_value());
  ASSERT_TRUE(open.timeout);
  EXPECT_GT(*open.timeout, 29s);
  EXPECT_LE(*open.timeout, 30s);
  http::ProviderRequest shorter;
  // One second is less than the time left, so it is kept as it is.
  shorter.timeout = 1s;
  ASSERT_TRUE(bounded.send_json(shorter).has_value());
  EXPECT_EQ(*shorter.timeout, 1s);
}

}  // namespace
}  // namespace rudivedava::assistant::credentials
