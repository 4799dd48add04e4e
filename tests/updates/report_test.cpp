/*
 * Checks how a remembered check outcome, the user's settings and a policy become a status, a JSON
 * object and human text, and how the version command runs a check and records it. The first tests
 * build Settings and Outcome values in memory and compare exact output. The command tests serve a
 * release list from a loopback server and keep updates.json in a temporary directory, so state
 * passes from one run to the next through that file. The expectations take the running build to be
 * 0.5.0.
 */
#include <gtest/gtest.h>

#include "fixtures/http_server.hpp"
#include "fixtures/temp_dir.hpp"
#include "json/fields.hpp"
#include "updates/report.hpp"

namespace rudivedava::updates {
namespace {

using SK = UpdateStatus::Kind;
using rdv_fixtures::HttpServer;
using rdv_fixtures::TempDir;

// Leaves the other fields at their defaults, so the outcome has a version and no error.
Outcome latest(const char* v) {
  Outcome o;
  o.latest = v;
  return o;
}

// A pre-release counts as an update only for a running pre-release: 0.6.0-rc.1 leaves 0.5.0 up to
// date but is available to 0.5.0-beta. An error decides the result only when no newer release is
// known, so 0.6.0 with a timeout is still Available, while 0.5.0 with offline is Failed.
TEST(UpdateStatus, JudgesTheLatestReleaseAgainstTheRunningVersion) {
  struct Case {
    const char* running;
    const char* latest;
    const char* error;
    SK kind;
  } cases[] = {
      {"0.5.0", "0.6.0", nullptr, SK::Available},
      {"0.5.0", "0.6.0-rc.1", nullptr, SK::UpToDate},
      {"0.5.0", "0.5.0", nullptr, SK::UpToDate},
      {"0.5.0", "0.5.0-rc.1", nullptr, SK::Ahead},
      {"0.5.0", "0.4.9", nullptr, SK::Ahead},
      {"0.5.0", "banana", nullptr, SK::Unknown},
      {"0.5.0", "banana", "timeout", SK::Failed},
      {"0.5.0", "0.6.0", "timeout", SK::Available},
      {"0.5.0", "0.5.0", "offline", SK::Failed},
      {"0.5.0-beta", "0.6.0-rc.1", nullptr, SK::Available},
      {"0.5.0-beta", "0.5.0", nullptr, SK::Available},
  };
  for (const auto& c : cases) {
    Outcome o = latest(c.latest);
    // A null pointer must not be assigned to the string, so rows without an error leave the field
    // unset.
    if (c.error) o.error = c.error;
    EXPECT_EQ(status(o, c.running).kind, c.kind) << c.running << " vs " << c.latest;
  }
  // No outcome at all means no check has run. An outcome with neither version nor error is a check
  // that ran and learned nothing.
  EXPECT_EQ(status(std::nullopt, "0.5.0").kind, SK::NeverChecked);
  EXPECT_EQ(status(Outcome{}, "0.5.0").kind, SK::Unknown);
}

// One VersionInfo serves the whole test. Its text comes from the update_check stored in it, so
// that field has to be rebuilt after a change of settings or policy, whereas report() works from
// its arguments.
TEST(UpdateReport, UpdateCheckObjectAndTextForms) {
  Settings none;
  // The dump is compact with its keys in alphabetical order, and unset values are written as null
  // rather than left out.
  EXPECT_EQ(json::dump(report(none, std::nullopt)),
            R"({"automatic":true,"compiled":true,"last_checked":null,"last_error":null,"latest":null,)"
            R"("policy":null,"skipped":null,"update_available":null})");
  VersionInfo plain{"x86_64", "linux", update_check(none, std::nullopt), "0.5.0"};
  EXPECT_EQ(json::dump(json::record_value(plain, record_of(&plain))),
            R"({"arch":"x86_64","os":"linux","update_check":)" + json::dump(report(none, std::nullopt)) +
                R"(,"version":"0.5.0"})");
  // The text names the system before the architecture, the reverse of the order in the initialiser
  // above.
  EXPECT_EQ(human(plain),
            "rudivedava 0.5.0 (linux x86_64)\n"
            "Update checks: once a day in the desktop app. Turn off in Settings › Updates.\n"
            "Last check: never\n");

  Settings off;
  off.automatic = false;
  plain.update_check = update_check(off, std::nullopt);
  EXPECT_FALSE(report(off, std::nullopt)["automatic"].get<bool>());
  EXPECT_NE(human(plain).find("Update checks: off. Turn on in Settings › Updates, or run rudivedava version --check.\n"),
            std::string::npos);

  // A policy outranks the user's setting: automatic is still true in these settings, yet the
  // report says false.
  auto file = PolicySource::file("/etc/rudivedava/policy.json");
  plain.update_check = update_check(none, file);
  EXPECT_EQ(json::dump(report(none, file)["policy"]), R"({"path":"/etc/rudivedava/policy.json","source":"file"})");
  EXPECT_FALSE(report(none, file)["automatic"].get<bool>());
  EXPECT_NE(human(plain).find("Update checks: off on this computer (/etc/rudivedava/policy.json).\n"), std::string::npos);
  // An environment policy has no file behind it, so the path key is absent here, not null.
  EXPECT_EQ(json::dump(report(none, PolicySource::environment())["policy"]), R"({"source":"env"})");
  plain.update_check = update_check(none, PolicySource::environment());
  EXPECT_NE(human(plain).find("Update checks: off on this computer (RUDIVEDAVA_UPDATE_CHECK).\n"), std::string::npos);

  // A failed check that still knows a newer release.
  Settings known;
  known.last_checked = "2026-12-20T01:23:45Z";
  known.last_outcome = latest("0.6.0");
  // The error is added beside the known version, as after a successful check followed by a failed
  // one. 0.6.0 is still newer than 0.5.0, so update_available stays true.
  known.last_outcome->error = "timeout";
  plain.update_check = update_check(known, std::nullopt);
  EXPECT_TRUE(report(known, std::nullopt)["update_available"].get<bool>());
  // Cutting at the last "Last check" lets the comparison cover the text to its very end, so an
  // extra line after it would fail too.
  EXPECT_EQ(human(plain).substr(human(plain).rfind("Last check")),
            "Last check: 2026-12-20T01:23:45Z, which failed (0.6.0 is available)\n");

  // A first check that failed.
  Settings first;
  first.last_checked = "2026-12-20T01:23:45Z";
  first.last_outcome = Outcome{};
  first.last_outcome->error = "offline";
  json::Value r = report(first, std::nullopt);
  EXPECT_TRUE(r["latest"].is_null());
  // Null rather than false: with no release known, it cannot be said that there is no update.
  EXPECT_TRUE(r["update_available"].is_null());
  EXPECT_EQ(r["last_error"], "offline");
  plain.update_check = update_check(first, std::nullopt);
  // It says why, not that no release is published.
  EXPECT_EQ(human(plain).substr(human(plain).rfind("Last check")),
            "Last check: 2026-12-20T01:23:45Z, which failed (No network connection)\n");
  // No HTTP status is stored with this code, so the text closes right after "error" without a
  // number.
  first.last_outcome->error = "http_status";
  plain.update_check = update_check(first, std::nullopt);
  EXPECT_NE(human(plain).find(", which failed (The release list server returned an error)"), std::string::npos);
  // A check that found an empty list.
  first.last_outcome->error.reset();
  // With the error gone the outcome is empty while last_checked remains, which reads as a check
  // that succeeded without finding a release.
  plain.update_check = update_check(first, std::nullopt);
  EXPECT_EQ(human(plain).substr(human(plain).rfind("Last check")), "Last check: 2026-12-20T01:23:45Z (no release found)\n");
}

// Skipping a release silences the announcement and the doctor note but not the facts: the report
// still says an update is available.
TEST(UpdateReport, AnnouncementRespectsTheSkippedRelease) {
  Settings s;
  s.last_outcome = latest("0.6.0");
  EXPECT_EQ(s.announce(), "0.6.0");
  // Fatal on a wrong count, because the next line reads the first element.
  ASSERT_EQ(doctor_notes_for(s, std::nullopt).size(), 1u);
  EXPECT_EQ(doctor_notes_for(s, std::nullopt)[0].message, "Rudivedava 0.6.0 is available (this is 0.5.0)");
  s.skipped = "0.6.0";
  EXPECT_FALSE(s.announce());
  EXPECT_TRUE(report(s, std::nullopt)["update_available"].get<bool>());
  // The release is skipped by now, so the single note left is the one about the unrecognised
  // value.
  auto notes = doctor_notes_for(s, "yes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, "RUDIVEDAVA_UPDATE_CHECK=yes is not a recognized value and is ignored");
  EXPECT_EQ(notes[0].hint, "Set RUDIVEDAVA_UPDATE_CHECK=off to turn update checks off, or unset it");
}

// Fixes the clock so that checked_at can be compared exactly. The URL comes in as a Result, so a
// rejected address reaches the command as an error instead of failing here. The policy is left at
// its default for the caller to set.
VersionInputs inputs_for(const std::filesystem::path& dir, Result<Url, UpdateError> url) {
  VersionInputs in;
  in.dir = dir;
  in.url = std::move(url);
  in.now = *parse_rfc3339("2026-12-20T10:00:00Z");
  return in;
}

// The document of a version result, as --json writes it.
json::Value document(const VersionResult& result) {
  // The lambda is generic, so record_of receives a pointer to the alternative the variant really
  // holds and the matching record description is chosen at compile time.
  return std::visit([](const auto& r) { return json::record_value(r, record_of(&r)); }, result);
}

// Runs four checks against one directory and one server, changing the served list in between: a
// newer release, an older one, the same one, and a list without releases.
TEST(VersionCommand, ChecksAgainstALoopbackReleaseList) {
  TempDir dir;
  std::string body = R"({"schema_version":1,"latest":"0.6.0","releases":[{"version":"0.6.0","url":"notes.html",)"
                     R"("highlights":["Faster start"]}]})";
  // The handler captures body by reference, so assigning to body later changes what the next
  // request gets. The variable has to outlive the server, hence its earlier declaration.
  HttpServer server([&](const rdv_fixtures::HttpRequest&) { return rdv_fixtures::http_response(200, "OK", body); });
  Settings skipped;
  skipped.skipped = "0.6.0";
  // Saved before the check, which has to read the skipped version back from this directory.
  skipped.save(dir.path());

  VersionResult result =
      version_command_with(Lookup::check, inputs_for(dir.path(), manifest_url_from(server.url("/releases.json"))));
  json::Value v = document(result);
  EXPECT_EQ(v["checked_at"], "2026-12-20T10:00:00Z");
  EXPECT_EQ(v["latest"], "0.6.0");
  EXPECT_TRUE(v["update_available"].get<bool>());
  // At this level skipped is a flag telling whether the latest release is the one the user
  // skipped.
  EXPECT_TRUE(v["skipped"].get<bool>());
  EXPECT_EQ(v["update_check"]["last_checked"], "2026-12-20T10:00:00Z");
  // The relative link notes.html has been resolved against the address of the list, and facts the
  // list does not give are null.
  EXPECT_EQ(json::dump(v["release"]), R"({"checksums_url":null,"date":null,"download":null,"highlights":["Faster start"],)"
                                      R"("url":")" + server.url("/notes.html") + R"(","version":"0.6.0"})");
  // The system and architecture words depend on the build machine, so they are taken from the
  // constants. The release offers no download, so the text points to the general downloads page.
  EXPECT_EQ(human(result), "rudivedava 0.5.0 (" + std::string(kOsWord) + " " + std::string(kArchWord) +
                               ")\nRudivedava 0.6.0 is available (skipped in the desktop app).\n  - Faster start\n"
                               "Download: " + std::string(kDownloadsPage) + "\nRelease notes: " +
                               server.url("/notes.html") + "\n");

  body = R"({"schema_version":1,"latest":"0.4.0","releases":[{"version":"0.4.0"}]})";
  result = version_command_with(Lookup::check, inputs_for(dir.path(), manifest_url_from(server.url("/releases.json"))));
  EXPECT_NE(human(result).find("This build (0.5.0) is newer than the latest release, 0.4.0.\n"), std::string::npos);
  body = R"({"schema_version":1,"latest":"0.5.0","releases":[{"version":"0.5.0"}]})";
  result = version_command_with(Lookup::check, inputs_for(dir.path(), manifest_url_from(server.url("/releases.json"))));
  EXPECT_NE(human(result).find("This is the latest version (latest release: 0.5.0).\n"), std::string::npos);
  // A list without a latest version is accepted as an empty one. It is not a failure, and both
  // release and latest become null.
  body = R"({"schema_version":1})";
  result = version_command_with(Lookup::check, inputs_for(dir.path(), manifest_url_from(server.url("/releases.json"))));
  v = document(result);
  EXPECT_TRUE(v["release"].is_null());
  EXPECT_TRUE(v["latest"].is_null());
  EXPECT_TRUE(human(result).ends_with("No releases are published yet.\n"));
}

// The policy and a refused address stop the command before anything is recorded. A fetch that was
// made and failed is recorded. The first row has a usable address, so its category shows that the
// policy is what decides.
TEST(VersionCommand, FailuresCarryTheirExitCategory) {
  TempDir dir;
  HttpServer server([](const rdv_fixtures::HttpRequest&) { return rdv_fixtures::http_response(200, "OK", "nope"); });
  struct Case {
    std::optional<PolicySource> policy;
    Result<Url, UpdateError> url;
    Category category;
    // Whether updates.json must exist after the failure.
    bool recorded;
  } cases[] = {
      {PolicySource::environment(), manifest_url_from(server.url("/r.json")), Category::unsupported, false},
      {std::nullopt, manifest_url_from("http://elsewhere.example/r.json"), Category::usage, false},
      {std::nullopt, manifest_url_from(server.url("/r.json")), Category::operation_failed, true},
  };
  for (auto& c : cases) {
    // Removes what an earlier row may have written. Removing a missing file is not an error.
    std::filesystem::remove(dir / "updates.json");
    VersionInputs in = inputs_for(dir.path(), c.url);
    in.policy = c.policy;
    try {
      version_command_with(Lookup::check, in);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.category(), c.category) << e.text();
    }
    EXPECT_EQ(std::filesystem::exists(dir / "updates.json"), c.recorded);
  }
  // Without --check nothing is fetched or written.
  VersionInputs in = inputs_for(dir.path(), manifest_url_from(server.url("/r.json")));
  // The last row of the table recorded its failure, and with that file still there the check for
  // its absence below would mean nothing.
  std::filesystem::remove(dir / "updates.json");
  json::Value v = document(version_command_with(Lookup::local, in));
  // Without a lookup the key is left out altogether, not set to null.
  EXPECT_FALSE(v.contains("checked_at"));
  EXPECT_EQ(v["version"], "0.5.0");
  EXPECT_FALSE(std::filesystem::exists(dir / "updates.json"));
}

// Ties the published contract to the constants and texts in the code, so changing one without the
// other fails here. Exit codes are strings because JSON object keys must be.
TEST(VersionCommand, ContractNamesTheRulesOfTheCheck) {
  json::Value c = schema_contract();
  EXPECT_EQ(c["manifest"], std::string(kManifestUrl));
  EXPECT_EQ(c["exit_codes"]["2"], "invalid RUDIVEDAVA_UPDATE_URL");
  EXPECT_EQ(c["policy_file"]["content"]["update_check"], "off");
  EXPECT_EQ(c["policy_file"]["path"], json::Value::array({"/etc/rudivedava/policy.json (Linux)"}));
}

}  // namespace
}  // namespace rudivedava::updates
