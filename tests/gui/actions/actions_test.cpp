/*
 * Compares the text that quoting, agent command lines, help links and desktop entries produce with
 * exact expected strings, then drives real child processes through the Opener fixture. There the
 * program that opens things is a shell script: it writes its arguments one per line to the file
 * args, or answers an xdg-mime question from the file folder-app. A reveal goes first to the file
 * manager service, then to the application set for folders, and reports failure through a callback
 * from its own thread. Results therefore arrive late, and the tests wait for a file, a process
 * state or a message before they judge. Files left by one step would satisfy the wait of the next,
 * so they are removed in between.
 */
#include "gui/actions/actions.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fixtures/file_manager.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "runtime/threads.hpp"

namespace rudivedava::gui {
namespace {

// One table serves both quoting styles: the POSIX form leaves a word bare when it has no special
// characters, while the PowerShell form quotes each text in the table.
TEST(ShellQuote, QuotesOnlyWhatAShellWouldSplitOrExpand) {
  struct Case {
    std::string text, posix, powershell;
  };
  // Neither style can simply keep an apostrophe inside single quotes. For it's, POSIX closes the
  // quote, adds an escaped apostrophe and opens a new one, giving 'it'\''s'; PowerShell doubles
  // it, giving 'it''s'. Empty text must become '' because a bare empty word would vanish from the
  // command line.
  const Case cases[] = {
      {"cam-1/a_b.txt", "cam-1/a_b.txt", "'cam-1/a_b.txt'"},
      {"two words", "'two words'", "'two words'"},
      {"it's", "'it'\\''s'", "'it''s'"},
      {"/tmp/it's", "'/tmp/it'\\''s'", "'/tmp/it''s'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'", "'caf\xC3\xA9'"},
      {"$HOME", "'$HOME'", "'$HOME'"},
      {"", "''", "''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_quote(c.text), c.posix) << c.text;
    // The short form shell_quote is held to the same column, so it must stay equal to quote_arg
    // with Quoting::posix.
    EXPECT_EQ(quote_arg(c.text, Quoting::posix), c.posix) << c.text;
    EXPECT_EQ(quote_arg(c.text, Quoting::powershell), c.powershell) << c.text;
  }
}

// A single context is changed step by step, so each expectation depends on the assignments above
// it: first no executable, then POSIX, then PowerShell, then a session directory under both
// shells.
TEST(AgentCommandLine, PrefixesPerShellAndSessionDirectory) {
  agents::CommandContext c;
  EXPECT_EQ(agent_command_line(c, "gui"), std::nullopt);
  c.exe = "/opt/Tool/bin/tool";
  EXPECT_EQ(agent_command_line(c, "gui"),
            "env -u RUDIVEDAVA_SESSION_DIR -u RUDIVEDAVA_CAMERA /opt/Tool/bin/tool --session=gui --actor capture-agent "
            "--actor-kind agent");
  // Shell 1 is PowerShell. There the variables are dropped with Remove-Item, which would complain
  // about one that is not set without SilentlyContinue, and the quoted program path needs the &
  // operator, since a quoted string alone is just a value.
  c.shell = 1;
  EXPECT_EQ(agent_command_line(c, "gui"),
            "Remove-Item Env:RUDIVEDAVA_SESSION_DIR -ErrorAction SilentlyContinue; Remove-Item Env:RUDIVEDAVA_CAMERA "
            "-ErrorAction SilentlyContinue; & '/opt/Tool/bin/tool' --session='gui' --actor capture-agent --actor-kind "
            "agent");
  // With a directory given, its variable is set instead of removed, so only the camera variable is
  // still cleared. The apostrophe in the path and the space in the session name show that both
  // values pass through the quoting.
  c.session_dir = "/tmp/it's";
  EXPECT_EQ(agent_command_line(c, "my cams"),
            "Remove-Item Env:RUDIVEDAVA_CAMERA -ErrorAction SilentlyContinue; $env:RUDIVEDAVA_SESSION_DIR = "
            "'/tmp/it''s'; & '/opt/Tool/bin/tool' --session='my cams' --actor capture-agent --actor-kind agent");
  // In the POSIX form the assignment stands before env, so env inherits the variable and hands it
  // on to the tool; clearing it with -u here would undo the assignment.
  c.shell = 0;
  EXPECT_EQ(agent_command_line(c, "my cams"),
            "RUDIVEDAVA_SESSION_DIR='/tmp/it'\\''s' env -u RUDIVEDAVA_CAMERA /opt/Tool/bin/tool --session='my cams' "
            "--actor capture-agent --actor-kind agent");
}

TEST(AgentCommandContext, SessionDirectoryDecidesWhetherTheExecutableIsOffered) {
  using Path = std::filesystem::path;
  // Gives make a fixed idea of absolute paths, independent of the real working directory. It
  // covers three outcomes: no path can be made, the path is not valid UTF-8 (a lone E9 byte), or a
  // relative path lands under /work, as sessions/a becomes /work/sessions/a.
  const auto absolute = [](const Path& p) -> std::optional<Path> {
    if (p == "unmakeable") return std::nullopt;
    if (p == "latin1") return Path("/work/caf\xE9");
    return p.is_absolute() ? p : Path("/work") / p;
  };
  struct Case {
    std::optional<Path> exe;
    std::optional<std::string> env;
    std::optional<std::string> want_exe, want_dir;
  };
  const std::string exe = "/opt/rudivedava/bin/rudivedava";
  // An environment value that cannot be carried into the command withdraws the executable as well,
  // because a command line without a directory clears the variable and so would not use the
  // directory that was set. An empty value counts as unset and leaves the executable offered. The
  // last row shows the reverse is not so: a missing executable leaves the directory in place.
  const Case cases[] = {
      {exe, std::nullopt, exe, std::nullopt},
      {exe, "sessions/a", exe, "/work/sessions/a"},
      {exe, "/abs", exe, "/abs"},
      {exe, "", exe, std::nullopt},
      {exe, "unmakeable", std::nullopt, std::nullopt},
      {exe, "latin1", std::nullopt, std::nullopt},
      {Path("/opt/caf\xE9/rudivedava"), std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "sessions/a", std::nullopt, "/work/sessions/a"},
  };
  for (const auto& c : cases) {
    const auto made = agents::CommandContext::make(c.exe, c.env, absolute);
    const std::string label = c.env.value_or("(unset)");
    EXPECT_EQ(made.exe, c.want_exe) << label;
    EXPECT_EQ(made.session_dir, c.want_dir) << label;
    EXPECT_EQ(made.shell, 0) << label;
    // Linux installs are always ordinary; an unknown path has no location.
    if (c.exe) {
      EXPECT_EQ(made.install_location, volumes::InstallLocation::Elsewhere) << label;
    } else {
      EXPECT_EQ(made.install_location, std::nullopt) << label;
    }
  }
}

TEST(AbsolutePath, OnlyAbsolutePathsOfTheShellsStyleAndValidUtf8) {
  struct Case {
    std::string path;
    std::uint8_t shell;  // 0 bash or zsh, 1 PowerShell
    bool absolute;
  } cases[] = {
      {"/home/ana/plan.json", 0, true},
      {"plan.json", 0, false},
      {"./plan.json", 0, false},
      {"", 0, false},
      {"C:\\Users\\ana", 0, false},  // the Unix style knows no drives
      {"C:\\Users\\ana", 1, true},
      {"d:/captures", 1, true},
      {"\\\\server\\share", 1, true},
      {"//server/share", 1, true},
      {"C:", 1, false},
      {"C:plan.json", 1, false},
      {"\\", 1, false},
      {"/home/ana", 1, false},
      {"/home/\xff\xfe", 0, false},  // not UTF-8, though it starts with a slash
      {"C:\\\xc3\x28", 1, false},
  };
  for (const auto& c : cases) {
    agents::CommandContext context;
    context.shell = c.shell;
    const auto got = agents::absolute_path(c.path, context);
    EXPECT_EQ(got.has_value(), c.absolute) << c.path << " shell " << int(c.shell);
    if (got) {
      // An accepted path comes back as it was written: d:/captures keeps its forward slash and
      // small drive letter.
      EXPECT_EQ(*got, c.path);
    }
  }
}

TEST(HelpLinks, AreHttpsAndNameThisVersion) {
  // Page 9 has no expectation of its own below; it is here so that a number outside the listed
  // pages still yields an https address.
  for (int page : {0, 1, 2, 3, 9}) EXPECT_TRUE(help_link(page).starts_with("https://")) << page;
  EXPECT_TRUE(help_link(1).ends_with("/docs.html#troubleshooting"));
  EXPECT_TRUE(help_link(2).ends_with("/releases/tag/v0.5.0"));
  // The version and the platform are part of the expected text, with the space in the platform
  // name written as %20, so this line has to change together with the version.
  EXPECT_TRUE(help_link(3).ends_with("/issues/new?template=bug.yml&version=0.5.0&os=linux%20x86_64"));
  EXPECT_TRUE(help_link(0).ends_with("/docs.html"));
}

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the path, which is why TearDown removes the whole folder.
    dir = std::filesystem::temp_directory_path() / ("rdv-opener-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "applications");
    // The script gets the program to run as its first argument. Printing one argument per line
    // shows where each begins and ends, so a space inside an argument stays visible. The output
    // goes to a .tmp name and is then renamed, so args is complete as soon as it exists.
    script = dir / "opener";
    // Answers xdg-mime's question from the file folder-app; keeps what any
    // other program is handed.
    std::ofstream(script) << "#!/bin/sh\nif [ \"$1\" = xdg-mime ]; then cat " << (dir / "folder-app").string()
                          << " 2>/dev/null; exit 0; fi\nprintf '%s\\n' \"$@\" > " << (dir / "args").string()
                          << ".tmp && mv " << (dir / "args").string() << ".tmp " << (dir / "args").string() << "\n";
    ::chmod(script.c_str(), 0755);
    // Without the service a reveal goes straight to the application set for folders; a test that
    // wants the service switches it on first. The opener searches only the fixture's own
    // applications folder, so entries installed on the machine have no influence.
    service->running = false;
    opener.emplace(threads, script.string(), reveal::Desktop{service, {dir / "applications"}});
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // Waits up to 500 times 10 ms, about five seconds, for the script to write. If nothing comes,
  // the stream does not open and the result is empty, so the caller's comparison fails instead of
  // hanging.
  std::string args() {
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "args"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(dir / "args");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The desktop id xdg-mime answers for folders (none: empty), and its
  // entry (none: not installed).
  void set_for_folders(const std::string& id, const std::string& entry) {
    // Removing the old answer first makes an empty id mean that nothing is set: cat then fails
    // quietly and the script still exits with 0. Entries written by earlier calls stay in
    // applications, so a case for an application that is not installed needs an id no earlier call
    // has written.
    std::filesystem::remove(dir / "folder-app");
    if (!id.empty()) std::ofstream(dir / "folder-app") << id << "\n";
    if (!entry.empty()) std::ofstream(dir / "applications" / id) << entry;
  }
  std::filesystem::path dir, script;
  // Declared before opener, which is built on it: members are destroyed in reverse order, so the
  // opener goes first.
  runtime::Threads threads;
  std::shared_ptr<rdv_fixtures::FileManager> service = std::make_shared<rdv_fixtures::FileManager>();
  std::optional<reveal::Opener> opener;
};

TEST_F(Opener, BrowseOpensOnlyHttpsAddresses) {
  EXPECT_THROW(opener->browse("http://example.com"), rudivedava::Error);
  EXPECT_THROW(opener->browse("file:///etc/passwd"), rudivedava::Error);
  EXPECT_FALSE(std::filesystem::exists(dir / "args"));
  opener->browse("https://example.com/a b");
  // The space in the address survives as part of one argument: two lines were printed, the program
  // and the address, with nothing split or encoded.
  EXPECT_EQ(args(), "xdg-open\nhttps://example.com/a b\n");
}

// The camera settings open only where they are installed; elsewhere the
// refusal says what is missing and nothing is started.
TEST_F(Opener, CameraSettingsOpenOnlyWhereInstalled) {
  EXPECT_TRUE(opener->has_camera_privacy());
  opener->open_camera_privacy();
  EXPECT_EQ(args(), "gnome-control-center\ncamera\n");

  std::filesystem::remove(dir / "args");
  // This opener is given a program path that does not exist, which is enough to make the settings
  // count as not installed.
  const reveal::Opener absent(threads, (dir / "missing").string());
  EXPECT_FALSE(absent.has_camera_privacy());
  try {
    absent.open_camera_privacy();
    // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
    FAIL() << "opened settings that are not installed";
  } catch (const rudivedava::Error& e) {
    EXPECT_NE(std::string(e.what()).find("gnome-control-center"), std::string::npos) << e.what();
  }
}

// What a reveal hands its caller from its own thread: the failures, in
// order, waited for.
struct Failures {
  // Guards all, which the reveal's thread fills while the test reads.
  std::mutex lock;
  std::condition_variable said;
  std::vector<std::string> all;
  // The callback keeps a plain pointer to this object, so the object has to live for as long as a
  // reveal may still call it.
  std::function<void(std::string)> sink() {
    return [this](std::string why) {
      {
        // The inner block releases the lock before the notification, so the woken waiter can take
        // it at once.
        std::lock_guard l(lock);
        all.push_back(std::move(why));
      }
      said.notify_all();
    };
  }
  // Those said by now, once at least `count` were (at most `limit` later).
  std::vector<std::string> wait(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // Returns a copy taken under the lock. With a count of 0 the condition holds immediately,
    // which makes wait(0) a look at the present state. On a timeout it returns what there is, so
    // callers must check the size before indexing.
    std::unique_lock l(lock);
    said.wait_for(l, limit, [&] { return all.size() >= count; });
    return all;
  }
};

TEST_F(Opener, RevealAsksTheFileManagerServiceToShowTheFileSelected) {
  service->running = true;
  set_for_folders("files.desktop", "[Desktop Entry]\nType=Application\nExec=files --new-window %U\n");
  Failures failed;
  try {
    opener->reveal("", failed.sink());
    FAIL() << "an empty path must fail";
  } catch (const rudivedava::Error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot make an empty path absolute"), std::string::npos);
  }
  EXPECT_TRUE(service->shown().empty()) << "an empty path is asked of nobody";

  opener->reveal("/data/captures/shot 1.png", failed.sink());
  ASSERT_EQ(service->shown(1).size(), 1u);
  opener->reveal("rel/shot.png", failed.sink());
  // The service sees absolute paths only: the relative one has been joined to the current
  // directory. The list grows over the whole test, so it now holds both requests.
  EXPECT_EQ(service->shown(2), (std::vector<std::filesystem::path>{"/data/captures/shot 1.png",
                                                                  std::filesystem::current_path() / "rel/shot.png"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "args")) << "nothing is started while the service shows the file";

  // A service that refuses after all (it could not start): the folder
  // opens as the desktop opens folders.
  service->refuse("org.freedesktop.DBus.Error.Spawn.ChildExited");
  // The application gets the parent folder, not the file, and %U turns it into a file address; the
  // option --new-window from the entry is kept in its place.
  EXPECT_EQ(args(), "files\n--new-window\nfile://" + (std::filesystem::current_path() / "rel").string() + "\n");
  EXPECT_TRUE(failed.wait(0).empty()) << "the folder opened";

  // Refused, and nothing set for folders either: the caller hears why, the
  // file, the refusal and the fix named.
  set_for_folders("", "");
  opener->reveal("/data/line 3/shot.png", failed.sink());
  // Three counts the two requests from before plus this one.
  ASSERT_EQ(service->shown(3).size(), 3u);
  EXPECT_TRUE(failed.wait(0).empty()) << "nothing to say before the service answers";
  service->refuse("org.freedesktop.DBus.Error.Spawn.ChildExited");
  const auto said = failed.wait(1);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "nothing can show /data/line 3/shot.png: the file manager (org.freedesktop.FileManager1) refused it "
            "(org.freedesktop.DBus.Error.Spawn.ChildExited) and no application is set for folders "
            "(inode/directory); set a file manager for folders with xdg-mime default NAME.desktop inode/directory, "
            "or install one");
}

// Without the service the folder opens in the application set for folders;
// never in a web browser, which a desktop without a file manager may have
// set, and with nothing that can, the error names the file.
TEST_F(Opener, WithoutTheServiceTheFolderOpensInItsApplicationNeverInABrowser) {
  struct Case {
    const char* what;
    std::string id, entry;
    std::string started;  // what was started, when it was
    std::string error;    // else a part of the error
  };
  const std::string app = "[Desktop Entry]\nType=Application\nName=Files\n";
  const Case cases[] = {
      {"a file manager handed the folder's path", "org.example.Files.desktop", app + "Exec=files %F\n",
       "files\n/data/line 3\n", ""},
      {"one handed its address", "caja.desktop", app + "Exec=caja --no-desktop %U\n",
       "caja\n--no-desktop\nfile:///data/line%203\n", ""},
      {"a browser by its category", "chromium.desktop",
       app + "Exec=/usr/bin/chromium %U\nCategories=Network;WebBrowser;\n", "",
       "the application set for folders (inode/directory), chromium.desktop, is a web browser"},
      {"a browser by the addresses it opens", "web.desktop",
       app + "Exec=web %u\nMimeType=text/html;x-scheme-handler/https;\n", "", "web.desktop, is a web browser"},
      {"set but not installed", "gone.desktop", "", "", "gone.desktop, is not installed"},
      {"given no place for the folder", "viewer.desktop", app + "Exec=viewer\n", "", "takes no folder to open"},
      {"nothing set", "", "", "",
       "no file manager answers on the session bus (org.freedesktop.FileManager1) and no application is set for "
       "folders (inode/directory)"},
  };
  const std::string file = "/data/line 3/shot.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // args() returns as soon as the file exists, so one left by the previous row would be read as
    // this row's result.
    std::filesystem::remove(dir / "args");
    set_for_folders(c.id, c.entry);
    Failures failed;
    opener->reveal(file, failed.sink());
    if (c.error.empty()) {
      EXPECT_EQ(args(), c.started);
      EXPECT_TRUE(failed.wait(0).empty());
      continue;
    }
    // Waiting for the message first means the reveal has already decided by the time the absence
    // of args is checked below.
    const auto said = failed.wait(1);
    ASSERT_EQ(said.size(), 1u) << "refused where it must be shown";
    EXPECT_NE(said[0].find(c.error), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(file), std::string::npos) << "the error names the file: " << said[0];
    EXPECT_NE(said[0].find("xdg-mime default"), std::string::npos) << "and the fix: " << said[0];
    EXPECT_FALSE(std::filesystem::exists(dir / "args")) << "nothing was started";
  }
  EXPECT_TRUE(service->shown().empty());
}

// Whether the process runs: a zombie waiting for its reaper counts as gone.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // No stat file means the process no longer exists.
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself contain spaces or a closing parenthesis,
  // so the last one is searched for. The state letter follows two characters later: in "42 (sleep)
  // S 1" the parenthesis is at 9 and the S at 11.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// An xdg-mime that never answers holds no caller: the reveal returns at
// once, its two-second deadline ends the wait with the reason, the program
// is ended; and the owner stopping its threads meanwhile (the window
// closing) ends the wait too. The stand-in is a shell, as Debian's xdg-mime
// is, that waits on a child of its own which never ends: the child goes
// with it both times.
TEST_F(Opener, AnXdgMimeThatNeverEndsHoldsNobody) {
  const auto pid_file = dir / "xdg-mime.pid";
  // Overwriting the file keeps the execute permission SetUp gave it. The script records its own
  // process id and that of the sleep it started, then waits for that child.
  std::ofstream(script) << "#!/bin/sh\nif [ \"$1\" = xdg-mime ]; then sleep 600 & echo $$ $! > " << pid_file.string()
                        << ".tmp && mv " << pid_file.string() << ".tmp " << pid_file.string() << "; wait; fi\n";
  // If the file never appears the pair stays 0, 0, which the assertions that follow catch before a
  // process id of 0 could reach kill.
  const auto started = [&] {
    std::pair<pid_t, pid_t> pids{0, 0};
    if (!rdv_fixtures::wait_for([&] { return std::filesystem::exists(pid_file); })) return pids;
    std::ifstream(pid_file) >> pids.first >> pids.second;
    return pids;
  };
  Failures failed;
  opener->reveal("/data/line 3/shot.png", failed.sink());
  const auto [shell, child] = started();
  ASSERT_GT(shell, 0);
  ASSERT_GT(child, 0);
  // Back here while xdg-mime still runs and its answer is awaited.
  EXPECT_TRUE(running(shell) && running(child));
  EXPECT_TRUE(failed.wait(0).empty());
  // The default limit of five seconds leaves room for the two-second deadline to pass and its
  // message to arrive.
  const auto said = failed.wait(1);
  ASSERT_EQ(said.size(), 1u) << "the deadline passed without an answer";
  EXPECT_NE(said[0].find("no application is set for folders"), std::string::npos) << said[0];
  // Signal 0 only asks whether the process exists, and a zombie still answers, so a failure here
  // proves the shell was reaped as well. Its orphaned child is reaped by another process, so for
  // that one being a zombie is good enough.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return ::kill(shell, 0) != 0; })) << "the program was ended and reaped";
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return !running(child); })) << "its child was ended with it";

