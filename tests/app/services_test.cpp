#include "app/services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "assistant/source/source.hpp"
#include "assistant/vision/vision.hpp"
#include "camera/selector.hpp"
#include "fixtures/error_of.hpp"
#include "fixtures/scoped_env.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/wait_for.hpp"
#include "frame/kernels.hpp"
#include "session/handle.hpp"
#include "session_protocol/command.hpp"
#include "storage/admission.hpp"
#include "storage/ledger.hpp"
#include "storage/manager.hpp"
#include "storage/state.hpp"

namespace {

namespace rdv = rudivedava;
using rdv::app::Services;
using rdv_fixtures::error_of;

// A family that takes the selectors with its own prefix, refuses each one
// in its own words and opens nothing.
class PrefixFamily : public rdv::camera::SourceFamily {
 public:
  explicit PrefixFamily(std::string prefix) : prefix_(std::move(prefix)) {}
  rdv::camera::Claim claims(std::string_view selector, rdv::camera::Step) const override {
    return selector.starts_with(prefix_) ? rdv::camera::Claim::own : rdv::camera::Claim::none;
  }
  void check_shape(std::string_view selector) const override {
    throw rdv::Error(prefix_ + " refuses " + std::string(selector));
  }
  rdv::camera::Claim owns(const rdv::types::CameraInfo&) const override { return rdv::camera::Claim::none; }
  rdv::camera::Connection open(const rdv::types::CameraInfo&, const rdv::camera::OpenRequest&) const override {
    throw rdv::Error("never opened here");
  }

