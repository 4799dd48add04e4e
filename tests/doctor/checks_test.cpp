/*
 * Feeds hand-built HostFacts to checks() and compares the resulting findings word for word, so the
 * outcome doesn't depend on the machine running the tests. A test starts from the facts of a
 * healthy host, changes the few that matter and picks the finding by its id or position. Facts
 * left unset produce no finding, which keeps the lists short. The helpers that supply wording or
 * commands for findings, such as shell_quote, wired_lines, fix_line and size_text, are also called
 * directly at their edge cases.
 */
#include <gtest/gtest.h>

#include "doctor/doctor.hpp"

namespace rudivedava::doctor {
namespace {

// A copy, so that a finding of a temporary list stays valid.
std::optional<Check> find(const std::vector<Check>& list, std::string_view id) {
  for (const auto& c : list) {
    if (c.id == id) return c;
  }
  // An absent id gives nullopt, which is how a test sees that a check was left out rather than
  // passed.
  return std::nullopt;
}

// Baseline on which no check warns. Only the state and runtime folders are filled in; the optional
// facts stay unset, so checks() yields just efficiency and session_storage until a test adds more.
HostFacts healthy() {
  HostFacts f;
  f.state.path = "/home/ana/.local/state/rudivedava";
  f.state.fs_type = "ext4";
  f.runtime.path = "/run/user/1000/rudivedava";
  return f;
}

// Covers both outcomes of warning_line: nothing when no finding warns, and otherwise one line that
// joins the warning messages and ends by pointing to the doctor command.
TEST(DoctorChecks, LightFactsOfAHealthyHostGiveNoWarningLine) {
  auto list = checks(healthy());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "efficiency");
  EXPECT_EQ(list[0].message, "Smooth mode: auto found no constraint.");
  EXPECT_FALSE(list[0].fix);
  EXPECT_EQ(list[1].id, "session_storage");
  EXPECT_EQ(list[1].message, "Settings, saved destinations and the storage ledger are in /home/ana/.local/state/rudivedava (ext4).");
  EXPECT_FALSE(warning_line(list));
  // The buffer size is set before the directory problem, yet the line names the directory first:
  // the order comes from checks(), not from the order in which facts were filled in. 212992 bytes
  // are 208.0 KiB, and half of that, 104.0 KiB, is the frame size given as the limit.
  HostFacts bad = healthy();
  bad.rmem_max = 212992;
  bad.private_dir_problems = {{"/tmp/x", "session directory must be private (chmod 700 /tmp/x)"}};
  EXPECT_EQ(*warning_line(checks(bad)),
            "rudivedava: Sessions, captures and discovery cannot start: session directory must be private (chmod 700 "
            "/tmp/x). net.core.rmem_max is 208.0 KiB, so GigE Vision frames above 104.0 KiB can lose packets. Run "
            "`rudivedava doctor` for fixes.\n");
}

TEST(DoctorChecks, EfficiencyNamesTheModeTheReasonsAndTheDesktopSetting) {
  HostFacts f = healthy();
  f.efficiency.efficient = true;
  f.efficiency.reasons = {"on battery", "2 CPU cores"};
  // Copies the element out of the temporary vector, so c stays valid after this statement.
  auto c = checks(f)[0];
  EXPECT_EQ(c.message, "Efficient mode: on battery, 2 CPU cores.");
  EXPECT_EQ(c.fix, "To stay smooth anyway, use --efficiency smooth or RUDIVEDAVA_EFFICIENCY=smooth.");
  // Once efficient mode is set explicitly, the hint about staying smooth disappears. The desktop
  // setting adds a sentence only while it differs from the mode in effect; setting it to Efficient
  // below removes that sentence again.
  f.efficiency.mode = efficiency::Mode::Efficient;
  f.desktop_efficiency = efficiency::Mode::Smooth;
  c = checks(f)[0];
  EXPECT_FALSE(c.fix);
  EXPECT_EQ(c.message, "Efficient mode: on battery, 2 CPU cores. The desktop window runs Smooth, as set in its Settings › "
                       "Performance, which applies there only.");
  f.desktop_efficiency = efficiency::Mode::Efficient;
  EXPECT_EQ(checks(f)[0].message, "Efficient mode: on battery, 2 CPU cores.");
}

TEST(DoctorChecks, GraphicsFindingFollowsTheProbeAnswer) {
  // Each answer is raw probe output. The first needs the delimiter j because its text contains a
  // closing parenthesis followed by a quote, which would end a plain raw string. The cases show
  // that a software adapter warns although it is available, that missing names become unknown, and
  // that an array or a non-boolean available counts as no adapter.
  struct Case {
    const char* answer;
    bool warn;
    const char* message;
  } cases[] = {
      {R"j({"available":true,"adapter":"llvmpipe (LLVM 15)","software":true})j", true,
       "The desktop window would draw on the CPU (llvmpipe (LLVM 15)): no hardware GPU driver is in use."},
      {R"({"available":true})", false, "GPU: unknown adapter (unknown backend, unknown type)."},
      {R"({"available":true,"adapter":"Arc","backend":"vulkan","device_type":"discrete","software":false})", false,
       "GPU: Arc (vulkan, discrete)."},
      {R"([1,2])", true, "No GPU adapter (unknown reason), so the desktop window would draw in software."},
      {R"({"available":"yes","reason":"no driver"})", true,
       "No GPU adapter (no driver), so the desktop window would draw in software."},
  };
  for (const auto& c : cases) {
    HostFacts f = healthy();
    f.graphics = json::parse(c.answer);
    auto g = find(checks(f), "graphics");
    ASSERT_TRUE(g) << c.answer;
    EXPECT_EQ(g->warn, c.warn) << c.answer;
    EXPECT_EQ(g->message, c.message);
  }
}

// The fix is a command meant for pasting into a shell, so the quoting of paths is part of what is
// tested.
TEST(DoctorChecks, PrivateDirectoryFixes) {
  HostFacts f = healthy();
  // Both folders end up in a single chmod. The space forces quotes around the first path; the
  // apostrophe in the second is written by closing the quote, adding an escaped apostrophe and
  // opening the quote again.
  f.private_dir_problems = {{"/tmp/my state", "session directory must be private (chmod 700 /tmp/my state)"},
                            {"/tmp/it's", "session directory must be private (chmod 700 /tmp/it's)"}};
  auto c = find(checks(f), "private_dirs");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->warn);
  EXPECT_EQ(c->fix, "chmod 700 '/tmp/my state' '/tmp/it'\\''s'  # or set RUDIVEDAVA_SESSION_DIR to another folder");
  // One folder owned by somebody else changes the advice for the whole list, since chmod by this
  // user can't repair it.
  f.private_dir_problems.push_back({"/srv/x", "session directory /srv/x belongs to another user"});
  EXPECT_EQ(find(checks(f), "private_dirs")->fix, "Set RUDIVEDAVA_SESSION_DIR to a folder of your own.");
  // A path made only of these characters needs no quoting and comes back unchanged.
  EXPECT_EQ(shell_quote("/home/a_b/x-1.2:3@h+"), "/home/a_b/x-1.2:3@h+");
  EXPECT_EQ(shell_quote(""), "");
}