  // Stopping the threads ends a wait that is under way, and says nothing.
  std::filesystem::remove(pid_file);
  opener->reveal("/data/line 3/again.png", failed.sink());
  // The earlier file was removed before this reveal, so these ids belong to the second run.
  const auto [again, again_child] = started();
  ASSERT_GT(again_child, 0);
  const auto stopping = std::chrono::steady_clock::now();
  EXPECT_EQ(threads.stop(), std::vector<std::string>{});
  // One second is well below the two-second deadline, so passing shows that the stop cut the wait
  // short and not that the deadline ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1)) << "the wait did not end on stop";
  // Still the one message from the first reveal: the stopped one added none.
  EXPECT_EQ(failed.wait(0).size(), 1u);
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return !running(again) && !running(again_child); }))
      << "xdg-mime and its child ended with the window";
}

TEST(DesktopEntries, CommandsAreSplitAsTheDesktopSplitsThem) {
  reveal::DesktopEntry entry;
  entry.file = "/apps/files.desktop";
  entry.name = "Files";
  entry.icon = "folder";
  using Words = std::vector<std::string>;
  // The folder has a space yet stays one word, because the line is split before the path is put
  // in. Inside quotes %f is left as text, while outside it also works in the middle of a word, as
  // in --dir=%f. %% gives a single percent sign, %d %D %n %m disappear, and %i becomes two words.
  // A command with no place for the folder gives no result.
  const std::pair<std::string, std::optional<Words>> cases[] = {
      {"files %f", Words{"files", "/d/x y"}},
      {"\"/opt/My Files/files\" --select %F", Words{"/opt/My Files/files", "--select", "/d/x y"}},
      {"files \"say \\\"hi\\\" %f\" %f", Words{"files", "say \"hi\" %f", "/d/x y"}},
      {"files --dir=%f 100%%", Words{"files", "--dir=/d/x y", "100%"}},
      {"files %d %D %n %m %u", Words{"files", "file:///d/x%20y"}},
      {"files %i %c %k %U", Words{"files", "--icon", "folder", "Files", "/apps/files.desktop", "file:///d/x%20y"}},
      {"files", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [exec, command] : cases) {
    entry.exec = exec;
    EXPECT_EQ(reveal::folder_command(entry, "/d/x y"), command) << exec;
  }
  entry.exec = "files %u";
  // In an address each byte outside ASCII is encoded separately, so the two bytes C3 A9 become
  // %C3%A9.
  EXPECT_EQ(reveal::folder_command(entry, "/d/caf\xC3\xA9"), (Words{"files", "file:///d/caf%C3%A9"}));
}

TEST(DesktopEntries, AreFoundInTheFirstFolderThatHasThem) {
  rdv_fixtures::TempDir tmp;
  const auto mine = tmp / "mine", system = tmp / "system";
  std::filesystem::create_directories(mine);
  std::filesystem::create_directories(system / "kde");
  const auto write = [](const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; };
  // The dash in the id kde-dolphin.desktop stands for a folder level, so the entry is found at
  // kde/dolphin.desktop. The text written holds \s, the entry format's escape for a space.
  write(system / "kde" / "dolphin.desktop", "[Desktop Entry]\nType=Application\nExec=dolphin\\s%u\n");
  write(system / "files.desktop", "[Desktop Entry]\nType=Application\nExec=system-files %f\n");
  // Exercises the reading of an entry: a comment line, spaces around the equals sign, and a second
  // group whose Exec must not replace the first.
  write(mine / "files.desktop", "# mine\n[Desktop Entry]\nType = Application\nExec = my-files %f\n[Desktop Action x]\nExec=no\n");
  write(mine / "hidden.desktop", "[Desktop Entry]\nType=Application\nExec=h %f\nHidden=true\n");
  write(mine / "link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.com\n");
  const std::vector<std::filesystem::path> dirs{mine, system};

  const auto dolphin = reveal::find_desktop_entry("kde-dolphin.desktop", dirs);
  ASSERT_TRUE(dolphin);
  EXPECT_EQ(dolphin->file, system / "kde" / "dolphin.desktop");
  EXPECT_EQ(dolphin->exec, "dolphin %u") << "string escapes come before the splitting";
  const auto files = reveal::find_desktop_entry("files.desktop", dirs);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->exec, "my-files %f") << "the user's entry before the system's, its actions aside";
  // Each name fails for its own reason: marked hidden, a link instead of an application, not
  // there, a path that leaves the folder although it leads to an existing file, and a name without
  // the .desktop ending.
  for (const char* none : {"hidden.desktop", "link.desktop", "absent.desktop", "../system/files.desktop", "files"})
    EXPECT_EQ(reveal::find_desktop_entry(none, dirs), std::nullopt) << none;
}