 private:
  std::string prefix_;
};

rdv::camera::SourceFamilies only(std::string prefix) {
  return rdv::camera::SourceFamilies({std::make_shared<const PrefixFamily>(std::move(prefix))});
}

rdv::efficiency::HostFacts host(std::uint32_t cores) {
  rdv::efficiency::HostFacts facts;
  facts.cpu_cores = cores;
  return facts;
}

std::string shape_check(const rdv::camera::SourceFamilies& families, std::string_view selector) {
  return error_of([&] { rdv::camera::validate_selector_shape(families, selector); }, "accepted");
}

// Two owners in one process: each one's families, programs, settings,
// resource limits and threads are its own, and so are the sessions opened
// on them.
TEST(Services, TwoOwnersInOneProcessShareNothing) {
  Services alpha(only("alpha:"), host(2), rdv::efficiency::Mode::Efficient);
  Services beta(only("beta:"), host(16), rdv::efficiency::Mode::Smooth);

  // A selector no family claims passes the shape check as a name.
  EXPECT_EQ(shape_check(alpha.families(), "alpha:1"), "alpha: refuses alpha:1");
  EXPECT_EQ(shape_check(alpha.families(), "beta:1"), "accepted");
  EXPECT_EQ(shape_check(beta.families(), "beta:1"), "beta: refuses beta:1");
  EXPECT_EQ(shape_check(beta.families(), "alpha:1"), "accepted");

  EXPECT_EQ(alpha.settings().host().cpu_cores, 2u);
  EXPECT_EQ(beta.settings().host().cpu_cores, 16u);
  EXPECT_TRUE(alpha.settings().efficient());
  EXPECT_FALSE(beta.settings().efficient());
  alpha.settings().set_cpu_threads(3);
  beta.settings().efficiency().configure(rdv::efficiency::Mode::Efficient);
  EXPECT_EQ(alpha.settings().cpu_threads(), 3u);
  EXPECT_EQ(beta.settings().cpu_threads(), std::nullopt);
  EXPECT_TRUE(beta.settings().efficient());

  ASSERT_NE(alpha.programs(), nullptr);
  EXPECT_NE(alpha.programs(), beta.programs());
  alpha.programs()->configure_hwaccel("none");
  beta.programs()->configure_hwaccel("vaapi");
  EXPECT_EQ(alpha.programs()->hwaccel(), "none");
  EXPECT_EQ(beta.programs()->hwaccel(), "vaapi");

  // The limits in force are each owner's own reading: after alpha saved
  // limits and the file was damaged, alpha keeps its last good ones and
  // beta, which never read them, has the defaults.
  rdv_fixtures::TempDir state{"rdv-services"};
  rdv_fixtures::ScopedEnv state_dir("RUDIVEDAVA_SESSION_DIR", state.path().string());
  alpha.resources().configure(rdv::resources::Policy{2, std::nullopt});
  std::ofstream(state.path() / "resources.json", std::ios::trunc) << "{";
  EXPECT_EQ(alpha.resources().current(), (rdv::resources::Policy{2, std::nullopt}));
  EXPECT_EQ(beta.resources().current(), rdv::resources::Policy{});

  // What the assistant learnt through one owner, the other has not.
  const auto model = rdv::assistant::vision::VisionKey::make(rdv::assistant::provider::ProviderId{},
                                                             "m-1", "https://models.example/");
  alpha.vision_answers()->insert(model, true, 0);
  EXPECT_EQ(alpha.vision_answers()->get(model, 0), true);
  EXPECT_EQ(beta.vision_answers()->get(model, 0), std::nullopt);
  alpha.google_tokens().metadata_failed = true;
  EXPECT_FALSE(beta.google_tokens().metadata_failed);

  std::atomic<bool> release{false};
  alpha.threads().start("rudivedava-test", [&](std::stop_token stop) {
    while (!stop.stop_requested() && !release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_EQ(alpha.threads().running(), 1u);
  EXPECT_EQ(beta.threads().running(), 0u);
  release = true;

  // A session checks selectors against the families of the owner that
  // opened it, not against any other.
  const auto session = rdv::session::SessionHandle::create(alpha.families(), alpha.programs(), alpha.threads(),
                                                           alpha.settings(), alpha.resources(), alpha.ledgers());
  const auto submit = [&](std::string camera) {
    return error_of([&] {
      (void)session.submit_target(std::move(camera), session.check(rdv::session::SessionCommand(rdv::session::Status{})),
                                  rdv::session::ActivityOrigin::client,
                                  rdv::session::SessionActor::process(rdv::session::ProcessRole::command_line));
    }, "accepted");
  };
  EXPECT_EQ(submit("alpha:1"), "alpha: refuses alpha:1");
  EXPECT_EQ(submit("beta:1"), "accepted");
  session.shutdown();
}

// Each owner keeps its own copy of the storage ledger: the first open
// through an owner reads the files and sweeps what killed processes left,
// as a new process does, even while another owner holds a copy that would
// let it skip both.
TEST(Services, EachOwnerReadsTheStorageLedgerAsANewProcessWould) {
  rdv_fixtures::TempDir tmp{"rdv-services-ledgers"};
  const std::filesystem::path state = tmp.path() / "state";
  rdv_fixtures::ScopedEnv state_dir("RUDIVEDAVA_SESSION_DIR", state.string());
  Services alpha(only("alpha:"), host(2), std::nullopt);
  Services beta(only("beta:"), host(2), std::nullopt);

  rdv::storage::save_bytes(alpha.ledgers(), "x", tmp.path() / "shots" / "a.png", {});
  // A lease no entry names and nobody holds: what a writer killed before it
  // journaled its reservation leaves behind.
  const std::filesystem::path dead = state / rdv::storage::lease_name(rdv::storage::reservation_nonce());
  std::ofstream(dead).close();
  std::filesystem::permissions(dead, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  { auto held = rdv::storage::open_ledger(alpha.ledgers(), state); }
  EXPECT_TRUE(std::filesystem::exists(dead)) << "alpha's open read the files instead of its copy";
  {
    auto held = rdv::storage::open_ledger(beta.ledgers(), state);
    EXPECT_EQ(held.entries().size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(dead)) << "beta's first open was served alpha's copy";
}

// A session's commands run on the threads of the owner that opened it: a
// command leaves its warm thread among that owner's threads, none among
// another's, and stopping the owner's threads ends it at once.
TEST(Services, ASessionsCommandsRunOnItsOwnersThreads) {
  Services alpha(only("alpha:"), host(2), rdv::efficiency::Mode::Efficient);
  Services beta(only("beta:"), host(2), rdv::efficiency::Mode::Efficient);
  const auto session = rdv::session::SessionHandle::create(alpha.families(), alpha.programs(), alpha.threads(),
                                                           alpha.settings(), alpha.resources(), alpha.ledgers());
  const std::size_t alpha_before = alpha.threads().running();
  const std::size_t beta_before = beta.threads().running();

  // Answered by the session itself, on a command thread.
  (void)session.request(rdv::session::SessionCommand(rdv::session::DatasetStatus{}));
  // The command's thread waits two seconds for the next one before it ends.
  EXPECT_EQ(alpha.threads().running(), alpha_before + 1);
  EXPECT_EQ(beta.threads().running(), beta_before);

  session.shutdown();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(alpha.threads().stop().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(alpha.threads().running(), 0u);
}

// The program's own owner gives its settings the saved limits at once, so
// that the first conversion follows them, and then follows a change that
// another process saves.
TEST(Services, TheProgramsOwnerAppliesTheSavedLimitsAndFollowsChanges) {
  rdv_fixtures::TempDir state{"rdv-services"};
  rdv_fixtures::ScopedEnv state_dir("RUDIVEDAVA_SESSION_DIR", state.path().string());
  rdv::resources::Monitor elsewhere;
  elsewhere.configure(rdv::resources::Policy{1, std::nullopt});
  Services services;
  EXPECT_EQ(services.settings().cpu_threads(), 1u);
  EXPECT_EQ(rdv::frame::worker_threads(4'000'000, rdv::frame::work_of(services.settings())), 1u);
  elsewhere.configure(rdv::resources::Policy{3, std::nullopt});
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return services.settings().cpu_threads() == 3u; }, std::chrono::seconds(10)));
  elsewhere.configure(rdv::resources::Policy{});
  EXPECT_TRUE(rdv_fixtures::wait_for([&] { return !services.settings().cpu_threads(); }, std::chrono::seconds(10)));
}

}  // namespace
