#include "dataset/saved.hpp"

#include <gtest/gtest.h>

#include "error/error.hpp"

namespace rudivedava::dataset {
namespace {

SavedFile capture(std::uint64_t frame) {
  SavedFile f;
  f.wall_ms = 1000 + frame;
  f.path = "/tmp/f" + std::to_string(frame) + ".png";
  f.bytes = 10;
  f.kind = SavedCapture{frame, 5, 4, 3, 0x01080001, "png", "capture", std::nullopt};
  return f;
}

TEST(SavedLog, NumbersRecordsAndCountsWhatTheBoundDrops) {
  SavedLog log;
  for (std::uint64_t i = 0; i <= SavedLog::kMaxRecords; ++i) log.push(capture(i));
  EXPECT_EQ(log.size(), SavedLog::kMaxRecords);
  auto [first, lost] = log.take();
  EXPECT_EQ(lost, 1u);
  ASSERT_EQ(first.size(), SavedLog::kTakeLimit);
  // The evicted record held seq 1; numbering goes on past it.
  EXPECT_EQ(first.front().seq, 2u);
  EXPECT_EQ(first.back().seq, 2049u);
  auto [second, lost_again] = log.take();
  EXPECT_EQ(lost_again, 0u);
  EXPECT_EQ(second.front().seq, 2050u);
}

TEST(SavedLog, TakesInLimitedSlicesOldestFirst) {
  SavedLog log;
  for (std::uint64_t i = 0; i < 5000; ++i) log.push(capture(i));
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(log.take().first.size());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2048, 2048, 904, 0}));
}

TEST(SavedFileJson, WritesKeysInOrderAndLeavesOutWhatIsAbsent) {
  SavedFile f = capture(7);
  f.seq = 3;
  EXPECT_EQ(f.to_json(),
            R"({"seq":3,"wall_ms":1007,"path":"/tmp/f7.png","bytes":10,"kind":"capture","frame_id":7,)"
            R"("timestamp_ns":5,"width":4,"height":3,"pixel_format":17301505,"format":"png","origin":"capture"})");
  SavedFile r;
  r.path = "/v.mkv";
  r.sha256 = std::string(64, 'a');
  r.destination = "lab";
  r.context = {{"z", "1"}, {"a", "2"}};
  r.kind = SavedRecording{1, 2, "h264", "libx264", 29.97};
  EXPECT_EQ(r.to_json(),
            R"({"seq":0,"wall_ms":0,"path":"/v.mkv","bytes":0,"sha256":")" + std::string(64, 'a') +
                R"(","destination":"lab","context":{"a":"2","z":"1"},"kind":"recording","started_ms":1,)"
                R"("ended_ms":2,"codec":"h264","encoder":"libx264","fps":29.97})");
  EXPECT_EQ(SavedFile::from_slice(r.to_json()), r);
  SavedFile job = capture(1);
  std::get<SavedCapture>(job.kind).origin = "schedule";
  std::get<SavedCapture>(job.kind).job_id = 9;
  EXPECT_EQ(SavedFile::from_slice(job.to_json()), job);
}

TEST(SavedFileJson, ReadingRules) {
  const std::string base = R"("wall_ms":1,"path":"p","bytes":2,"kind":"capture","frame_id":1,"timestamp_ns":1,)"
                           R"("width":1,"height":1,"pixel_format":1,"format":"png","origin":"capture")";
  SavedFile lenient = SavedFile::from_slice("{" + base + R"(,"sha256":null,"note":"x"})");
  EXPECT_EQ(lenient.seq, 0u);
  EXPECT_FALSE(lenient.sha256);
  struct Case {
    std::string text;
    std::string fault;
  };
  const std::vector<Case> refused = {
      {R"({"wall_ms":1,"path":"p","bytes":2,"kind":"video"})", "unknown variant `video`"},
      {R"({"wall_ms":1,"path":"p","bytes":2,"kind":"capture","frame_id":1,"timestamp_ns":1,"height":1,)"
       R"("pixel_format":1,"format":"png","origin":"capture"})",
       "missing field `width`"},
      {"{" + base + R"(,"bytes":3})", "duplicate field `bytes`"},
  };
  for (const auto& c : refused) {
    try {
      (void)SavedFile::from_slice(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& e) {
      EXPECT_NE(e.text().find(c.fault), std::string::npos) << e.text();
    }
  }
}

TEST(SavedBatchJson, EmptyPartsAreLeftOutAndTheCameraIsRedacted) {
  SavedBatch lost_only;
  lost_only.lost = 3;
  EXPECT_EQ(lost_only.to_json(), R"({"lost":3})");
  EXPECT_TRUE(SavedBatch::from_slice("{}").empty());

  types::CameraInfo info;
  info.id = "rtsp://cam";
  info.transport = types::Transport::of("media");
  info.vendor = "V";
  info.model = "M";
  info.serial = "S";
  EXPECT_FALSE(SavedCamera::from(info).source);
  info.address = "rtsp://admin:secret@10.0.0.5/stream";
  SavedCamera cam = SavedCamera::from(info);
  ASSERT_TRUE(cam.source);
  EXPECT_EQ(cam.source->find("secret"), std::string::npos);
  EXPECT_NE(cam.source->find("<redacted>"), std::string::npos);

  SavedBatch batch;
  batch.camera = cam;
  batch.items = {capture(1), capture(2)};
  EXPECT_EQ(SavedBatch::from_slice(batch.to_json()), batch);
}

}  // namespace
}  // namespace rudivedava::dataset