TEST_F(Opener, AProgramThatEndsIsReapedAndOneStillRunningOutlivesTheThreads) {
  opener->browse("https://example.com/help");
  ASSERT_EQ(args(), "xdg-open\nhttps://example.com/help\n");
  // The waiter has reaped the program once it has ended.
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return threads.running() == 0; }));

  // A desktop program (a browser, the settings) may stay open after we go.
  const auto pid_file = dir / "pid";
  const auto lingering = dir / "lingering";
  // exec replaces the shell with sleep under the same process id, so the id written beforehand is
  // that of the program that lingers.
  std::ofstream(lingering) << "#!/bin/sh\necho $$ > " << pid_file.string() << ".tmp && mv " << pid_file.string()
                           << ".tmp " << pid_file.string() << "\nexec sleep 60\n";
  ::chmod(lingering.c_str(), 0755);
  // A second set of threads, so that stopping it leaves the fixture's own untouched. The opener on
  // the next line is a temporary and is gone before the program is checked, so the program must
  // not depend on it either.
  runtime::Threads other;
  reveal::Opener(other, lingering.string()).open_camera_privacy();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return std::filesystem::exists(pid_file); }));
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(other.stop(), std::vector<std::string>{});
  EXPECT_EQ(::kill(pid, 0), 0) << "the program was ended with the threads";
  ::kill(pid, SIGKILL);
  // Getting the id back shows that the program was still an unreaped child of this process, and
  // collects it so that no zombie is left behind.
  EXPECT_EQ(::waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace rudivedava::gui
