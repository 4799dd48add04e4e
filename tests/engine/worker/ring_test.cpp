// A camera worker publishing into a real shared-memory frame ring, read by
// a session-side handle on the same mapping.

#include <gtest/gtest.h>

#include "engine/worker/fixture.hpp"
#include "engine/worker/ring.hpp"
#include "fixtures/settings.hpp"
#include "fixtures/temp_dir.hpp"
#include "fixtures/threads_started.hpp"
#include "fixtures/wait_for.hpp"

namespace {

using namespace engine_fixture;
namespace sm = rudivedava::shared_memory;

TEST(EngineRing, StreamedFramesReachTheSessionAndItsStopWordEndsTheEngine) {
  rdv_fixtures::TempDir dir;
  sm::SharedRing session = sm::SharedRing::create(dir.path(), 4 * 1024 * 1024);
  Options options;
  options.ring = engine::frame_ring(session.share(), rdv_fixtures::settings());
  Worker w(std::move(options));
  w.ok(R"({"op":"connect","camera":"sim:0","timeout_ms":2000})");
  auto grab = w.ok(R"({"op":"grab","timeout_ms":5000})");
  // A grab forces its frame into the ring.
  types::Frame taken;
  ASSERT_TRUE(session.take_into(taken, sm::Reader::occasional));
  EXPECT_EQ(taken.frame_id, grab["frame"]["id"].get<std::uint64_t>());
  w.ok(R"({"op":"start"})");
  ASSERT_TRUE(rdv_fixtures::wait_for([&] { return session.take_into(taken, sm::Reader::live).has_value(); }));
  {
    std::shared_lock lock(w.handle->latest_lock);
    EXPECT_FALSE(w.handle->latest_frame);  // the ring took every frame instead
  }
  session.close();
  ASSERT_TRUE(rdv_fixtures::wait_for([&] {
    auto r = w.submit(R"({"op":"jobs"})");
    return !r && r.error().text() == "camera worker stopped";
  }));
}

// A frame larger than a slot travels as a preview, reduced within the
// process's thread limit: converted on the calling thread with one thread
// allowed, spread over several without a limit.
TEST(EngineRing, AFrameLargerThanASlotIsReducedWithinTheThreadLimit) {
  rdv_fixtures::TempDir dir;
  sm::SharedRing session = sm::SharedRing::create(dir.path(), 4 * 1024 * 1024);
  types::Frame big;
  big.width = big.height = 3000;
  big.pixel_format = rudivedava::frame::pfnc::RGB8;
  big.data.assign(std::size_t{3000} * 3000 * 3, 0x40);
  auto started = [&](std::optional<std::uint32_t> limit) {
    rudivedava::runtime::Settings settings(rudivedava::efficiency::HostFacts{.memory_total = std::uint64_t{16} << 30,
                                                     .memory_available = std::uint64_t{8} << 30,
                                                     .cpu_cores = 8},
                               std::nullopt);
    settings.set_cpu_threads(limit);
    auto ring = engine::frame_ring(session.share(), settings);
    return rdv_fixtures::threads_started_by(
        [&] { EXPECT_EQ(ring->write(big, types::Publish::now), engine::FrameRing::Outcome::downscaled); });
  };
  EXPECT_EQ(started(1), 0u);
  EXPECT_GT(started(std::nullopt), 0u);
}

}  // namespace
