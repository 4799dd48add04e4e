/*
 * Checks the storage limits from text to effect: sizes are parsed and printed, policies are
 * validated, merged and converted to and from JSON, and the saved policy file is read back from
 * the state directory. The file tests write text through a fixture and then call the reader, which
 * must refuse damaged, oversized, shared or linked files before any limit is used. The last tests
 * cover where state is kept and that a failed write leaves the earlier file whole. Expected errors
 * are compared as full strings, so wording and the order of checks both matter.
 */
#include <csignal>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "json/record.hpp"
#include "storage/policy.hpp"
#include "storage/state.hpp"
#include "storage_fixture.hpp"

using namespace rudivedava;
using namespace rudivedava::storage;
using rdv_test::error_of;

TEST(StorageSizes, ParseBytes) {
  // An empty error marks a case that must parse; otherwise bytes is ignored.
  struct Case {
    std::string text;
    std::uint64_t bytes;
    std::string error;
  };
  // A unit with a plain B is decimal, while a bare letter or an "i" form is binary: "5kb" is 5 x
  // 1000 = 5000, but "5k" is 5 x 1024 = 5120. Surrounding Unicode spaces are trimmed too. Leading
  // digits are split off first, so "1.5GiB" leaves the unknown unit ".5GiB", and "-5" has no
  // digits at all. 16777216 TiB is 2^24 x 2^40 = 2^64, one more than a u64 holds.
  const Case cases[] = {
      {"10", 10, ""},
      {"  2 gb ", 2000000000, ""},
      {"2G", 2147483648ull, ""},
      {"2gi", 2147483648ull, ""},
      {"2 GiB", 2147483648ull, ""},
      {"5kb", 5000, ""},
      {"5k", 5120, ""},
      {"7 B", 7, ""},
      {"3TB", 3000000000000ull, ""},
      {"\xE3\x80\x80" "4 MiB\xC2\xA0", 4194304, ""},
      {"1.5GiB", 0, "unknown storage size unit; use B, KiB, MiB, GiB, TiB, KB, MB, GB or TB"},
      {"5 bytes", 0, "unknown storage size unit; use B, KiB, MiB, GiB, TiB, KB, MB, GB or TB"},
      {"-5", 0, "storage size must start with an integer: cannot parse integer from empty string"},
      {"+5", 0, "storage size must start with an integer: cannot parse integer from empty string"},
      {"GiB", 0, "storage size must start with an integer: cannot parse integer from empty string"},
      {"123456789012345678901", 0, "storage size must start with an integer: number too large to fit in target type"},
      {"0 MiB", 0, "storage size must be positive"},
      {"16777216 TiB", 0, "storage size overflows u64"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      EXPECT_EQ(parse_bytes(c.text), c.bytes) << c.text;
    } else {
      EXPECT_EQ(error_of([&] { parse_bytes(c.text); }), c.error) << c.text;
    }
  }
}

TEST(StorageSizes, HumanBytes) {
  // Values under ten units keep one decimal unless it is zero, larger ones none, and ties go to
  // the even digit: 1280 is 1.25 KiB and prints 1.2, 10752 is 10.5 KiB and prints 10. 10239 is
  // just under ten and rounds up to 10. PiB is the largest unit, so 2^60 prints as 1024 PiB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},          {512, "512 B"},       {1023, "1023 B"},         {1024, "1 KiB"},
      {1280, "1.2 KiB"},   {1536, "1.5 KiB"},    {10239, "10 KiB"},        {10752, "10 KiB"},
      {11264, "11 KiB"},   {10737418240ull, "10 GiB"}, {1ull << 60, "1024 PiB"}, {629145600, "600 MiB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(human_bytes(bytes), text) << bytes;
}

TEST(StoragePolicyRules, Validation) {
  // Each check starts from a default policy and changes only what it tests, so the defaults
  // themselves must be valid; the first expectation proves that.
  auto check = [](std::function<void(StoragePolicy&)> change) {
    StoragePolicy p;
    change(p);
    return error_of([&] { p.validate(); });
  };
  EXPECT_EQ(check([](StoragePolicy&) {}), "(no error)");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_bytes = 0; }), "storage byte limit must be positive");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_files = 0; }), "storage file limit must be 1..100000");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_files = 100001; }), "storage file limit must be 1..100000");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_files = 1; }), "(no error)");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_files = 100000; }), "(no error)");
  // The match is case-sensitive.
  EXPECT_EQ(check([](StoragePolicy& p) { p.on_full = "Stop"; }), "storage on-full policy must be stop or delete-oldest");
  EXPECT_EQ(check([](StoragePolicy& p) { p.max_age_seconds = 0; }), "storage maximum age must be positive");
  // Checks run in order: the byte limit is reported first.
  EXPECT_EQ(check([](StoragePolicy& p) {
              p.max_bytes = 0;
              p.on_full = "x";
            }),
            "storage byte limit must be positive");
}

