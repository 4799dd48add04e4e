/*
 * Runs accel::probe against a fake helper and compares the version text it returns, or the text of
 * the error it throws, with exact strings. probe_text folds both outcomes into one string, so each
 * case is a single comparison. The executable and the backend's switch come from scoped
 * environment overrides and the device check reads the global g_present, so the tests share
 * process-wide state and have to put it back.
 */
#include <gtest/gtest.h>

#include "accel/helper.hpp"
#include "support.hpp"

using namespace rudivedava;
using namespace rudivedava::testing_support;

namespace {

std::string probe_text(const accel::HelperBackend& backend, std::chrono::milliseconds wait = 5s) {
  runtime::Threads threads;  // the probe's start is stopped and joined on return
  try {
    return accel::probe(backend, threads, wait);
  } catch (const Error& e) {
    return "error: " + e.text();
  }
}

}  // namespace

TEST(HelperProbe, ReportsWhatTheHelperSaysOrWhyNot) {
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH));
  EXPECT_EQ(probe_text(test_backend("greet-ok")), "fake 1.0");
  EXPECT_EQ(probe_text(test_backend("greet-noversion")), "ready");
  EXPECT_EQ(probe_text(test_backend("greet-fail")), "error: device busy");
  EXPECT_EQ(probe_text(test_backend("hang"), 300ms), "error: helper did not start within 300ms");
  EXPECT_EQ(probe_text(test_backend("echo-env", {{"FAKE_ENV_PROBE", "from the descriptor"}})), "from the descriptor");
  {
    // Replaces the outer override for this block only; the error then names the backend, followed
    // by the system's reason.
    ScopedEnv missing("RUDIVEDAVA_EXECUTABLE", "/nonexistent/rudivedava");
    EXPECT_EQ(probe_text(test_backend("greet-ok")), "error: launch Fake helper: No such file or directory");
  }
}

TEST(HelperProbe, SwitchAndPresenceAreCheckedFirst) {
  const auto& backend = test_backend("greet-ok", {}, "RDV_PROBE_SWITCH");
  {
    // The executable is not overridden yet, because a backend that is switched off is refused
    // before any launch.
    ScopedEnv off("RDV_PROBE_SWITCH", "0");
    EXPECT_EQ(probe_text(backend), "error: not available on this platform or disabled by RDV_PROBE_SWITCH=0");
  }
  // Only exactly "0" turns the backend off.
  ScopedEnv exe("RUDIVEDAVA_EXECUTABLE", std::string(FAKE_HELPER_PATH));
  for (const char* value : {"00", "false", "", " 0", "0 ", "1", "off"}) {
    ScopedEnv on("RDV_PROBE_SWITCH", value);
    EXPECT_EQ(probe_text(backend), "fake 1.0") << '"' << value << '"';
  }
  // Later tests in this process read the same flag, so it is set back below; EXPECT, unlike
  // ASSERT, carries on to that line after a mismatch.
  g_present = false;
  EXPECT_EQ(probe_text(backend), "error: no Fake device found on this host");
  g_present = true;
}

TEST(HelperProbe, ExecutableComesFromTheEnvironmentElseThisProgram) {
  {
    ScopedEnv empty("RUDIVEDAVA_EXECUTABLE", "");
    EXPECT_EQ(accel::helper_executable(), "") << "taken unchanged, even when empty";
  }
  ScopedEnv unset("RUDIVEDAVA_EXECUTABLE", std::nullopt);
  EXPECT_EQ(accel::helper_executable(), fs::read_symlink("/proc/self/exe").string());
}
