// Children started by the shared spawn layer: what they inherit, their
// pipes, and that every one is reaped.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "error/error.hpp"
#include "fixtures/scoped_env.hpp"
#include "process/find_program.hpp"
#include "process/process.hpp"

using namespace rudivedava;

namespace {

std::string read_all(const sys::Fd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    std::size_t n = sys::read_some(fd.get(), buf, sizeof buf);
    if (n == 0) return out;
    out.append(buf, n);
  }
}

process::Command shell(std::string script) {
  process::Command c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  c.env = {"PATH=/usr/bin:/bin"};
  return c;
}

}  // namespace

TEST(Spawn, PipesReachTheChildEvenWithTheParentsStandardStreamsClosed) {
  // A pipe made while 0 and 1 are closed gets those numbers; the child must
  // still see it as its standard streams rather than have them closed.
  // Nothing is checked (or printed) until the streams are back.
  const int saved_in = ::fcntl(0, F_DUPFD_CLOEXEC, 10), saved_out = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  ::close(0);
  ::close(1);
  std::string echoed, failure;
  int status = -1, in_fd = -1, out_fd = -1;
  bool wrote = false;
  try {
    process::Command c = shell("cat");
    c.in = process::Stdio::pipe;
    c.out = process::Stdio::pipe;
    process::Child child = process::spawn(c);
    in_fd = child.in.get();
    out_fd = child.out.get();
    wrote = sys::try_write_all(child.in.get(), "hello", 5);
    child.in.reset();
    echoed = read_all(child.out);
    status = child.wait();
  } catch (const Error& e) {
    failure = e.text();
  }
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  EXPECT_EQ(failure, "");
  EXPECT_GE(in_fd, 3);
  EXPECT_GE(out_fd, 3);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(echoed, "hello");
  EXPECT_EQ(process::describe_status(status), "exit status: 0");
}

// A socket in the place of a pipe behaves as one: an output larger than
// its buffer arrives whole, the end comes when the child exits, and a child
// writing to a reader that went away dies of SIGPIPE.
TEST(Spawn, ASocketOutputCarriesAllAndEndsLikeAPipe) {
  process::Command big = shell("head -c 3000000 /dev/zero | tr '\\0' x");
  big.out = process::Stdio::socket;
  big.socket_bytes = 65536;
  process::Child child = process::spawn(big);
  std::string got = read_all(child.out);
  EXPECT_EQ(got.size(), 3000000u);
  EXPECT_EQ(got.find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(process::describe_status(child.wait()), "exit status: 0");

  process::Command endless = shell("exec yes");
  endless.out = process::Stdio::socket;
  process::Child writer = process::spawn(endless);
  writer.out.reset();
  int status = writer.wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

TEST(Spawn, ChildStartsWithDefaultSigpipeAndNothingBlocked) {
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &old), 0);
  process::Command c = shell("grep -E '^Sig(Blk|Ign)' /proc/self/status");
  c.out = process::Stdio::pipe;
  process::Child child = process::spawn(c);
  const std::string report = read_all(child.out);
  EXPECT_EQ(process::describe_status(child.wait()), "exit status: 0");
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);

  EXPECT_NE(report.find("SigBlk:\t0000000000000000\n"), std::string::npos) << report;
  auto ign = report.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << report;
  const unsigned long ignored = std::stoul(report.substr(ign + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << "SIGPIPE stays ignored in the child";
}

TEST(Spawn, AChildMayLeadAProcessGroupOfItsOwn) {
  for (bool own : {false, true}) {
    process::Command c = shell("cut -d' ' -f5 /proc/$$/stat");
    c.out = process::Stdio::pipe;
    c.own_process_group = own;
    process::Child child = process::spawn(c);
    const std::string group = read_all(child.out);
    child.wait();
    const pid_t expected = own ? child.pid() : ::getpgrp();
    EXPECT_EQ(std::stol(group), expected) << "own group: " << own;
  }
}

TEST(Spawn, SearchPathAndFailures) {
  process::Command bare;
  bare.program = "true";
  bare.env = {"PATH=/usr/bin:/bin"};
  EXPECT_THROW(process::spawn(bare), Error) << "a bare name is not looked up unless asked";
  bare.search_path = true;
  EXPECT_EQ(process::describe_status(process::spawn(bare).wait()), "exit status: 0");

  process::Command missing = shell("exit 0");
  missing.program = "/nonexistent/program";
  try {
    process::spawn(missing);
    FAIL() << "spawned a missing program";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), Error::os(ENOENT).text());
  }

  // The given descriptor is standard input's; it never silently becomes
  // another stream.
  for (auto stream : {&process::Command::out, &process::Command::err}) {
    process::Command wired = shell("exit 0");
    wired.in_fd = 0;
    wired.*stream = process::Stdio::fd;
    try {
      process::spawn(wired);
      FAIL() << "spawned with a descriptor as an output";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "cannot start " + wired.program + ": a given descriptor can only become standard input");
    }
  }
}