TEST(DoctorChecks, ReceiveBufferAndStorageBudgetThresholds) {
  HostFacts f = healthy();
  // 33554432 bytes are 32 MiB, exactly two frames of 16 MiB, and the limit itself passes.
  f.rmem_max = 33554432;
  auto r = find(checks(f), "receive_buffer");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->warn);
  EXPECT_EQ(r->message, "net.core.rmem_max is 32.0 MiB: room for two GigE Vision frames of 16.0 MiB.");
  // One byte below the limit warns, although both sizes still round to the same text as before.
  f.rmem_max = 33554431;
  r = find(checks(f), "receive_buffer");
  EXPECT_TRUE(r->warn);
  EXPECT_EQ(r->message, "net.core.rmem_max is 32.0 MiB, so GigE Vision frames above 16.0 MiB can lose packets.");
  EXPECT_EQ(r->fix, "sudo sysctl -w net.core.rmem_max=33554432 && echo net.core.rmem_max=33554432 | sudo tee "
                    "/etc/sysctl.d/60-rudivedava.conf");

  f.capture_disk.path = "/home/ana/Rudivedava";
  f.storage_used = 0;
  // 600 MiB free less the 512 MiB that saves keep leaves 88 MiB to spare, far below the 10 GiB the
  // budget still allows. The suggested 66 MiB equals the space used, here 0, plus three quarters
  // of that spare room.
  f.capture_disk.free_bytes = 600ull << 20;
  auto s = find(checks(f), "storage_budget");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->warn);
  EXPECT_EQ(s->message, "The storage budget leaves room for 10.00 GiB more (0.0 KiB of 10.00 GiB used), but only 600.0 MiB "
                        "is free on /home/ana/Rudivedava and saves keep 512.0 MiB of it free, so the disk can fill first.");
  EXPECT_EQ(s->fix, "rudivedava storage configure --max-space 66MiB");
  // Room equal to spare is fine.
  f.storage_max = 1ull << 30;
  f.storage_used = 512ull << 20;
  // Room in the budget is 1 GiB less 512 MiB used, so 512 MiB; the disk has 1 GiB free less the
  // 512 MiB kept, also 512 MiB.
  f.capture_disk.free_bytes = (512ull << 20) + (512ull << 20);
  EXPECT_FALSE(find(checks(f), "storage_budget")->warn);
  // A large disk suggests whole GiB.
  f.storage_max = 100ull << 30;
  f.storage_used = 1ull << 30;
  // 40.5 GiB free less 512 MiB leaves 40 GiB; three quarters of it, 30 GiB, plus the 1 GiB used
  // gives 31 GiB.
  f.capture_disk.free_bytes = (40ull << 30) + (512ull << 20);
  EXPECT_EQ(find(checks(f), "storage_budget")->fix, "rudivedava storage configure --max-space 31GiB");
  // With the free space unknown there is nothing to compare, so the finding is dropped instead of
  // warning.
  f.capture_disk.free_bytes.reset();
  EXPECT_FALSE(find(checks(f), "storage_budget"));
}