TEST(StoragePolicyRules, EffectivePolicyIsTheStricterOfBoth) {
  StoragePolicy requested;
  requested.max_bytes = 5ull << 30;
  StoragePolicy saved;
  saved.max_bytes = 10ull << 30;
  saved.max_files = 500;
  saved.on_full = "delete-oldest";
  saved.max_age_seconds = 3600;
  // Run in both orders, since the merge must not depend on which side is the saved one. Each field
  // is decided separately: the bytes come from requested, the file count and age from saved. An
  // unset age means no limit, so the side that has one wins.
  for (auto p : {effective_policy(requested, saved), effective_policy(saved, requested)}) {
    EXPECT_EQ(p.max_bytes, 5ull << 30);
    EXPECT_EQ(p.max_files, 500u);
    EXPECT_EQ(p.max_age_seconds, 3600u);
    EXPECT_EQ(p.on_full, "delete-oldest");
  }
  // With both ages set, the shorter one applies: 60 rather than 3600.
  requested.max_age_seconds = 60;
  EXPECT_EQ(effective_policy(requested, saved).max_age_seconds, 60u);
  EXPECT_FALSE(effective_policy(StoragePolicy{}, StoragePolicy{}).max_age_seconds);
}

TEST(StoragePolicyRules, JsonForms) {
  auto read = [](std::string_view text) { return policy_from_value(json::parse(text)); };
  EXPECT_EQ(read("{}"), StoragePolicy{});
  StoragePolicy one = read(R"({"max_bytes":1})");
  EXPECT_EQ(one.max_bytes, 1u);
  EXPECT_EQ(one.max_files, 10000u);
  EXPECT_FALSE(one.max_age_seconds);
  EXPECT_EQ(one.on_full, "stop");
  // The array form is positional, in the order bytes, files, age, on_full. It may stop early, and
  // the fields left out keep their defaults; a fifth element is an error.
  StoragePolicy arr = read(R"([5,6,null])");
  EXPECT_EQ(arr.max_files, 6u);
  EXPECT_EQ(read(R"([5,6,7,"delete-oldest"])").max_age_seconds, 7u);
  EXPECT_EQ(error_of([&] { read(R"({"max_bytes":1,"extra":0})"); }),
            "unknown field `extra`, expected one of `max_bytes`, `max_files`, `max_age_seconds`, `on_full`");
  EXPECT_EQ(error_of([&] { read(R"([1,2,3,"stop",5])"); }), "invalid length 5, expected 4 elements in sequence");
  EXPECT_EQ(error_of([&] { read("null"); }), "invalid type: unit value, expected struct StoragePolicy");
  EXPECT_EQ(error_of([&] { read(R"({"on_full":1})"); }), "invalid type: integer `1`, expected a string");

  StoragePolicy p;
  p.max_age_seconds = 3600;
  // This form sorts its keys by name, while the policy file below keeps the field order and writes
  // an unset age as null.
  EXPECT_EQ(json::dump(policy_json(p)),
            R"({"max_age_seconds":3600,"max_bytes":10737418240,"max_files":10000,"on_full":"stop"})");
  EXPECT_EQ(policy_file_text(StoragePolicy{}),
            R"({"version":1,"policy":{"max_bytes":10737418240,"max_files":10000,"max_age_seconds":null,"on_full":"stop"}})");
}

class PolicyFile : public rdv_test::StorageTest {
 protected:
  std::filesystem::path file() const { return state_ / kPolicyFile; }
  // Makes the state directory first, then writes the policy text. The default mode is 0600 because
  // the reader refuses a file that others can access.
  void save(const std::string& text, mode_t mode = 0600) {
    ensure_state_dir(state_);
    rdv_test::write_file(file(), text, mode);
  }
};

TEST_F(PolicyFile, MissingMeansDefaultAndTheDirectoryIsMadePrivate) {
  EXPECT_EQ(configured_policy(), StoragePolicy{});
  EXPECT_EQ(rdv_test::mode_of(state_), 0700u);
}

