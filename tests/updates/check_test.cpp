/*
 * Exercises the update check from the release list's text up to the recorded result. Pure
 * selection is tested first, with a fixed address and platform, followed by the address override,
 * the real fetcher against a local server, and finally the requested and automatic checks, which
 * fetch, select and save settings in a directory. Tests that must show no request was made use a
 * fetcher that counts its calls. Environment variables are changed only through scoped guards, and
 * each settings test works in its own temporary directory, so no test depends on what another left
 * behind.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/http_server.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "updates/check.hpp"

namespace rudivedava::updates {
namespace {

using K = UpdateError::Kind;
using rdv_fixtures::HttpServer;
using rdv_fixtures::ScopedEnv;
using rdv_fixtures::TempDir;

// Sixty-four hexadecimal digits in upper case. The case matters, because the selection test
// expects them back in lower case, and dropping one character gives a digest of the wrong length.
const std::string kDigest = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

// Builds a list that announces 0.6.0 and contains that one release. The extra text is pasted
// straight after the assets, so it must begin with a comma. The schema is pasted without quotes,
// which lets a test pass 1.0 or a quoted "1" and change the JSON type. Empty assets mean the
// default download, so a test that wants none passes "[]". Doubled braces are the formatter's
// escape for a single one.
std::string list_with(const std::string& release_extra, const std::string& schema = "1",
                      const std::string& assets = "") {
  std::string a = assets.empty() ? fmt::format(R"([{{"name":"rudivedava.tar.gz","os":"linux","arch":"x86_64",)"
                                               R"("available":true,"sha256":"{}","size":1234,"url":"files/app.tar.gz"}}])",
                                               kDigest)
                                 : assets;
  return fmt::format(R"({{"schema_version":{},"latest":"0.6.0","releases":[{{"version":"0.6.0","assets":{}{}}}]}})",
                     schema, a, release_extra);
}

// The platform is fixed to linux and x86_64, so results do not depend on the machine running the
// tests. The base address is dereferenced without a check and must therefore parse.
Result<Outcome, UpdateError> select_here(const std::string& body, const char* base = "https://rudivedava.dev/releases.json",
                                         std::optional<std::string_view> origin = std::nullopt) {
  return select(body, *Url::parse(base), origin, "linux", "x86_64");
}

TEST(ReleaseList, SelectsTheAnnouncedReleaseAndThisComputersDownload) {
  auto o = select_here(list_with(R"(,"date":"2026-12-20","url":"notes.html","checksums_url":"/sums.txt")"));
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->latest, "0.6.0");
  EXPECT_EQ(o->date, "2026-12-20");
  // Relative links are resolved against the address of the list: "notes.html" replaces
  // "releases.json", and "/sums.txt" starts from the root of the host.
  EXPECT_EQ(o->url, "https://rudivedava.dev/notes.html");
  EXPECT_EQ(o->checksums_url, "https://rudivedava.dev/sums.txt");
  EXPECT_EQ(o->platform, "Linux x64");
  ASSERT_TRUE(o->download);
  // The digest was given in upper case and comes out in lower case, so later comparisons need only
  // one spelling.
  EXPECT_EQ(o->download->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(o->download->url, "https://rudivedava.dev/files/app.tar.gz");
  EXPECT_EQ(o->download->size, 1234u);
  EXPECT_EQ(o->download->platform, "Linux x64");
  EXPECT_FALSE(o->error);
}

TEST(ReleaseList, RefusesTheWholeListForAnyFault) {
  // A schema that is a number other than the integer 1 is unsupported, while a quoted or missing
  // one is malformed. One fault spoils the whole list, even in a release that is not announced: a
  // null version beside a valid 0.6.0, or a size of -1 under 0.5.0 when nothing is announced. The
  // announced version must have three parts and be among the releases. The last case nests 200000
  // brackets and must end as an ordinary error, not exhaust the stack.
  struct Case {
    std::string body;
    K kind;
  } cases[] = {
      {list_with("", "2"), K::unsupported_schema},
      {list_with("", "1.0"), K::unsupported_schema},
      {list_with("", "-1"), K::unsupported_schema},
      {list_with("", "\"1\""), K::malformed},
      {R"({"latest":null})", K::malformed},
      {"{}", K::malformed},
      {"[1]", K::malformed},
      {list_with("") + " x", K::malformed},
      {"\xff", K::malformed},
      {R"({"schema_version":1,"latest":"0.6.0","releases":[{"version":"0.5.0"}]})", K::malformed},
      {R"({"schema_version":1,"latest":"0.6","releases":[{"version":"0.6"}]})", K::malformed},
      {R"({"schema_version":1,"latest":"0.6.0","releases":[{"version":"0.6.0"},{"version":null}]})", K::malformed},
      {R"({"schema_version":1,"latest":null,"releases":[{"version":"0.5.0","assets":[{"size":-1}]}]})", K::malformed},
      {list_with("", "1", R"([{"size":1.5}])"), K::malformed},
      {list_with("", "1", R"([{"available":1}])"), K::malformed},
      {list_with(R"(,"highlights":null)"), K::malformed},
      {R"({"schema_version":1,"releases":null})", K::malformed},
      {R"({"schema_version":1,"latest":7})", K::malformed},
      {std::string(200000, '[') + std::string(200000, ']'), K::malformed},
  };
  for (const auto& c : cases) {
    auto o = select_here(c.body);
    // Only the first 120 characters are printed, since one of the bodies is 400000 characters
    // long.
    ASSERT_FALSE(o) << c.body.substr(0, 120);
    EXPECT_EQ(o.error().kind(), c.kind) << c.body.substr(0, 120);
  }
}

TEST(ReleaseList, LeavesOutWhatCannotBeOfferedWithoutFailing) {
  // Nothing announced: only the platform.
  for (const char* body : {R"({"schema_version":1,"latest":null})", R"({"schema_version":1})"}) {
    auto o = select_here(body);
    ASSERT_TRUE(o) << body;
    // Comparing with a whole default result, platform aside, proves that no other field was filled
    // in.
    Outcome expected;
    expected.platform = "Linux x64";
    EXPECT_EQ(*o, expected);
  }
  // Dates: only a real ten-character date stays.
  for (const char* date : {"2026-02-30", "2026-12-20T10:00:00Z", "December 20"}) {
    // The first date has ten characters but names a day that does not exist. The second starts
    // with a real date but carries a time. Either way only the date is lost and the list is still
    // accepted.
    auto o = select_here(list_with(fmt::format(R"(,"date":"{}")", date)));
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->date) << date;
  }
  // Highlights: strings only, cleaned, empty ones skipped, six at most.
  auto h = select_here(list_with(R"(,"highlights":[3,"","   ","a","b","c","d","e","f","g","h"])"));
  ASSERT_TRUE(h);
  // The number, the empty string and the blanks are skipped before counting, so they use up none
  // of the six places: "a" to "f" stay, "g" and "h" fall away.
  EXPECT_EQ(h->highlights, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // A link on a foreign host is dropped.
  auto foreign = select_here(list_with(R"(,"url":"https://elsewhere.example/notes.html")"));
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->url);

  // Downloads: the first matching asset decides, exactly matched words only.
  const std::string good = fmt::format(
      R"({{"name":"b","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"b"}})", kDigest);
  // An asset for this platform that is marked available settles the matter even when it is
  // unusable: with a 63-digit digest in front of a good asset, nothing is offered. An asset marked
  // unavailable is passed over, so in the last case the good one behind it is offered. Leaving out
  // the mark, a size of 0, a missing name, "Linux" with a capital or a link beginning with "../"
  // each prevent an offer without failing the list.
  struct Case {
    std::string assets;
    bool offered;
  } cases[] = {
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"a"}},{}])",
                   kDigest.substr(1), good),
       false},
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"x86_64","sha256":"{}","size":9,"url":"a"}}])", kDigest), false},
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"arm64","available":true,"sha256":"{}","size":9,"url":"a"}}])", kDigest),
       false},
      {fmt::format(R"([{{"name":"a","os":"Linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"a"}}])", kDigest),
       false},
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":0,"url":"a"}}])", kDigest),
       false},
      {fmt::format(R"([{{"os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"a"}}])", kDigest), false},
      // A name that cleaning leaves empty names no file.
      {fmt::format(R"([{{"name":" \t ","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"a"}},{}])",
                   kDigest, good),
       false},
      {fmt::format(R"([{{"name":"\u202e\u0001\u2066","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,)"
                   R"("url":"a"}}])",
                   kDigest),
       false},
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"x86_64","available":true,"sha256":"{}","size":9,"url":"../a"}}])",
                   kDigest),
       false},
      {fmt::format(R"([{{"name":"a","os":"linux","arch":"x86_64","available":false}},{}])", good), true},
  };
  for (const auto& c : cases) {
    auto o = select_here(list_with("", "1", c.assets));
    ASSERT_TRUE(o) << c.assets;
    EXPECT_EQ(o->download.has_value(), c.offered) << c.assets;
  }
  // "arm" is read as armv7.
  auto arm = select(list_with("", "1", R"([])"), *Url::parse("https://rudivedava.dev/releases.json"), std::nullopt,
                    "linux", "arm");
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->platform, "Linux ARMv7");
}

TEST(ReleaseList, PlatformLabels) {
  EXPECT_EQ(platform_label("macos", "x86_64"), "macOS x64");
  EXPECT_EQ(platform_label("windows", "aarch64"), "Windows ARM64");
  EXPECT_EQ(platform_label("linux", "armv7"), "Linux ARMv7");
  // Words without a label pass through unchanged, and each is looked up only in its own position:
  // "x86_64" given as the operating system does not become "x64".
  EXPECT_EQ(platform_label("x86_64", "riscv64"), "x86_64 riscv64");
  EXPECT_EQ(host_platform(), platform_label(kOsWord, kArchWord));
}

TEST(ReleaseListAddress, OverrideMustBeHttpsOrLoopback) {
  EXPECT_EQ(manifest_url_from(std::nullopt)->text, kManifestUrl);
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(manifest_url_from("")->text, kManifestUrl);
  auto local = manifest_url_from("http://127.0.0.1:8080/releases.json");
  ASSERT_TRUE(local);
  EXPECT_TRUE(local->loopback);
  EXPECT_TRUE(manifest_url_from("https://mirror.example/releases.json"));
  // Plain http is refused for a host that is not loopback, and a query or fragment is refused even
  // with https. The error is returned and does not lead to a silent return to the default address.
  for (const char* bad : {"http://mirror.example/releases.json", "https://mirror.example/releases.json?x=1",
                          "https://mirror.example/releases.json#top", "not an address"}) {
    auto u = manifest_url_from(bad);
    ASSERT_FALSE(u) << bad;
    EXPECT_EQ(u.error().kind(), K::bad_url);
  }
  {
    // The inner block ends this override before the next one is set. Within it the override's
    // origin leaves out the path, and links below that origin are allowed although they use plain
    // http.
    ScopedEnv env("RUDIVEDAVA_UPDATE_URL", "http://127.0.0.1:8080/releases.json");
    EXPECT_EQ(override_origin(), "http://127.0.0.1:8080");
    EXPECT_TRUE(link_allowed("http://127.0.0.1:8080/notes.html", *override_origin()));
  }
  // A refused override yields no origin, so it cannot widen the set of allowed links, and asking
  // for the list address reports the error.
  ScopedEnv env("RUDIVEDAVA_UPDATE_URL", "http://elsewhere.example/r.json");
  EXPECT_FALSE(override_origin());
  EXPECT_EQ(manifest_url().error().kind(), K::bad_url);
}

TEST(NativeFetcher, MapsEveryAnswerOfTheServer) {
  // No kind means that the fetch must succeed. The status stays 0 unless the error is about the
  // status itself, so the redirect is expected to report 0 and not 301.
  struct Route {
    std::string response;
    std::optional<K> kind;
    std::uint16_t status = 0;
  };
  std::map<std::string, Route> routes = {
      {"/ok", {rdv_fixtures::http_response(200, "OK", "{}"), std::nullopt}},
      {"/moved", {rdv_fixtures::http_response(301, "Moved", "", "Location: /ok\r\n"), K::redirected}},
      {"/empty", {rdv_fixtures::http_response(204, "No Content", ""), K::http_status, 204}},
      {"/missing", {rdv_fixtures::http_response(404, "Not Found", "no"), K::http_status, 404}},
      {"/big", {rdv_fixtures::http_response(200, "OK", std::string(300000, ' ')), K::too_large}},
      {"/garbage", {"NOT HTTP AT ALL\r\n\r\n", K::malformed}},
  };
  // The handler reads the table by reference, possibly while requests are running, so the table is
  // declared first and not changed afterwards. Looking up a path that is not in it throws.
  HttpServer server([&](const rdv_fixtures::HttpRequest& r) { return routes.at(r.target).response; });
  NativeFetcher fetcher;
  for (const auto& [path, route] : routes) {
    auto got = fetcher.get(*Url::parse(server.url(path)));
    // The successful route is the only one with a body to compare, so it leaves the loop here and
    // the checks below can rely on an error being present.
    if (!route.kind) {
      ASSERT_TRUE(got) << path << ": " << got.error().text();
      EXPECT_EQ(*got, "{}");
      continue;
    }
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().kind(), *route.kind) << path << ": " << got.error().text();
    EXPECT_EQ(got.error().status(), route.status) << path;
  }
  // The server's own record shows what was really sent, which the returned results cannot: the
  // target is unaltered and the two headers have fixed values, with no version in the user agent.
  auto requests = server.requests();
  for (const auto& r : requests) {
    EXPECT_NE(r.target, "/ok?") << "no query is ever added";
    EXPECT_EQ(r.headers.at("accept"), "application/json");
    EXPECT_EQ(r.headers.at("user-agent"), "rudivedava");
  }
  // The redirect's Location was never fetched: /ok was asked once, by its own case.
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.target == "/ok"; }), 1);
  // The expected ending "(HTTP 404)" is ten characters long, hence the subtraction of 10.
  EXPECT_EQ(UpdateError::http(404).text().substr(UpdateError::http(404).text().size() - 10), "(HTTP 404)");
}

TEST(NativeFetcher, RefusedConnectionIsUnreachable) {
  // Declared outside the block because the server must be gone before the fetch. Its address then
  // names a port that was open a moment ago and now refuses connections.
  std::string url;
  {
    HttpServer gone([](const rdv_fixtures::HttpRequest&) { return std::string(); });
    url = gone.url("/releases.json");
  }
  NativeFetcher fetcher;
  auto got = fetcher.get(*Url::parse(url));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), K::unreachable);
}

// A fetcher that hands out a fixed answer and counts its calls.
struct FixedFetcher : Fetcher {
  Result<std::string, UpdateError> answer;
  // Lets a test tell "no request was made" from "a request was made and its result dropped".
  int calls = 0;
  explicit FixedFetcher(Result<std::string, UpdateError> a) : answer(std::move(a)) {}
  // Ignores the address and returns a copy of the answer, so one fetcher can serve several checks
  // in a row.
  Result<std::string, UpdateError> get(const Url&) override {
    ++calls;
    return answer;
  }
};

// The text must be a valid RFC 3339 time, because the parsed value is dereferenced unchecked.
TimePoint at(const char* rfc) { return *parse_rfc3339(rfc); }

TEST(RequestedCheck, RecordsTheResultAndReturnsIt) {
  TempDir dir;
  HttpServer server([](const rdv_fixtures::HttpRequest& r) {
    if (r.target != "/releases.json") return rdv_fixtures::http_response(404, "Not Found", "");
    return rdv_fixtures::http_response(200, "OK", list_with(R"(,"url":"notes.html")"));
  });
  NativeFetcher fetcher;
  auto url = manifest_url_from(server.url("/releases.json"));
  // The result is a pair: what the check found, then the settings as saved. The time is passed in
  // instead of read from the clock, so the recorded text can be compared exactly.
  auto checked = check_with(fetcher, dir.path(), url, std::nullopt, at("2026-12-20T10:00:00Z"));
  ASSERT_TRUE(checked) << checked.error().text();
  EXPECT_EQ(checked->first.latest, "0.6.0");
  // The loopback origin of the override allows its own links.
  EXPECT_EQ(checked->first.url, server.url("/notes.html"));
  ASSERT_TRUE(checked->first.download);
  EXPECT_EQ(checked->first.download->url, server.url("/files/app.tar.gz"));
  EXPECT_EQ(checked->second.last_checked, "2026-12-20T10:00:00Z");
  // Loads the file again to prove that the outcome reached the disk and not just the returned
  // pair.
  EXPECT_EQ(Settings::load(dir.path()).last_outcome, checked->first);

  // Uses the same directory again, so the failure is recorded on top of the earlier success. The
  // time moves on to the 21st and the status becomes 404, but the version found the day before
  // stays known.
  auto failed = check_with(fetcher, dir.path(), manifest_url_from(server.url("/gone.json")), std::nullopt,
                           at("2026-12-21T10:00:00Z"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), K::http_status);
  Settings after = Settings::load(dir.path());
  EXPECT_EQ(after.last_checked, "2026-12-21T10:00:00Z");
  EXPECT_EQ(after.last_outcome->latest, "0.6.0");
  EXPECT_EQ(after.last_outcome->status, 404);
}

TEST(RequestedCheck, PolicyAndBadAddressLeaveNoTrace) {
  TempDir dir;
  FixedFetcher fetcher(std::string(R"({"schema_version":1})"));
  // The policy comes from a file here, and the error ends with that file's path so that the user
  // can see what turned the check off.
  auto off = check_with(fetcher, dir.path(), manifest_url_from(std::nullopt), PolicySource::file("/etc/rudivedava/policy.json"),
                        at("2026-12-20T00:00:00Z"));
  ASSERT_FALSE(off);
  EXPECT_EQ(off.error().kind(), K::policy_off);
  EXPECT_TRUE(off.error().text().ends_with("/etc/rudivedava/policy.json"));
  auto bad = check_with(fetcher, dir.path(), manifest_url_from("http://elsewhere.example/"), std::nullopt,
                        at("2026-12-20T00:00:00Z"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), K::bad_url);
  // Both refusals must come before the fetch and before anything is saved. A zero count and the
  // absent settings file prove the two halves separately.
  EXPECT_EQ(fetcher.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "updates.json"));
}

TEST(RequestedCheck, AFailedRecordStillReturnsTheCheck) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // refused by the private-directory check
  FixedFetcher fetcher(std::string(R"({"schema_version":1})"));
  auto checked = check_with(fetcher, dir.path(), manifest_url_from(std::nullopt), std::nullopt, at("2026-12-20T00:00:00Z"));
  ASSERT_TRUE(checked);
  // Since the settings cannot be saved in this directory, the second half of the pair is a plain
  // default. The check itself counts as successful, so callers must not take the pair as proof
  // that something was written.
  EXPECT_EQ(checked->second, Settings{});
}

TEST(RequestedCheck, SecondGuardCapsTheBody) {
  TempDir dir;
  // One byte over the limit, handed out by a fetcher that enforces no limit of its own. The
  // refusal must therefore come from the shared fetch step, whatever fetcher is plugged in.
  FixedFetcher fetcher(std::string(kManifestCap + 1, ' '));
  auto got = fetch(fetcher, *manifest_url_from(std::nullopt));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), K::too_large);
}

TEST(AutomaticCheck, RunsOncePerDayUnlessTurnedOff) {
  // The automatic check reads these variables itself. Clearing them keeps the settings of the
  // machine running the tests from deciding the outcome.
  ScopedEnv no_policy("RUDIVEDAVA_UPDATE_CHECK", std::nullopt);
  ScopedEnv default_url("RUDIVEDAVA_UPDATE_URL", std::nullopt);
  const TimePoint now = at("2026-12-20T12:00:00Z");
  // With now at noon on the 20th, a check made exactly 24 hours ago is due again, and one made a
  // second later is not. A time in the future blocks the check up to 24 hours ahead, and one
  // second beyond that it is disregarded, so a wrongly set clock cannot block checks for long.
  // 14:00 at +02:00 is the same instant as now and so not due. An unreadable time counts as never
  // checked.
  struct Case {
    std::optional<std::string> last_checked;
    std::optional<bool> automatic;
    bool due;
  } cases[] = {
      {std::nullopt, std::nullopt, true},
      {"2026-12-19T12:00:00Z", std::nullopt, true},
      {"2026-12-19T12:00:01Z", std::nullopt, false},
      {"2026-12-21T12:00:00Z", std::nullopt, false},
      {"2026-12-21T12:00:01Z", std::nullopt, true},
      {"2026-12-20T14:00:00+02:00", std::nullopt, false},
      {"not a time", std::nullopt, true},
      {std::nullopt, true, true},
      {std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps the time recorded by one run from making the next case
    // not due.
    TempDir dir;
    Settings s;
    s.automatic = c.automatic;
    s.last_checked = c.last_checked;
    s.save(dir.path());
    FixedFetcher fetcher(std::string(R"({"schema_version":1,"latest":null})"));
    // An empty result means that no check was attempted. An attempt gives a pair whose first half
    // is either an outcome or an error.
    auto ran = automatic_with(fetcher, dir.path(), now);
    EXPECT_EQ(ran.has_value(), c.due) << c.last_checked.value_or("none");
    EXPECT_EQ(fetcher.calls, c.due ? 1 : 0);
    if (ran) {
      EXPECT_TRUE(std::holds_alternative<Outcome>(ran->first));
      EXPECT_EQ(ran->second.last_checked, "2026-12-20T12:00:00Z");
    } else {
      EXPECT_EQ(Settings::load(dir.path()), s) << "nothing is written when no check runs";
    }
  }
}

TEST(AutomaticCheck, StepsBackForPolicyLockAndBadAddress) {
  const TimePoint now = at("2026-12-20T12:00:00Z");
  // One fetcher and one directory serve all three refusals, so the single count of zero further
  // down covers them together.
  FixedFetcher fetcher(std::string(R"({"schema_version":1})"));
  TempDir dir;
  {
    ScopedEnv off("RUDIVEDAVA_UPDATE_CHECK", "off");
    EXPECT_FALSE(automatic_with(fetcher, dir.path(), now));
  }
  {
    // A bad address set in the environment makes the automatic check step back silently, whereas a
    // requested check returns it as an error.
    ScopedEnv bad("RUDIVEDAVA_UPDATE_URL", "ftp://example/");
    EXPECT_FALSE(automatic_with(fetcher, dir.path(), now));
  }
  {
    // Another application holds the lock: this one does not check.
    auto held = open_lock(dir.path());
    // The lock must be held until the check below has returned. It is released at the end of this
    // block, which the offline check further down needs in order to run at all.
    ASSERT_TRUE(held.try_now());
    EXPECT_FALSE(automatic_with(fetcher, dir.path(), now));
  }
  EXPECT_EQ(fetcher.calls, 0);
  // A failed fetch is returned and recorded, with the day claimed.
  FixedFetcher offline{Result<std::string, UpdateError>(unexpected(UpdateError(K::offline)))};
  auto ran = automatic_with(offline, dir.path(), now);
  // That this check runs also shows that none of the three refusals above claimed the day in the
  // shared directory.
  ASSERT_TRUE(ran);
  ASSERT_TRUE(std::holds_alternative<UpdateError>(ran->first));
  EXPECT_EQ(ran->second.last_outcome->error, "offline");
  // An hour later the check is not due, although the earlier one failed. A computer that is
  // offline thus tries once a day and not at each start.
  EXPECT_FALSE(automatic_with(offline, dir.path(), now + std::chrono::hours(1)));
}

}  // namespace
}  // namespace rudivedava::updates