TEST(DoctorChecks, FfmpegRunIsJudgedByItsFirstLine) {
  // The banner is matched without regard to case and the second line is ignored. Here the message
  // names the path and its source but no version.
  auto caps = judge_ffmpeg("/usr/bin/ffmpeg", "PATH", true, "FFMPEG VERSION n6\nmore");
  ASSERT_TRUE(std::holds_alternative<FfmpegRun>(caps));
  HostFacts f = healthy();
  f.ffmpeg = caps;
  EXPECT_EQ(find(checks(f), "ffmpeg")->message,
            "FFmpeg (/usr/bin/ffmpeg from PATH) runs; webcams, RTSP/SRT, files and recording use it.");
  f.ffmpeg = judge_ffmpeg("/opt/ff", "RUDIVEDAVA_FFMPEG", true, "ffmpeg version 9.0.2 Copyright (c)\r\n");
  EXPECT_EQ(find(checks(f), "ffmpeg")->message,
            "FFmpeg 9.0.2 (RUDIVEDAVA_FFMPEG=/opt/ff) runs; webcams, RTSP/SRT, files and recording use it.");
  // The first line is empty, so the error carries no detail; the banner on the second line is not
  // used. In the next case the program succeeds but its first line is no banner, so that line is
  // quoted.
  auto failed = judge_ffmpeg("/opt/ff", "PATH", false, "\nffmpeg version 1");
  ASSERT_TRUE(std::holds_alternative<std::string>(failed));
  EXPECT_EQ(std::get<std::string>(failed), "/opt/ff -version failed");
  EXPECT_EQ(std::get<std::string>(judge_ffmpeg("/opt/ff", "PATH", true, "not it")), "/opt/ff -version failed: not it");

  // The string alternative holds the reason FFmpeg can't be used, and ffmpeg_env goes with advice
  // that addresses the variable.
  f.ffmpeg = std::string("RUDIVEDAVA_FFMPEG must be an executable path.");
  f.ffmpeg_env = true;
  auto c = find(checks(f), "ffmpeg");
  EXPECT_TRUE(c->warn);
  EXPECT_EQ(c->message, "Webcams, RTSP/SRT, files and recording need FFmpeg, which does not run: RUDIVEDAVA_FFMPEG must "
                        "be an executable path.");
  EXPECT_EQ(c->fix, "Set RUDIVEDAVA_FFMPEG to the absolute path of an FFmpeg executable, or unset it to use the bundled one.");
}

TEST(DoctorChecks, WiredLinesListOnlyUsableWiredAdapters) {
  using network::InterfaceKind;
  // MTU 1500 gets the jumbo frame note, while 1501 and an unknown MTU don't. Loopback, wireless
  // and the wired adapter that is down are left out, and netmasks become prefix lengths.
  std::vector<network::NetworkInterface> in = {
      {"eth0", "192.168.1.5", "255.255.255.0", InterfaceKind::wired, 1000, true, 1500},
      {"eth1", "169.254.3.4", "255.255.0.0", InterfaceKind::wired, std::nullopt, true, 1501},
      {"eth2", "10.0.0.2", "255.0.0.0", InterfaceKind::wired, std::nullopt, true, std::nullopt},
      {"lo", "127.0.0.1", "255.0.0.0", InterfaceKind::loopback, std::nullopt, true, 65536},
      {"wlan0", "192.168.2.5", "255.255.255.0", InterfaceKind::wireless, std::nullopt, true, 1500},
      {"eth3", "192.168.3.5", "255.255.255.0", InterfaceKind::wired, std::nullopt, false, 1500},
  };
  EXPECT_EQ(wired_lines(in), (std::vector<std::string>{
                                 "eth0 192.168.1.5/24, MTU 1500 (no jumbo frames)",
                                 "eth1 169.254.3.4/16, MTU 1501, link-local (used by cameras without DHCP)",
                                 "eth2 10.0.0.2/8",
                             }));
  HostFacts f = healthy();
  // Adapters were listed but none is wired, which differs from leaving wired unset, where no
  // listing took place.
  f.wired = std::vector<network::NetworkInterface>{in[3], in[4]};
  EXPECT_EQ(find(checks(f), "camera_network")->message,
            "No wired Ethernet adapter is up. GigE Vision cameras need one; webcams, USB3 and network streams do not.");
}