// A program is found only where it can run: a plain file or a folder of
// its name earlier on the path does not hide the real one.
TEST(FindProgram, TheFirstRunnableFileOnThePath) {
  const auto dir = std::filesystem::temp_directory_path() / ("rdv-find-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "a" / "tool");
  std::filesystem::create_directories(dir / "b");
  std::filesystem::create_directories(dir / "c");
  std::ofstream(dir / "b" / "tool") << "not runnable";
  std::ofstream(dir / "c" / "tool") << "#!/bin/sh\n";
  std::filesystem::permissions(dir / "c" / "tool", std::filesystem::perms::owner_all);
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
  const std::string found = (dir / "c" / "tool").string();
  EXPECT_EQ(process::find_program("tool", "::" + a + ":" + b + ":" + c), found);
  EXPECT_EQ(process::find_program("tool", a + ":" + b), std::nullopt);
  EXPECT_EQ(process::find_program("tool", ""), std::nullopt);
  EXPECT_EQ(process::find_program("", c), std::nullopt);
  EXPECT_EQ(process::find_program(found, ""), found) << "a name with a slash is itself";
  EXPECT_EQ(process::find_program((dir / "b" / "tool").string(), c), std::nullopt);
  std::filesystem::remove_all(dir);
}

TEST(Child, ARunningChildThatIsDroppedOrReplacedIsKilledAndReaped) {
  auto gone = [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; };
  pid_t first = -1, second = -1;
  {
    process::Command c = shell("exec sleep 30");
    process::Child a = process::spawn(c);
    process::Child b = process::spawn(c);
    first = a.pid();
    second = b.pid();
    EXPECT_EQ(a.try_wait(), std::nullopt);
    a = std::move(b);
    EXPECT_TRUE(gone(first)) << "the replaced child was left to be reaped";
    EXPECT_EQ(a.pid(), second);
  }
  EXPECT_TRUE(gone(second)) << "the dropped child was left to be reaped";

  process::Command c = shell("kill -9 $$");
  process::Child killed = process::spawn(c);
  EXPECT_EQ(process::describe_status(killed.wait()), "signal: 9");
  EXPECT_EQ(killed.status(), killed.wait()) << "reaped exactly once";
}

TEST(ChildEnvironment, SecretVariablesNeverReachAChild) {
  rdv_fixtures::ScopedEnv openai("OPENAI_API_KEY", "sk-test-openai");
  rdv_fixtures::ScopedEnv gemini("GEMINI_API_KEY", "gem-test");
  rdv_fixtures::ScopedEnv password("RUDIVEDAVA_CAMERA_PASSWORD", "hunter2");
  rdv_fixtures::ScopedEnv hub("RUDIVEDAVA_HUB_HOME", "hub-token");
  rdv_fixtures::ScopedEnv plain("RDV_PLAIN_VARIABLE", "kept");
  struct Case {
    process::HubSecrets hubs;
    bool hub_seen;
  } cases[] = {{process::HubSecrets::withheld, false}, {process::HubSecrets::passed, true}};
  for (const Case& c : cases) {
    process::Command cmd;
    cmd.program = "/usr/bin/env";
    cmd.env = process::child_environment(c.hubs);
    cmd.out = process::Stdio::pipe;
    process::Child child = process::spawn(cmd);
    const std::string seen = read_all(child.out);
    child.wait();
    EXPECT_NE(seen.find("RDV_PLAIN_VARIABLE=kept"), std::string::npos) << seen;
    for (const char* secret : {"sk-test-openai", "gem-test", "hunter2"}) EXPECT_EQ(seen.find(secret), std::string::npos);
    EXPECT_EQ(seen.find("hub-token") != std::string::npos, c.hub_seen);
  }
  EXPECT_TRUE(process::is_secret_variable("anthropic_api_key"));
  EXPECT_FALSE(process::is_secret_variable("API_KEY_HINT"));
  EXPECT_EQ(process::without_secrets({"A=1", "GOOGLE_API_KEY=x", "RUDIVEDAVA_HUB_A=y"}),
            (std::vector<std::string>{"A=1"}));
}

TEST(ChildEnvironment, ProviderTokensAndAwsKeysAreSecretsToo) {
  rdv_fixtures::ScopedEnv aws("AWS_SECRET_ACCESS_KEY", "aws-secret"), hf("HF_TOKEN", "hf-secret"),
      bedrock("AWS_BEARER_TOKEN_BEDROCK", "bedrock-secret"), adc("GOOGLE_APPLICATION_CREDENTIALS", "/adc.json");
  const std::vector<std::string> env = process::child_environment();
  for (const std::string& e : env) {
    for (const char* secret : {"aws-secret", "hf-secret", "bedrock-secret"}) EXPECT_EQ(e.find(secret), std::string::npos);
  }
  EXPECT_NE(std::find(env.begin(), env.end(), "GOOGLE_APPLICATION_CREDENTIALS=/adc.json"), env.end());
  EXPECT_TRUE(process::is_secret_variable("lm_api_token"));
}
