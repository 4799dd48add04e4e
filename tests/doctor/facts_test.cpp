/*
 * Gathers facts from the real system and from prepared folders, then follows them into findings
 * and the JSON report. Environment variables are set through scoped objects before anything is
 * collected, because they steer which folders and programs are looked at. Where results depend on
 * the host, the tests assert only what holds on different machines, such as the presence of a
 * member.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "doctor/doctor.hpp"
#include "media/program.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"

namespace rudivedava::doctor {
namespace {

using rdv_fixtures::ScopedEnv;
using rdv_fixtures::TempDir;

// A copy, so that a finding of a temporary list stays valid.
std::optional<Check> find(const std::vector<Check>& list, std::string_view id) {
  for (const auto& c : list) {
    if (c.id == id) return c;
  }
  return std::nullopt;
}

TEST(DoctorFacts, VolumeOfAMissingPathDescribesItsNearestAncestor) {
  TempDir dir;
  Volume here = volume(dir.path());
  EXPECT_TRUE(here.exists);
  EXPECT_TRUE(here.total_bytes && here.free_bytes && here.fs_type);
  // The missing path itself is kept in the result, while the file system type comes from the
  // closest folder that exists, here the temporary one.
  Volume missing = volume(dir / "a" / "b");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.path, dir / "a" / "b");
  EXPECT_EQ(missing.fs_type, here.fs_type);
  EXPECT_EQ(volume_json(missing)["exists"], false);
  Volume shm = volume("/dev/shm");
  // Hosts may mount something else here or nothing at all, so the RAM check applies only to a real
  // tmpfs.
  if (shm.fs_type == "tmpfs") {
    EXPECT_TRUE(shm.ram_backed);
  }
}

TEST(DoctorFacts, PreparedFoldersShowTheirFixes) {
  TempDir dir;
  // The space in the name makes the suggested chmod need quotes. The mode is set separately after
  // creation, so the umask has no say in it, and 0755 lets other users in, which the check
  // refuses.
  auto state = dir / "shared state";
  std::filesystem::create_directory(state);
  ::chmod(state.c_str(), 0755);
  ScopedEnv session("RUDIVEDAVA_SESSION_DIR", state.string());
  // Nothing exists at this path, so running FFmpeg fails on any machine, even one that has it
  // installed.
  ScopedEnv ffmpeg("RUDIVEDAVA_FFMPEG", (dir / "no-ffmpeg").string());
  const efficiency::Decision decided = rdv_fixtures::settings().efficiency().current();
  media::Programs programs;  // made here, so it takes the FFmpeg named above
  HostFacts f = collect_facts(Mode::full, decided, programs);
  ASSERT_EQ(f.private_dir_problems.size(), 1u) << "one directory serves runtime and state";
  auto list = checks(f);
  auto p = find(list, "private_dirs");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->fix, "chmod 700 '" + state.string() + "'  # or set RUDIVEDAVA_SESSION_DIR to another folder");
  auto ff = find(list, "ffmpeg");
  ASSERT_TRUE(ff);
  EXPECT_TRUE(ff->warn);
  EXPECT_NE(ff->message.find("cannot run " + (dir / "no-ffmpeg").string()), std::string::npos) << ff->message;
  EXPECT_EQ(ff->fix, "Set RUDIVEDAVA_FFMPEG to the absolute path of an FFmpeg executable, or unset it to use the bundled one.");
  // The list is present even if it is empty, so the network finding appears on hosts without a
  // wired adapter too.
  EXPECT_TRUE(f.wired.has_value());
  EXPECT_TRUE(find(list, "camera_network"));

  // Light mode starts no process and lists no adapters.
  HostFacts light = collect_facts(Mode::light, decided, programs);
  EXPECT_FALSE(light.ffmpeg);
  EXPECT_FALSE(light.wired);
  EXPECT_FALSE(light.graphics);
}

TEST(DoctorFacts, UsbCamerasAreFoundByTheirVisionInterface) {
  TempDir dir;
  // Builds one device in the layout of sysfs, with the class numbers in an interface folder below
  // it. Values end in a newline as the kernel writes them, and the reader has to strip it for the
  // name to match.
  auto make = [&](const std::string& name, const char* cls, const char* product) {
    auto d = dir / "sys" / name;
    std::filesystem::create_directories(d / (name + ":1.0"));
    std::ofstream(d / "busnum") << "2\n";
    std::ofstream(d / "devnum") << (name == "2-1" ? "3\n" : "4\n");
    std::ofstream(d / "product") << product << "\n";
    std::ofstream(d / (name + ":1.0") / "bInterfaceClass") << cls << "\n";
    std::ofstream(d / (name + ":1.0") / "bInterfaceSubClass") << "05\n";
    std::ofstream(d / (name + ":1.0") / "bInterfaceProtocol") << "00\n";
  };
  // The two devices share subclass 05 and protocol 00, so the interface class alone, ef against
  // 03, tells the camera from the keyboard.
  make("2-1", "ef", "Vision Cam");
  make("2-2", "03", "Keyboard");
  std::filesystem::create_directories(dir / "dev" / "002");
  // Bus 2 and device 3 are padded to three digits in the device path. A plain file is enough here,
  // since accessible concerns permission to read and write.
  std::ofstream(dir / "dev" / "002" / "003") << "";
  auto cams = usb_cameras(dir / "sys", dir / "dev");
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0].name, "Vision Cam");
  EXPECT_EQ(cams[0].device, dir / "dev" / "002" / "003");
  EXPECT_TRUE(cams[0].accessible);
}

TEST(DoctorReport, FinishWritesItsMembersOnThisMachine) {
  TempDir dir;
  ScopedEnv session("RUDIVEDAVA_SESSION_DIR", (dir / "state").string());
  std::filesystem::path exe = std::filesystem::path(RDV_BINARY_DIR) / "src" / "main" / "rudivedava";
  ScopedEnv probe("RUDIVEDAVA_EXECUTABLE", exe.string());
  // With no home and neither cache variable set, no cache folder can be derived, so the report
  // gives null for it.
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv cache("RUDIVEDAVA_CACHE_DIR", std::nullopt);
  ScopedEnv xdg_cache("XDG_CACHE_HOME", std::nullopt);
  ScopedEnv updates_env("RUDIVEDAVA_UPDATE_CHECK", "yes");
  json::Value report = json::Value::object();
  // A member already in the report must survive finish().
  report["update_check"] = "kept";
  media::Programs programs;
  HostReport::start().finish(report, rdv_fixtures::settings().efficiency().current(), programs);
  EXPECT_EQ(report["update_check"], "kept");
  for (const char* key : {"host", "efficiency", "paths", "limits", "graphics", "checks"}) {
    EXPECT_TRUE(report.contains(key)) << key;
  }
  EXPECT_TRUE(report["paths"]["cache"].is_null());
  EXPECT_EQ(report["paths"]["state"]["path"], (dir / "state").string());
  EXPECT_EQ(report["paths"]["state"]["exists"], false);
  EXPECT_TRUE(report["host"]["cpu_cores"].get<std::uint64_t>() >= 1);
  EXPECT_TRUE(report["graphics"].contains("available")) << report["graphics"].dump();
  const json::Value& list = report["checks"];
  // Stops here if the list is too short for the indexing below: graphics follows efficiency
  // directly, and the update finding comes last.
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], "efficiency");
  EXPECT_EQ(list[1]["id"], "graphics");
  const json::Value& last = list[list.size() - 1];
  EXPECT_EQ(last["id"], "updates");
  EXPECT_EQ(last["level"], "warn");
  EXPECT_EQ(last["message"], "RUDIVEDAVA_UPDATE_CHECK=yes is not a recognized value and is ignored");
  // Entries have the same number of members, so readers needn't handle a shorter object.
  for (const auto& c : list) EXPECT_EQ(c.size(), 4u) << c.dump();
}

}  // namespace
}  // namespace rudivedava::doctor
