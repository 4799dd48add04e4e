#include "cli/output.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <variant>

#include "cli/cli_parse.hpp"
#include "cli/command_output.hpp"
#include "cli/dispatch.hpp"
#include "cli/interrupt.hpp"
#include "cli/report.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/wait_for.hpp"

namespace rudivedava::cli {
namespace {

TEST(SuccessEnvelope, NamesTheSessionOnlyForSessionCommands) {
  struct Case {
    std::vector<std::string> args;
    bool named;
  };
  const Case cases[] = {
      {{"--session", "bench", "status"}, true},
      {{"--session", "bench", "get", "Width"}, true},
      {{"--session", "bench", "setup", "save", "a"}, true},
      {{"--session", "bench", "setup", "list"}, false},
      {{"--session", "bench", "dataset", "status"}, true},
      {{"--session", "bench", "dataset", "status", "--file", "x.duckdb"}, false},
      {{"--session", "bench", "workflow", "apply", "w.json"}, true},
      {{"--session", "bench", "workflow", "apply", "--dry-run", "w.json"}, false},
      {{"--session", "bench", "workflow", "validate", "w.json"}, false},
      {{"--session", "bench", "dataset", "query", "--file", "x.duckdb", "SELECT 1"}, false},
      {{"--session", "bench", "dataset", "export", "--file", "x.duckdb", "-o", "out"}, false},
      {{"--session", "bench", "dataset", "export", "-o", "out"}, true},
      {{"--session", "bench", "tools", "call", "get_overview"}, true},
      {{"--session", "bench", "tools", "apply", "plan.json"}, true},
      {{"--session", "bench", "tools", "describe", "get_overview"}, false},
      {{"--session", "bench", "assistant", "ask", "take a photo"}, true},
      {{"--session", "bench", "assistant", "run", "take a photo"}, true},
      {{"--session", "bench", "assistant", "providers"}, false},
      {{"--session", "bench", "version"}, false},
      {{"status"}, false},  // a temporary session has no name
  };
  for (const auto& c : cases) {
    Invocation cli = parsed(c.args);
    json::Value doc = success_envelope(cli, json::Value{{"b", 1}, {"a", 2}});
    EXPECT_EQ(doc.contains("session"), c.named) << c.args[2] << " " << c.args.back();
    if (c.named) {
      EXPECT_EQ(json::dump(doc), R"({"ok":true,"result":{"a":2,"b":1},"session":"bench","version":1})");
    }
  }
  EXPECT_FALSE(uses_session(std::nullopt));
}

TEST(HumanOutput, SizesAndValueTexts) {
  EXPECT_EQ(human_size(1'048'575), "1024.0 KiB");
  EXPECT_EQ(human_size(1'048'576), "1.0 MiB");
  EXPECT_EQ(human_size(8ull << 30), "8.00 GiB");
  EXPECT_EQ(value_text(json::Value("on")), "on");
  EXPECT_EQ(value_text(json::Value(12)), "12");
  EXPECT_EQ(value_text(json::parse("[1,2]")), "[1,2]");
}

TEST(HumanOutput, DoctorSummary) {
  const std::string more =
      "More: https://rudivedava.dev/docs/doctor. See also network-scan and ffmpeg; --json adds features, scanners, "
      "JPEG encoders and interfaces.\n";
  struct Case {
    const char* name;
    DoctorResult result;
    std::string text;
  };
  const Case cases[] = {
      {"full report",
       {.version = "0.5.0",
        .os = "linux",
        .arch = "x86_64",
        .findings = {{8589934592, 3758096384, 8, true, true},
                     {{"Smooth mode.", std::nullopt, "efficiency", false},
                      {"Small buffers.", "sudo sysctl -w x=1", "rmem", true}}}},
       "Rudivedava 0.5.0 on linux x86_64 · 8 CPU cores · 8.00 GiB memory, 3.50 GiB available · on battery · "
       "low-power mode\n"
       "ok    Smooth mode.\n"
       "warn  Small buffers.\n"
       "      Fix: sudo sysctl -w x=1\n" +
           more + "Running it as a service: https://rudivedava.dev/docs/linux-service\n"},
      // No service line off Linux ("Linux" is not the name the report gives it).
      {"total memory only",
       {.version = "0.5.0", .os = "Linux", .arch = "aarch64", .findings = {{5ull << 30, std::nullopt, 1}, {{"m"}}}},
       "Rudivedava 0.5.0 on Linux aarch64 · 1 CPU cores · 5.00 GiB memory\nok    m\n" + more},
      {"no memory figures, no checks",
       {.version = "0.5.0", .os = "macos", .arch = "arm64", .findings = {{std::nullopt, 1ull << 30, 2, false, true}}},
       "Rudivedava 0.5.0 on macos arm64 · 2 CPU cores · low-power mode\n" + more},
  };
  for (const Case& c : cases) EXPECT_EQ(human::doctor_summary(c.result), c.text) << c.name;
}

TEST(HumanOutput, SessionTable) {
  EXPECT_EQ(human::sessions_text(std::vector<ipc::SessionEntry>{}),
            "No sessions running. Open rudivedava gui or rudivedava serve --name NAME.\n");
  // A name longer than its column pushes the rest of its line along.
  EXPECT_EQ(human::sessions_text(
                std::vector<ipc::SessionEntry>{{"bench", ipc::SessionKind::serve, 4242, true},
                                               {"w", ipc::SessionKind::gui, 7, false},
                                               {"a-session-name-of-thirty-chars", ipc::SessionKind::gui, 12, true}}),
            "SESSION                      KIND     PID      STATE\n"
            "bench                        serve    4242     active\n"
            "w                            gui      7        stale\n"
            "a-session-name-of-thirty-chars gui      12       active\n");
}

TEST(VolumeRecords, FieldsAndUnreadablePaths) {
  volumes::Volume v{"Card", "/media/me/Card", "removable", 64, 32};
  EXPECT_EQ(json::dump(volumes_json({v})),
            R"([{"free_bytes":32,"kind":"removable","name":"Card","path":"/media/me/Card","total_bytes":64}])");
  v.path = "/media/me/\xff";
  EXPECT_EQ(rdv_fixtures::error_of([&] { (void)volumes_json({v}); }), "path contains invalid UTF-8 characters");
}

TEST(OnvifRecords, DevicesAndStreamsWithMissingFacts) {
  onvif::OnvifDevice d{"http://10.0.0.5/onvif/device_service", {"http://10.0.0.5/onvif/device_service"}, {"onvif://www.onvif.org/name/Cam"},
                       "urn:uuid:1", "10.0.0.5:3702"};
  EXPECT_EQ(json::dump(onvif_device_json(d)),
            R"({"addresses":["http://10.0.0.5/onvif/device_service"],"endpoint":"http://10.0.0.5/onvif/device_service",)"
            R"("scopes":["onvif://www.onvif.org/name/Cam"],"source":"10.0.0.5:3702","uuid":"urn:uuid:1"})");
  onvif::OnvifStream s{"sub", "Sub", std::nullopt, std::nullopt, 480, "rtsp://10.0.0.5/sub"};
  EXPECT_EQ(json::dump(onvif_stream_json(s)),
            R"({"encoding":null,"height":480,"name":"Sub","token":"sub","uri":"rtsp://10.0.0.5/sub","width":null})");
}

TEST(HostReports, VolumesAndStreamsPrintFromTheValuesFound) {
  const std::uint64_t gib = std::uint64_t{1} << 30;
  EXPECT_EQ(human::volumes_text({{"Card", "/media/me/Card", "removable", 64 * gib, 3 * gib / 2},
                                 {"nas", "/mnt/nas", "network", 2048 * gib, 0}}),
            "NAME  KIND       FREE     SIZE    PATH\n"
            "Card  removable  1.5 GiB  64 GiB  /media/me/Card\n"
            "nas   network    0 B      2 TiB   /mnt/nas\n");
  EXPECT_TRUE(human::volumes_text({}).starts_with("No external volumes are mounted"));

  // A size needs both sides; a stream's sign-in never prints.
  EXPECT_EQ(human::onvif_streams_text({{"main", "Main", "H264", 1920, 1080, "rtsp://admin:secret@10.0.0.5/main"},
                                       {"sub", "Sub", std::nullopt, std::nullopt, 480, "rtsp://10.0.0.5/sub"}}),
            "PROFILE  NAME  ENCODING  SIZE       STREAM\n"
            "main     Main  H264      1920×1080  rtsp://<redacted>@10.0.0.5/main\n"
            "sub      Sub                        rtsp://10.0.0.5/sub\n");
  EXPECT_EQ(human::onvif_streams_text({}), "The device offered no media profiles.\n");
}

TEST(HostReports, DocumentsReadWithMembersLeftOut) {
  EXPECT_EQ(human::compatibility_text({.model = "Sony A7", .routes = {{.family = "GigE Vision"}}}),
            "No guidance of its own for Sony A7; the routes below apply.\n\nGigE Vision\n\n");
}

// A preset shows its codec and bitrate, else its pixel format; a virtual
// camera on a custom GigE port is shown by its address, and its document
// leaves out the servers that do not run.
TEST(SimulationResults, PresetsAndAReadyCamera) {
  simulation::PresetInfo stream{.bitrate = "2M", .codec = "H.264", .fps = 15, .height = 720, .name = "cam",
                                .protocol = "RTSP", .purpose = "NVR", .width = 1280};
  simulation::PresetInfo raw{.fps = 60, .height = 480, .name = "raw", .pixel_format = "RGB8",
                             .protocol = "GigE Vision", .purpose = "CV", .width = 640};
  EXPECT_EQ(human::presets_text(simulation::PresetListing{{stream, raw}}),
            "PRESET  PROTOCOL     SIZE      FPS  FORMAT    PURPOSE\n"
            "cam     RTSP         1280×720  15   H.264 2M  NVR\n"
            "raw     GigE Vision  640×480   60   RGB8      CV\n");

  simulation::server::Endpoints served;
  served.authentication = "none (test camera)";
  served.gige = simulation::server::GigeEndpoint{.address = "10.0.0.9", .note = "Custom port.", .port = 4000};
  served.name = "cam";
  const SimulationReady ready{served, "gige", 42};
  EXPECT_EQ(human::simulation_text(ready, "5s"),
            "Virtual camera cam is ready (preset gige, pid 42).\n"
            "GigE Vision: 10.0.0.9 port 4000\n"
            "Note:        Custom port.\n"
            "Sign-in:     none (test camera)\n"
            "It stops after 5s or on Ctrl-C.\n");
  EXPECT_EQ(json::dump(document_of(ready)),
            R"x({"authentication":"none (test camera)","gige":{"address":"10.0.0.9","note":"Custom port.","port":4000},)x"
            R"("name":"cam","pid":42,"preset":"gige","ready":true})");
}

// A destination whose path is not UTF-8 is shown by its location alone, in
// the document and in the text.
TEST(DestinationResults, DocumentsAndTextsOfFoldersWithAndWithoutUtf8Paths) {
  const DestinationEntry shots = destination_entry({"shots", "/media/shots"});
  const DestinationEntry odd = destination_entry({"odd", std::filesystem::path("/media/\xff")});
  EXPECT_EQ(json::dump(document_of(DestinationList{{shots, odd}})),
            R"({"destinations":[{"kind":"folder","location":"/media/shots","name":"shots","path":"/media/shots"},)"
            "{\"location\":\"/media/\xEF\xBF\xBD\"}]}");
  EXPECT_EQ(human::destination_text(DestinationList{{shots, odd}}),
            "NAME   KIND    LOCATION\nshots  folder  /media/shots\n               /media/\xEF\xBF\xBD\n");
  EXPECT_EQ(json::dump(document_of(DestinationTested{shots, std::nullopt})),
            R"({"destination":{"kind":"folder","location":"/media/shots","name":"shots","path":"/media/shots"},)"
            R"("free_bytes":null,"ok":true})");
  EXPECT_EQ(human::destination_text(DestinationTested{shots, std::uint64_t{3} << 30}),
            "Destination shots can be written: /media/shots · 3 GiB free\n");
}

TEST(SimulationOptions, AddressesAreReadFromTheirText) {
  SimulationCommand::RunOptions given;
  given.bind = "0.0.0.0";
  given.advertise = "192.168.1.20";
  simulation::RunOptions o = simulation_options(given);
  EXPECT_EQ(o.bind.value, 0u);
  ASSERT_TRUE(o.advertise);
  EXPECT_EQ(o.advertise->text(), "192.168.1.20");
  given.advertise = "cam.local";
  try {
    (void)simulation_options(given);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(error_code(e).word, "usage");
    EXPECT_EQ(e.text(), "'cam.local' is not a valid IPv4 address for --advertise; use A.B.C.D");
  }
}

// Threads of this process with the given name.
int threads_named(const std::string& name) {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  return n;
}

TEST(InterruptHandler, RunsTheActionOnItsOwnThreadForEverySignalWhileItsOwnerLives) {
  EXPECT_EQ(rdv_fixtures::error_of([] { install_interrupt_handler([] {}); }, ""),
            "install signal handler: no owner of signal handling in this process");
  std::atomic<int> runs{0};
  {
    Interrupts owner;
    EXPECT_EQ(rdv_fixtures::error_of([] { Interrupts second; }, ""), "install signal handler: signal handling already has an owner");
    install_interrupt_handler([&runs] { runs.fetch_add(1); });
    EXPECT_TRUE(rdv_fixtures::wait_for([] { return threads_named("ctrl-c") == 1; }));
    ::raise(SIGINT);
    ::raise(SIGTERM);
    EXPECT_TRUE(rdv_fixtures::wait_for([&] { return runs.load() >= 2; }));
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(rdv_fixtures::error_of([] { install_interrupt_handler([] {}); }, ""),
              "install signal handler: a handler is already registered");
  }
  // Its owner gone, the thread has ended and a signal no longer ends the
  // process or runs the action.
  EXPECT_EQ(threads_named("ctrl-c"), 0);
  ::raise(SIGINT);
  EXPECT_EQ(runs.load(), 2);

  // The next owner starts afresh.
  Interrupts next;
  install_interrupt_handler([&runs] { runs.fetch_add(10); });
  ::raise(SIGINT);
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return runs.load() == 12; }));
}

}  // namespace
}  // namespace rudivedava::cli
