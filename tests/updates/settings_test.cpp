/*
 * Checks the stored update settings and the helpers around them: the file's layout and
 * permissions, how check results are merged into it, error codes, the policy that can switch
 * checks off, text clean-up and time parsing. Most tests write updates.json or a policy file in a
 * temporary directory and read it back through the code under test. Loading is tolerant and falls
 * back to defaults, while recording is strict and throws when the directory is not private.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/files.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "updates/settings.hpp"

namespace rudivedava::updates {
namespace {

using rdv_fixtures::ScopedEnv;
using rdv_fixtures::TempDir;

void write_file(const std::filesystem::path& p, const std::string& text, mode_t mode = 0600) {
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the mode changes. Binary mode keeps the bytes exactly as given.
  std::ofstream(p, std::ios::binary) << text;
  ::chmod(p.c_str(), mode);
}

// Dereferences the result unchecked, so it may be given only literals that parse.
TimePoint at(const char* rfc) { return *parse_rfc3339(rfc); }

// Fills in the release facts of a successful check. There is no error or status, and the checksums
// address is left unset so that the tests can see it written as null.
Outcome full_outcome() {
  Outcome o;
  o.latest = "0.6.0";
  o.date = "2026-12-20";
  o.url = "https://rudivedava.dev/notes.html";
  o.highlights = {"Faster", "Safer"};
  // 64 characters is the length of a SHA-256 digest in hexadecimal.
  o.download = Download{"app.tar.gz", "https://rudivedava.dev/app.tar.gz", std::string(64, 'a'), 42, "Linux x64"};
  o.platform = "Linux x64";
  return o;
}

// The file is meant to be readable by people, so its exact layout is tested along with the round
// trip.
TEST(UpdateSettings, SavesThePrettyLayoutAndReadsItBack) {
  TempDir dir;
  Settings s;
  s.automatic = false;
  s.skipped = "0.6.0";
  s.last_checked = "2026-12-20T01:23:45Z";
  s.last_outcome = full_outcome();
  s.save(dir.path());
  const std::string text = rdv_fixtures::file_text(dir / "updates.json");
  // The first 47 characters are the brace line (2), the schema line (23) and the automatic line
  // (22). The schema version leads, so the keys here are not in alphabetical order.
  EXPECT_EQ(text.substr(0, 47), "{\n  \"schema_version\": 1,\n  \"automatic\": false,\n");
  EXPECT_NE(text.find("\n    \"highlights\": [\n      \"Faster\",\n      \"Safer\"\n    ],\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"checksums_url\": null"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
  struct stat st{};
  ASSERT_EQ(::stat((dir / "updates.json").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Settings::load(dir.path()), s);
  // No temporary file is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// One bad value discards the whole file, not just its own field, so a half-understood file never
// mixes with defaults.
TEST(UpdateSettings, DamagedOrForeignFilesReadAsDefaults) {
  TempDir dir;
  const Settings defaults;
  EXPECT_EQ(Settings::load(dir / "missing"), defaults);
  // The text around the filler takes 14 bytes, 12 before and 2 after, so the file is valid JSON of
  // 65537 bytes, one more than 64 KiB. Its size is the one thing wrong with it.
  const std::string big = "{\"skipped\":\"" + std::string(65537 - 14, 'x') + "\"}";
  ASSERT_EQ(big.size(), 65537u);
  // Beside the oversized file these are a foreign schema, text after the object, repeated keys at
  // both levels, wrong types, a status above the 16-bit limit of 65535, a negative size, and
  // contents that are blank or not an object.
  const std::string cases[] = {
      big,
      R"({"schema_version":2,"skipped":"0.6.0"})",
      R"({"skipped":"0.6.0"} x)",
      R"({"skipped":"0.6.0","skipped":"0.7.0"})",
      R"({"automatic":"yes"})",
      R"({"last_outcome":{"highlights":null}})",
      R"({"last_outcome":{"status":70000}})",
      R"({"last_outcome":{"download":{"size":-1}}})",
      R"({"last_outcome":{"latest":"1","latest":"2"}})",
      "",
      "   ",
      "[]",
  };
  for (const auto& c : cases) {
    write_file(dir / "updates.json", c);
    EXPECT_EQ(Settings::load(dir.path()), defaults) << c.substr(0, 80);
  }
  // Unknown keys are ignored at both levels, a missing schema version is accepted, and an empty
  // download object is kept with a size of 0.
  write_file(dir / "updates.json", R"({"extra":1,"skipped":"0.6.0","last_outcome":{"future":true,"download":{}}})");
  Settings read = Settings::load(dir.path());
  EXPECT_EQ(read.skipped, "0.6.0");
  ASSERT_TRUE(read.last_outcome && read.last_outcome->download);
  EXPECT_EQ(read.last_outcome->download->size, 0u);
  write_file(dir / "updates.json", "{}");
  EXPECT_EQ(Settings::load(dir.path()), defaults);
  // A FIFO in the file's place is not waited on.
  std::filesystem::remove(dir / "updates.json");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // plain open would hang the test. The policy reader below has to pass the same trial.
  ASSERT_EQ(::mkfifo((dir / "updates.json").c_str(), 0600), 0);
  EXPECT_EQ(Settings::load(dir.path()), defaults);
  EXPECT_FALSE(policy_from(std::nullopt, {dir / "updates.json"}));
}

// A failure replaces the time, error and status but keeps the release facts, so a known update is
// not forgotten because the network was down once.
TEST(UpdateSettings, RecordKeepsEarlierReleaseFactsAfterAFailure) {
  TempDir dir;
  const auto state = dir / "state";  // missing: the lock makes it, private
  Settings first = record(state, at("2026-12-20T01:00:00Z"), full_outcome());
  struct stat st{};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  // Created for the owner alone, as record() requires of the directory it writes to.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(first.last_checked, "2026-12-20T01:00:00Z");

  Settings failed = record(state, at("2026-12-21T02:03:04Z"), UpdateError::http(503));
  ASSERT_TRUE(failed.last_outcome);
  EXPECT_EQ(failed.last_checked, "2026-12-21T02:03:04Z");
  EXPECT_EQ(failed.last_outcome->latest, "0.6.0");
  EXPECT_EQ(failed.last_outcome->download, full_outcome().download);
  EXPECT_EQ(failed.last_outcome->error, "http_status");
  EXPECT_EQ(failed.last_outcome->status, 503);

  Settings again = record(state, at("2026-12-22T00:00:00Z"), UpdateError(UpdateError::Kind::timeout));
  EXPECT_EQ(again.last_outcome->error, "timeout");
  // The 503 of the previous failure must not linger beside a timeout, which has no HTTP status.
  EXPECT_FALSE(again.last_outcome->status);
  EXPECT_EQ(Settings::load(state), again);

  TempDir fresh;
  // With nothing stored before, the failure still makes an outcome, one that has an error and no
  // version.
  Settings first_failure = record(fresh.path(), at("2026-12-20T00:00:00Z"), UpdateError(UpdateError::Kind::offline));
  ASSERT_TRUE(first_failure.last_outcome);
  EXPECT_FALSE(first_failure.last_outcome->latest);
  EXPECT_EQ(first_failure.last_outcome->error, "offline");
}

// Mode 0755 lets other users read the directory. The refusal comes before anything is written and
// tells the user the command that cures it.
TEST(UpdateSettings, RecordRefusesASharedDirectory) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(rdv_fixtures::error_of([&] { record(dir.path(), at("2026-12-20T00:00:00Z"), Outcome{}); }),
            "session directory must be private (chmod 700 " + dir.path().string() + ")");
  EXPECT_FALSE(std::filesystem::exists(dir / "updates.json"));
}

TEST(UpdateErrors, CodesTextsAndCategories) {
  using K = UpdateError::Kind;
  EXPECT_EQ(UpdateError::http(404).text(), "The release list server returned an error (HTTP 404)");
  EXPECT_EQ(UpdateError::policy(PolicySource::file("/etc/rudivedava/policy.json")).text(),
            "Update checks are turned off on this computer by /etc/rudivedava/policy.json");
  EXPECT_EQ(UpdateError::policy(PolicySource::environment()).text(),
            "Update checks are turned off on this computer by RUDIVEDAVA_UPDATE_CHECK");
  // The conversion keeps the text and category and attaches an UpdateFailure, so callers can look
  // up the kind by type instead of comparing texts.
  Error e = UpdateError(K::bad_url).into_error();
  EXPECT_EQ(e.category(), Category::usage);
  EXPECT_EQ(e.text(), UpdateError(K::bad_url).text());
  ASSERT_TRUE(e.find<UpdateFailure>());
  EXPECT_EQ(e.find<UpdateFailure>()->kind, K::bad_url);
  EXPECT_EQ(UpdateError(K::timeout).category(), Category::timeout);
  EXPECT_EQ(UpdateError(K::redirected).category(), Category::operation_failed);
  EXPECT_EQ(UpdateError(K::not_compiled).category(), Category::unsupported);

  // Stored codes back to kinds: unknown or unrecordable codes read as malformed.
  struct Case {
    const char* code;
    // Unset means the stored outcome had no status. For http_status this reads back as status 0,
    // as the first row shows.
    std::optional<std::uint16_t> status;
    UpdateError expected;
  } cases[] = {
      {"http_status", std::nullopt, UpdateError::http(0)},
      {"http_status", 404, UpdateError::http(404)},
      {"redirected", std::nullopt, K::redirected},
      {"policy_off", std::nullopt, K::malformed},
      {"no such code", std::nullopt, K::malformed},
  };
  for (const auto& c : cases) {
    Outcome o;
    o.error = c.code;
    o.status = c.status;
    EXPECT_EQ(o.failure(), c.expected) << c.code;
  }
  // No stored code means no failure, which differs from the malformed kind given for an unknown
  // code.
  EXPECT_FALSE(Outcome{}.failure());
}

TEST(UpdateOutcome, ReleaseJsonNeedsALatestVersion) {
  Outcome o = full_outcome();
  EXPECT_EQ(json::dump(o.release_json()),
            R"({"checksums_url":null,"date":"2026-12-20","download":{"name":"app.tar.gz","platform":"Linux x64",)"
            R"("sha256":")" + std::string(64, 'a') +
                R"(","size":42,"url":"https://rudivedava.dev/app.tar.gz"},"highlights":["Faster","Safer"],)"
                R"("url":"https://rudivedava.dev/notes.html","version":"0.6.0"})");
  // The other facts are still set, so the null shows that the version alone decides whether there
  // is a release to describe.
  o.latest.reset();
  EXPECT_TRUE(o.release_json().is_null());
}

// The environment is asked first, then the files in list order. A source that does not say off is
// passed over and can never turn checks back on.
TEST(UpdatePolicy, EnvironmentAndFilesCanOnlyTurnChecksOff) {
  TempDir dir;
  const auto mac = dir / "mac.json", etc = dir / "etc.json";
  const std::vector<std::filesystem::path> paths = {mac, etc};
  // Surrounding blanks and letter case do not matter. Neither file exists yet, so the result comes
  // from the environment value alone.
  for (const char* off : {"  NEVER ", "False", "0", "off"}) {
    EXPECT_EQ(policy_from(off, paths), PolicySource::environment()) << off;
  }
  for (const char* ignored : {"on", "1", "yes", "", "   "}) EXPECT_FALSE(policy_from(ignored, paths)) << ignored;

  write_file(etc, R"({"update_check":"Off","other":1})");
  // An unrecognised environment value does not end the search, so the file still counts.
  EXPECT_EQ(policy_from("yes", paths), PolicySource::file(etc));
  // Both files now say off, and the one earlier in the list is named.
  write_file(mac, R"({"update_check":"never"})");
  EXPECT_EQ(policy_from(std::nullopt, paths), PolicySource::file(mac));
  // In turn: a boolean instead of a string, a value that is not off, 22 bytes of valid JSON padded
  // with blanks to 4097, a byte that is not UTF-8, and a bare word that is not JSON.
  for (const std::string& skipped : {std::string(R"({"update_check":false})"), std::string(R"({"update_check":"on"})"),
                                     R"({"update_check":"off"})" + std::string(4097 - 22, ' '),
                                     std::string("{\"update_check\":\"off\",\"x\":\"\xff\"}"), std::string("off")}) {
    // Written to both files, so that neither can supply a policy.
    write_file(mac, skipped);
    write_file(etc, skipped);
    EXPECT_FALSE(policy_from(std::nullopt, paths)) << skipped.substr(0, 40);
  }
  EXPECT_EQ(policy_paths(), std::vector<std::filesystem::path>{"/etc/rudivedava/policy.json"});
}

TEST(UpdatePolicy, UnrecognisedValueIsShownSafely) {
  {
    ScopedEnv env("RUDIVEDAVA_UPDATE_CHECK", "yes");
    EXPECT_EQ(unrecognized_env(), "yes");
  }
  {
    // The escape character is dropped and the rest cut to 40 characters: "a[31mb" takes 6, leaving
    // room for 34 of the 50 c's. A terminal shown this value therefore gets no colour sequence.
    ScopedEnv env("RUDIVEDAVA_UPDATE_CHECK", "a\x1b[31mb" + std::string(50, 'c'));
    EXPECT_EQ(unrecognized_env(), "a[31mb" + std::string(34, 'c'));
  }
  // Recognised and blank values need no warning, so nothing is returned for them.
  for (const char* quiet : {"off", " Never ", "", "  "}) {
    ScopedEnv env("RUDIVEDAVA_UPDATE_CHECK", quiet);
    EXPECT_FALSE(unrecognized_env()) << quiet;
  }
  // Unsets the variable, so that a value in the tester's own environment cannot change the result.
  ScopedEnv unset("RUDIVEDAVA_UPDATE_CHECK", std::nullopt);
  EXPECT_FALSE(unrecognized_env());
}

TEST(Sanitize, MakesOneCleanShortLine) {
  // The direction override vanishes and the blanks on both sides of it merge into one, as do the
  // newline and tab.
  EXPECT_EQ(sanitize("  one \u202e two\n\tthree "), "one two three");
  EXPECT_EQ(sanitize(std::string(300, 'x')), std::string(200, 'x'));
  EXPECT_EQ(sanitize("\x01\x02\x7f\u0085"), "");
  // "café" and the blank are 5 characters, so 195 y's fit under the limit of 200. The é takes two
  // bytes, which makes the total 201.
  EXPECT_EQ(sanitize("caf\u00e9 " + std::string(250, 'y')).size(), 5 + 1 + 195u);  // characters, not bytes
}

TEST(Rfc3339, WritesUtcAndReadsAnyOffset) {
  EXPECT_EQ(rfc3339(at("2026-12-20T01:23:45Z")), "2026-12-20T01:23:45Z");
  // 03:23:45 at two hours ahead of UTC is 01:23:45 UTC.
  EXPECT_EQ(at("2026-12-20T03:23:45+02:00"), at("2026-12-20T01:23:45Z"));
  // The fraction is cut off, not rounded: .999 does not move the time to second 46.
  EXPECT_EQ(at("2026-12-20T01:23:45.999Z"), at("2026-12-20T01:23:45Z") + std::chrono::milliseconds(0));
  // Dates the clock cannot hold (it spans 1677 to 2262) are refused, not wrapped.
  for (const char* bad : {"yesterday", "2026-02-30T00:00:00Z", "2026-12-20T01:23:45", "2026-12-20",
                          "2300-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z"}) {
    // Besides dates out of range, this refuses an impossible day, a time without an offset and a
    // date without a time.
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
  EXPECT_TRUE(valid_date("2026-12-20"));
  EXPECT_FALSE(valid_date("2026-02-30"));
  // A full timestamp is no date, even though it begins with one.
  EXPECT_FALSE(valid_date("2026-12-20T10:00:00Z"));
}

}  // namespace
}  // namespace rudivedava::updates