TEST_F(PolicyFile, ReadsItsFormsAndRefusesDamage) {
  // An extra key beside version and policy is accepted, unlike one inside the policy itself.
  save(R"({"comment":"mine","version":1,"policy":{"max_bytes":2048,"on_full":"delete-oldest"}})");
  StoragePolicy p = configured_policy();
  EXPECT_EQ(p.max_bytes, 2048u);
  EXPECT_TRUE(p.delete_oldest());
  // Both levels may be arrays: version 1, then a policy with only max_bytes given.
  save(R"([1,[4096]])");
  EXPECT_EQ(read_policy(state_).max_bytes, 4096u);

  struct Case {
    std::string text, error;
  };
  // This prefix belongs to text that cannot be read as a policy file. A wrong version or a limit
  // out of range is found after parsing and keeps its own message.
  const std::string invalid = "invalid persisted storage policy; inspect storage-policy.json before changing it: ";
  const Case cases[] = {
      {R"({"version":2,"policy":{}})", "unsupported persisted storage policy version"},
      {R"({"version":1,"policy":{"max_files":0}})", "storage file limit must be 1..100000"},
      {R"({"version":1})", invalid + "missing field `policy` at line 1 column 13"},
      {R"({"version":1,"policy":{"max_bytes":1,"max_bytes":2}})",
       invalid + "duplicate field `max_bytes` at line 1 column 48"},
      {R"({"version":1,"policy":{}} trailing)", invalid + "trailing characters at line 1 column 27"},
  };
  for (const auto& c : cases) {
    save(c.text);
    EXPECT_EQ(error_of([&] { read_policy(state_); }), c.error) << c.text;
  }
  // Refused for its size before parsing; blank text that reached the parser would give the JSON
  // error with the prefix above.
  save(std::string(5000, ' '));
  EXPECT_EQ(error_of([&] { read_policy(state_); }), "invalid storage bookkeeping file " + file().string());
  // The content lacks a version as well, but the permission check comes first.
  save("{}", 0640);
  EXPECT_EQ(error_of([&] { read_policy(state_); }), "storage bookkeeping file must be private: " + file().string());
  std::filesystem::remove(file());
  rdv_test::write_file(state_ / "elsewhere.json", R"({"version":1,"policy":{}})");
  // The target holds a valid policy, so it is the link that is refused.
  std::filesystem::create_symlink(state_ / "elsewhere.json", file());
  EXPECT_EQ(error_of([&] { read_policy(state_); }), "invalid storage bookkeeping file " + file().string());
}

TEST(StorageStateDir, PersistentStoresAndRuntimeFilesLiveApart) {
  // With XDG_STATE_HOME unset, the persistent path falls back to .local/state under HOME, while
  // the runtime path comes from XDG_RUNTIME_DIR.
  rdv_test::ScopedEnv o("RUDIVEDAVA_SESSION_DIR", std::nullopt), h("HOME", "/home/pat"),
      s("XDG_STATE_HOME", std::nullopt), r("XDG_RUNTIME_DIR", "/run/user/501");
  EXPECT_EQ(default_state_dir(), "/run/user/501/rudivedava");
  EXPECT_EQ(state_dir(), "/home/pat/.local/state/rudivedava");
  // The session variable overrides the persistent location. It is restored before the outer
  // settings, as scoped objects end in reverse order.
  rdv_test::ScopedEnv set("RUDIVEDAVA_SESSION_DIR", "/x/s");
  EXPECT_EQ(state_dir(), "/x/s");
}

TEST(StorageStateDir, AFailedPrivateWriteKeepsTheOldFileAndLeavesNoTemporary) {
  rdv_test::TempDir tmp;
  write_private(tmp.path(), "storage.json", "old", Durability::synced);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // By default this signal ends the process when a write passes the size limit; ignored, it lets
  // the write fail with an error instead.
  auto handler = ::signal(SIGXFSZ, SIG_IGN);
  // Copying the old values keeps the hard limit, so the soft one can be raised again without
  // privileges.
  struct rlimit small = old;
  small.rlim_cur = 10;  // as if the disk filled up after 10 bytes
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The error is stored and the limit lifted before any check, because the limit holds for the
  // whole process, including test output that goes to a file.
  std::string err =
      error_of([&] { write_private(tmp.path(), "storage.json", std::string(100, 'n'), Durability::synced); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, handler);
  EXPECT_EQ(err, "File too large");
  EXPECT_EQ(rdv_test::read_file(tmp / "storage.json"), "old");
  // Only storage.json may remain: a temporary file left by the failed write would make the count
  // 2.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(tmp.path())) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(reservation_nonce().size(), 32u);
}
