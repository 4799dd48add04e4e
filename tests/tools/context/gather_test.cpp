// Gathering the planning context: what each source gives, each failure
// with its context, the policy merge, what is noted instead of failing;
// the sources of this computer; and the zone's texts.

#include <sys/stat.h>

#include <fstream>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/tool_context.hpp"
#include "fixtures/tool_host.hpp"
#include "media/program.hpp"
#include "storage/manager.hpp"
#include "sys/sha256.hpp"
#include "tools/context/tool_context.hpp"
#include "tools/context/host.hpp"
#include "tools/context/system.hpp"

namespace rudivedava::tools::context {
namespace {

using rdv_fixtures::error_of;
using rdv_fixtures::FakeSources;
using rdv_fixtures::ScriptedHost;
using storage::StoragePolicy;

// Holds the capture folder at /captures and the recording defaults empty, so a test that calls it
// varies only the host, the sources and the requested policy. It hides the longer static call,
// which TakesEachSourceOnce uses directly because it also passes recording defaults.
Context gather(const ToolHost& host, Sources& sources, StoragePolicy requested = {}) {
  return Context::gather(host, "/captures", requested, {}, sources);
}

TEST(Gather, TakesEachSourceOnce) {
  ScriptedHost host;
  session::SessionSnapshot s;
  s.active_camera = "sim:0";
  host.set_snapshot(s);
  FakeSources sources;
  // Two saved destinations take the two paths through gathering: lab has known free space, while
  // usb sits on a volume listed as missing below.
  sources.saved = {{"lab", "/data/lab"}, {"usb", "/media/stick/caps"}};
  sources.space = {{"/data/lab", 5'000}, {"/captures", 9'000}};
  sources.missing_volumes = {{"/media/stick/caps", "external volume stick is not mounted; reconnect it or choose another destination"}};
  sources.use = json::Value{{"allocated_bytes", 10}, {"reserved_bytes", 20}, {"files", -3}};
  // mjpeg belongs to none of the three codec groups compared below, so it must not show up under
  // any of them.
  sources.encoders = {"libx264", "h264_nvenc", "mjpeg", "libsvtav1"};
  const Context ctx = Context::gather(host, "/captures", {}, {"hevc", "8M", 25.0}, sources);

  // One snapshot per gathering keeps every session fact in the context from the same moment; a
  // second read could disagree with the first.
  EXPECT_EQ(host.snapshots(), 1);
  EXPECT_TRUE(ctx.has_session);
  EXPECT_EQ(ctx.snapshot.active_camera, "sim:0");
  // No clock is passed in, so only a loose lower bound can be checked: 400 days of 86,400,000 ms
  // each before the fixtures' fixed time.
  EXPECT_GT(ctx.now_ms, rdv_fixtures::kToolNowMs - 400LL * 86'400'000);
  ASSERT_EQ(ctx.destinations.size(), 2u);
  EXPECT_EQ(ctx.destinations[0].name, "lab");
  EXPECT_EQ(ctx.destinations[0].kind, "folder");
  EXPECT_EQ(ctx.destinations[0].free_bytes, 5'000u);
  EXPECT_FALSE(ctx.destinations[0].problem);
  // A destination with a problem stays in the list, with its free space unset rather than zero, so
  // it cannot be mistaken for a full disk.
  EXPECT_EQ(ctx.destinations[1].free_bytes, std::nullopt);
  // The source's text reaches the context word for word, with no prefix, unlike the failing reads
  // tested further down.
  EXPECT_EQ(ctx.destinations[1].problem, sources.missing_volumes.begin()->second);
  // This is the space of the capture folder itself, looked up under /captures, apart from the
  // space of each destination.
  EXPECT_EQ(ctx.free_bytes, 9'000u);
  EXPECT_EQ(ctx.used_bytes, 10u);
  EXPECT_EQ(ctx.reserved_bytes, 20u);
  EXPECT_EQ(ctx.files, 0u);  // not an unsigned integer
  EXPECT_EQ(ctx.recording_defaults, (RecordingDefaults{"hevc", "8M", 25.0}));
  EXPECT_TRUE(ctx.media.available);
  // Each codec key is present even when no encoder serves it, as hevc shows with an empty list.
  // Within a key the order of the listing is kept: libx264 comes before h264_nvenc.
  EXPECT_EQ(ctx.media.encoders,
            (std::map<std::string, std::vector<std::string>>{{"av1", {"libsvtav1"}}, {"h264", {"libx264", "h264_nvenc"}}, {"hevc", {}}}));
  EXPECT_EQ(sources.encoder_reads, 1);
  EXPECT_FALSE(ctx.approved_dataset);
  EXPECT_FALSE(ctx.data_permission);
  EXPECT_TRUE(ctx.jpeg_available);
  EXPECT_FALSE(ctx.zone.is_fixed());
}

TEST(Gather, WithoutASessionTheRestIsStillRead) {
  const NoSession none;
  FakeSources sources;
  sources.saved = {{"lab", "/data/lab"}};
  // A failed encoder listing does not end the gathering. It clears media.available and puts the
  // error's text in media.problem.
  sources.encoders_error = Error("FFmpeg listed no encoders");
  const Context ctx = gather(none, sources);
  EXPECT_FALSE(ctx.has_session);
  // Without a session the snapshot is a default one, so has_session is what tells "no session"
  // from a session with nothing going on.
  EXPECT_EQ(ctx.snapshot, session::SessionSnapshot{});
  EXPECT_EQ(ctx.destinations.size(), 1u);
  EXPECT_FALSE(ctx.media.available);
  EXPECT_EQ(ctx.media.problem, "FFmpeg listed no encoders");
  // The three codec keys are there even after a failed listing, so a lookup by codec finds an
  // empty list and not a missing key.
  EXPECT_EQ(ctx.media.encoders.size(), 3u);
}

TEST(Gather, EachFailingReadNamesWhatWasRead) {
  struct Case {
    const char* what;
    // A pointer to member picks which of the fake's errors a case sets, which lets one loop body
    // drive all three sources.
    std::optional<Error> FakeSources::*fails;
    const char* text;
  };
  // The underlying error is the same in each case on purpose: only the prefix differs, so the
  // prefix alone must tell the reader which read failed.
  const Case cases[] = {
      {"destinations", &FakeSources::destinations_error, "read saved destinations: invalid destination list /s/destinations.json"},
      {"policy", &FakeSources::policy_error, "read the storage policy: invalid destination list /s/destinations.json"},
      {"use", &FakeSources::use_error, "read storage use: invalid destination list /s/destinations.json"},
  };
  for (const auto& c : cases) {
    // The host and sources are new in each round; an error left set from an earlier case would
    // otherwise fail the gathering too and could hide the one under test.
    ScriptedHost host;
    FakeSources sources;
    sources.*c.fails = Error("invalid destination list /s/destinations.json");
    EXPECT_EQ(error_of([&] { gather(host, sources); }), c.text) << c.what;
  }
  // A failing snapshot is the exception to the prefixes: the host's own message comes through
  // unchanged.
  ScriptedHost down;
  down.fail_snapshot(Error("no session named lab is running"));
  FakeSources sources;
  EXPECT_EQ(error_of([&] { gather(down, sources); }), "no session named lab is running");
}

TEST(Gather, ARequestTightensTheSavedPolicyButNeverLoosensIt) {
  struct Case {
    StoragePolicy saved, requested, want;
  };
  // Each numeric limit ends as the smaller of saved and requested, and an unset one counts as no
  // limit. In the first case 1,000 against 2,000 gives 1,000, 50 against 10 gives 10, and unset
  // against 60 gives 60. In the third, a saved 30 survives a request that leaves it unset.
  const Case cases[] = {
      {{1'000, 50, std::nullopt, "stop"}, {2'000, 10, 60, "stop"}, {1'000, 10, 60, "stop"}},
      {{1'000, 50, 30, "stop"}, {500, 90, 60, "stop"}, {500, 50, 30, "stop"}},
      {{1'000, 50, 30, "stop"}, {1'000, 50, std::nullopt, "stop"}, {1'000, 50, 30, "stop"}},
      // Deleting old captures is the saved choice alone.
      {{1'000, 50, std::nullopt, "stop"}, {1'000, 50, std::nullopt, "delete-oldest"}, {1'000, 50, std::nullopt, "stop"}},
      {{1'000, 50, std::nullopt, "delete-oldest"}, {1'000, 50, std::nullopt, "stop"}, {1'000, 50, std::nullopt, "delete-oldest"}},
  };
  for (const auto& c : cases) {
    ScriptedHost host;
    FakeSources sources;
    sources.configured = c.saved;
    const Context ctx = gather(host, sources, c.requested);
    EXPECT_EQ(ctx.policy, c.want) << c.requested.on_full;
    // The request is also kept as it was asked, beside the merged policy, so the two can still be
    // compared after gathering.
    EXPECT_EQ(ctx.requested_policy, c.requested);
  }
}

TEST(DestinationDigest, IsTheDigestOfTheCompactRecord) {
  // The digest covers exact bytes: the keys in the order name, kind, path, no spaces, and the
  // quote in the path escaped. Reordering keys or changing the spacing would change the digest of
  // every destination. The kind is not given here and comes out as folder.
  EXPECT_EQ(destination_digest({"lab", "/data/l\"ab"}),
            sys::sha256_hex(R"({"name":"lab","kind":"folder","path":"/data/l\"ab"})"));
  // The byte 0xff never occurs in valid UTF-8, so the path cannot be written as JSON text; the
  // result is no digest rather than an exception.
  EXPECT_EQ(destination_digest({"lab", std::string("/data/\xff")}), std::nullopt);
}

TEST(FreeSpace, ComesFromTheNearestExistingFolder) {
  rdv_fixtures::TempDir dir;
  const auto here = free_space(dir.path());
  ASSERT_TRUE(here);
  // Neither "not" nor "not/yet" exists, so the answer comes from the temporary folder above them.
  // This lets space be checked for a folder that is still to be created.
  EXPECT_TRUE(free_space(dir.path() / "not" / "yet"));
  EXPECT_FALSE(free_space(""));
  // Going up from here ends at the empty path, not at the working directory, so a relative path
  // with no existing folder in it has no answer.
  EXPECT_FALSE(free_space("relative/missing"));
}

// The sources of this computer, in a private state directory.
struct State {
  // The body runs after all members are built, so the folder exists by now. Mode 0700 leaves it to
  // its owner alone.
  State() { ::chmod(dir.path().c_str(), 0700); }
  // Must stay the first member: members are built in the order they are declared, and the
  // variables below take their values from this path. It is also destroyed last, after them.
  rdv_fixtures::TempDir dir{"rdv-tool-context"};
  rdv_fixtures::ScopedEnv session{"RUDIVEDAVA_SESSION_DIR", dir.path().string()};
  rdv_fixtures::ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  // Names a file that is never created, so the tests see a computer without FFmpeg even where one
  // is installed.
  rdv_fixtures::ScopedEnv no_ffmpeg{"RUDIVEDAVA_FFMPEG", (dir.path() / "no-ffmpeg").string()};
  void write(const std::string& name, const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is on file
    // before the mode is changed. Opening it truncates, so a second write replaces the first.
    std::ofstream(dir.path() / name) << text;
    ::chmod((dir.path() / name).c_str(), 0600);
  }
};

TEST(System, ReadsTheSavedStateAndGoesOnWithoutFFmpeg) {
  // Comes before the System so that the environment already points at the private folder when the
  // sources are built and read.
  State state;
  state.write("destinations.json", R"({"version":1,"destinations":[{"name":"lab","kind":"folder","path":"/tmp"}]})");
  media::Programs programs;
  rudivedava::storage::Ledgers ledgers;
  System system(programs, rdv_fixtures::build_families(), ledgers);
  const NoSession none;
  const Context ctx = gather(none, system);
  ASSERT_EQ(ctx.destinations.size(), 1u);
  EXPECT_EQ(ctx.destinations[0].location, "/tmp");
  EXPECT_TRUE(ctx.destinations[0].free_bytes);
  EXPECT_FALSE(ctx.media.available);
  EXPECT_TRUE(ctx.media.problem);
  EXPECT_FALSE(ctx.setup_warning);
  // The encoder listing is asked once per owner, not once per gathering.
  const Context again = gather(none, system);
  EXPECT_EQ(again.media.problem, ctx.media.problem);

  // The same System sees the rewritten file, so saved destinations are read again at each
  // gathering, unlike the encoder listing. A lone brace is cut-off JSON.
  state.write("destinations.json", "{");
  const std::string broken = error_of([&] { gather(none, system); });
  // The rest of the message depends on the temporary path, so only the fixed beginning and the
  // file's name are checked.
  EXPECT_TRUE(broken.starts_with("read saved destinations: invalid destination list ")) << broken;
  EXPECT_NE(broken.find("destinations.json"), std::string::npos) << broken;
}

TEST(System, NamesTheSetupFilesItCouldNotRead) {
  State state;
  const std::filesystem::path setups = state.dir.path() / "setups";
  std::filesystem::create_directories(setups);
  ::chmod(setups.c_str(), 0700);
  std::ofstream(setups / "a.json") << "{";
  std::ofstream(setups / "b.json") << "not a setup";
  media::Programs programs;
  rudivedava::storage::Ledgers ledgers;
  System system(programs, rdv_fixtures::build_families(), ledgers);
  const NoSession none;
  // Unreadable setups give a warning and not a failure. Two names are joined with "and" and take
  // the plural "are left out"; the single file below takes "is".
  EXPECT_EQ(gather(none, system).setup_warning,
            "a.json and b.json in " + setups.string() + " could not be read and are left out; run rudivedava setup list.");
  // Removing one file changes the next warning from the same System, so the setups folder is not
  // remembered between gatherings.
  std::filesystem::remove(setups / "b.json");
  EXPECT_EQ(gather(none, system).setup_warning,
            "a.json in " + setups.string() + " could not be read and is left out; run rudivedava setup list.");
}

TEST(Zone, WritesRfc3339WithANumericOffset) {
  EXPECT_EQ(Zone::fixed(3'600).rfc3339(0), "1970-01-01T01:00:00+01:00");
  EXPECT_EQ(Zone::fixed(3'600).clock(0), "01:00:00");
  // 90,000 s is 25 hours, more than an offset can be, and the zone falls back to UTC instead of
  // writing +25:00.
  EXPECT_EQ(Zone::fixed(90'000).rfc3339(0), "1970-01-01T00:00:00+00:00");
  // The extra 999 ms are dropped, not rounded up to the next second.
  EXPECT_EQ(Zone::fixed(0).rfc3339(rdv_fixtures::kToolNowMs + 999), "2026-12-28T06:00:00+00:00");
  // -34,200 s is nine and a half hours behind UTC, so 06:00 becomes 20:30 of the day before. The
  // sign applies to the hours and minutes together.
  EXPECT_EQ(Zone::fixed(-34'200).rfc3339(rdv_fixtures::kToolNowMs), "2026-12-27T20:30:00-09:30");
  EXPECT_EQ(Zone::named("Europe/Berlin").rfc3339(rdv_fixtures::kToolNowMs), "2026-12-28T07:00:00+01:00");
  // The same named zone gives +02:00 in July and +01:00 in December: its offset is worked out for
  // each instant.
  EXPECT_EQ(Zone::named("Europe/Berlin").rfc3339(1'782'972'000'000), "2026-07-02T08:00:00+02:00");
  // Past the calendar: the epoch, in a fixed zone's offset.
  EXPECT_EQ(Zone::fixed(7'200).rfc3339(std::numeric_limits<std::int64_t>::max()), "1970-01-01T02:00:00+02:00");
  // A named zone has no single offset to fall back on, so this one is written in UTC, not in
  // +01:00.
  EXPECT_EQ(Zone::named("Europe/Berlin").rfc3339(std::numeric_limits<std::int64_t>::max()), "1970-01-01T00:00:00+00:00");
}

// The system's zone is the one the C library reads, TZ when it is set, as
// every other program shows local time.
TEST(Zone, LocalFollowsTz) {
  // Has to be set before Zone::local() is called. The offset of 5 h 45 min shows that minutes are
  // kept: 06:00 UTC becomes 11:45.
  const rdv_fixtures::ScopedEnv tz("TZ", "Asia/Kathmandu");
  EXPECT_EQ(Zone::local().rfc3339(rdv_fixtures::kToolNowMs), "2026-12-28T11:45:00+05:45");
  EXPECT_EQ(Zone::local().clock(rdv_fixtures::kToolNowMs), "11:45:00");
}

// Its offsets and its readings of clock times across both daylight-saving
// changes of 2026 are those of the database's zone of the same name.
TEST(Zone, LocalHasTheRulesOfTheDatabasesZone) {
  const rdv_fixtures::ScopedEnv tz("TZ", "Europe/Berlin");
  const Zone local = Zone::local(), named = Zone::named("Europe/Berlin");
  EXPECT_FALSE(local.is_fixed());
  constexpr std::int64_t kSpring = 1'774'746'000;  // 2026-03-29T01:00:00Z, 02:00 skips to 03:00
  constexpr std::int64_t kAutumn = 1'792'890'000;  // 2026-10-25T01:00:00Z, 03:00 goes back to 02:00
  // The times are the epoch, the last second before and the first second of each change, and one
  // years later, which shows that the rules go on past the changes of this year.
  for (const std::int64_t s : {std::int64_t{0}, kSpring - 1, kSpring, kAutumn - 1, kAutumn, std::int64_t{2'098'000'000}}) {
    EXPECT_EQ(local.offset_at(s * 1000), named.offset_at(s * 1000)) << s;
    EXPECT_EQ(local.rfc3339(s * 1000), named.rfc3339(s * 1000)) << s;
    EXPECT_EQ(local.clock(s * 1000 + 999), named.clock(s * 1000 + 999)) << s;
  }
  // One second earlier the clock showed 02:59:59+02:00; the change brings the hour of 02:00 back
  // with the smaller offset.
  EXPECT_EQ(local.rfc3339(kAutumn * 1000), "2026-10-25T02:00:00+01:00");
  // Wall-clock readings: the hour before, in and after each change.
  using K = Zone::Reading::Kind;
  // A reading is a wall-clock time counted as if it were UTC. Both changes come at 01:00 UTC, so
  // an hour less is 00:00 on that day.
  const std::int64_t spring_day = kSpring - 3600, autumn_day = kAutumn - 3600;  // local midnights, as if UTC
  // 5,400, 9,000 and 12,600 s after midnight read 01:30, 02:30 and 03:30. In spring 02:30 does not
  // exist, in autumn it comes twice; in both cases the offset returned is the one in force before
  // the change, 3,600 in spring and 7,200 in autumn.
  for (const auto& [reading, kind, offset] : std::vector<std::tuple<std::int64_t, K, std::int64_t>>{
           {spring_day + 5400, K::unique, 3600},
           {spring_day + 9000, K::skipped, 3600},
           {spring_day + 12'600, K::unique, 7200},
           {autumn_day + 5400, K::unique, 7200},
           {autumn_day + 9000, K::twice, 7200},
           {autumn_day + 12'600, K::unique, 3600}}) {
    for (const Zone* zone : {&local, &named}) {
      const Zone::Reading got = zone->reading(reading);
      EXPECT_EQ(got.kind, kind) << reading << (zone == &local ? " local" : " named");
      EXPECT_EQ(got.offset, offset) << reading << (zone == &local ? " local" : " named");
    }
  }
}

}  // namespace
}  // namespace rudivedava::tools::context