TEST(DoctorChecks, RuntimeDirectoryAdvice) {
  HostFacts f = healthy();
  f.runtime.path = "/home/ana/.cache/rudivedava/sessions";
  f.unset_runtime = UnsetRuntime{"/run/user/1000", RuntimeDirState::no_linger};
  auto c = find(checks(f), "runtime_dir");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->warn);
  EXPECT_EQ(c->message, "XDG_RUNTIME_DIR is unset and this user does not linger (logind keeps /run/user/1000 only while "
                        "they are logged in), so sessions are on disk in /home/ana/.cache/rudivedava/sessions, while "
                        "logins look for them in /run/user/1000/rudivedava.");
  EXPECT_TRUE(c->fix->starts_with("Run `sudo loginctl enable-linger 1000` so /run/user/1000 exists from boot"));
  EXPECT_NE(c->fix->find("stay in /home/ana/.local/state/rudivedava either way."), std::string::npos);
  // The first half of the pair describes the state, the second gives the remedy.
  EXPECT_EQ(linger_advice("/run/user/1000", RuntimeDirState::missing).first, "/run/user/1000 does not exist yet");
  EXPECT_EQ(linger_advice("/", RuntimeDirState::not_private).second,
            "Make / this user's with mode 0700, as logind creates it: `sudo chown $USER / && sudo chmod 700 /`.");
}

TEST(DoctorChecks, UsbAccessAndTheFixLine) {
  HostFacts f = healthy();
  // Only the camera without access is named; once it becomes accessible, the message lists both.
  f.usb_cameras = {{"Acme Cam", "/dev/bus/usb/002/003", false}, {"Other", "/dev/bus/usb/002/004", true}};
  auto c = find(checks(f), "usb_access");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->message, "No read/write access to USB3 Vision camera Acme Cam (/dev/bus/usb/002/003).");
  EXPECT_EQ(c->fix, udev_fix());
  EXPECT_TRUE(udev_fix().starts_with(
      R"(printf '%s\n' 'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", IMPORT{builtin}="usb_id"' 'SUBSYSTEM=="usb",)"));
  EXPECT_NE(udev_fix().find("/etc/udev/rules.d/70-rudivedava-usb3vision.rules >/dev/null && sudo udevadm control --reload"),
            std::string::npos);
  // One device's rule: its ids in four lower-case digits, in the rule and the file name.
  EXPECT_TRUE(udev_fix_for(0x04B4, 0x00f3).starts_with(
      R"(printf '%s\n' 'SUBSYSTEM=="usb", ATTR{idVendor}=="04b4", ATTR{idProduct}=="00f3", MODE="0660", GROUP="plugdev", )"
      R"(TAG+="uaccess"' | sudo tee /etc/udev/rules.d/70-rudivedava-usb-04b4-00f3.rules >/dev/null && sudo udevadm control )"
      R"(--reload && sudo udevadm trigger --subsystem-match=usb --action=add  # )"))
      << udev_fix_for(0x04B4, 0x00f3);
  f.usb_cameras[0].accessible = true;
  EXPECT_EQ(find(checks(f), "usb_access")->message, "USB3 Vision cameras are accessible: Acme Cam, Other.");

  Error e = usb_access_error("Acme Cam", "/dev/bus/usb/002/003");
  EXPECT_TRUE(e.text().starts_with("No permission to open USB3 Vision camera Acme Cam (/dev/bus/usb/002/003). Run "
                                   "`rudivedava doctor` for the udev rule that fixes it.\nFix: "));
  // The command survives the trip through the error text because it is a single line: the \n in
  // its printf stays a backslash and a letter.
  EXPECT_EQ(fix_line(e.text()), udev_fix());
  // The first Fix: followed by a blank decides, even when nothing comes after it, so the later
  // line isn't used. Without a blank the line doesn't count and the search goes on, as the third
  // case shows.
  EXPECT_FALSE(fix_line("Fix:    \nFix: later"));
  EXPECT_FALSE(fix_line("Fix:no blank"));
  EXPECT_EQ(fix_line("first\r\nFix:x\nFix:   do this  \r\nFix: not this"), "do this");
  EXPECT_FALSE(fix_line("nothing to fix"));
}

TEST(DoctorChecks, SizeText) {
  EXPECT_EQ(size_text(0), "0.0 KiB");
  // The unit is chosen before rounding: one byte short of 1 MiB stays in KiB and rounds up to
  // 1024.0.
  EXPECT_EQ(size_text(1048575), "1024.0 KiB");
  EXPECT_EQ(size_text(536870912), "512.0 MiB");
  EXPECT_EQ(size_text(10737418240ull), "10.00 GiB");
}

}  // namespace
}  // namespace rudivedava::doctor
