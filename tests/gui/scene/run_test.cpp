// The writer of a one-frame run: its outcome polled without waiting, and a
// writer that throws reported as stopped instead of ending the process.
#include "gui/scene/screenshot_run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace rudivedava::gui::scene {
namespace {

SingleWriter::State settled(SingleWriter& writer, std::string& error) {
  for (int i = 0; i < 1000; ++i) {
    const auto s = writer.poll(error);
    if (s != SingleWriter::State::busy) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return SingleWriter::State::busy;
}

TEST(SingleWriter, ReportsWrittenFailedOrStopped) {
  struct Case {
    const char* what;
    video::WriteFrame write;
    SingleWriter::State expect;
    const char* error;
  };
  const Case cases[] = {
      {"written", [](const Image&, const std::filesystem::path&) { return std::optional<std::string>(); },
       SingleWriter::State::written, ""},
      {"failed", [](const Image&, const std::filesystem::path&) { return std::optional<std::string>("disk full"); },
       SingleWriter::State::failed, "disk full"},
      {"threw", [](const Image&, const std::filesystem::path&) -> std::optional<std::string> {
         throw std::runtime_error("boom");
       }, SingleWriter::State::stopped, ""},
  };
  for (const Case& c : cases) {
    SingleWriter writer(Image{}, "x.png", c.write);
    std::string error;
    EXPECT_EQ(settled(writer, error), c.expect) << c.what;
    // Only a returned message reaches the error text; the text of the exception, "boom", does not,
    // and stopped leaves it empty.
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(SingleWriter, AnswersWithoutWaitingWhileBusy) {
  std::promise<void> release;
  // A shared_future can be copied into the lambda, which a plain future cannot.
  std::shared_future<void> gate = release.get_future().share();
  SingleWriter writer(Image{}, "x.png", [gate](const Image&, const std::filesystem::path&) {
    gate.wait();
    return std::optional<std::string>();
  });
  std::string error;
  // The gate is still shut, so busy is the only possible answer, and a poll that waited would hang
  // here. EXPECT lets the test go on to the release even if this fails.
  EXPECT_EQ(writer.poll(error), SingleWriter::State::busy);
  release.set_value();
  EXPECT_EQ(settled(writer, error), SingleWriter::State::written);
}

}  // namespace
}  // namespace rudivedava::gui::scene
