/*
 * Lays sample content over a snapshot in place, each part switched on by its own scene field. The
 * job, log and dataset samples give way to what the snapshot already has, whereas the frame rate
 * and the fault overwrite it. The scene is changed in one respect only: its count of lossy runs,
 * which makes the losses grow from call to call.
 */
#include "gui/scene/samples.hpp"

#include <algorithm>
#include <chrono>

#include "dataset/command.hpp"
#include "gui/notice/notice.hpp"
#include "scheduling/jobs.hpp"

namespace rudivedava::gui::scene {

void show_samples(SceneState& scene, session::SessionSnapshot& snapshot, const std::optional<std::string>& selection) {
  const auto active = [](const std::vector<scheduling::CaptureJob>& jobs) {
    return std::any_of(jobs.begin(), jobs.end(), [](const scheduling::CaptureJob& j) { return j.active(); });
  };
  if (scene.sample_schedule && !active(snapshot.jobs) &&
      std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(),
                   [&](const session::CameraSnapshot& c) { return active(c.jobs); })) {
    // Taken from the real clock, so the next capture stays 42 seconds ahead on each call. The
    // clamp keeps a clock set before the epoch from turning into a huge unsigned number.
    const auto wall = static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count()));
    scheduling::CaptureJob job;
    job.id = 3;
    job.status = scheduling::JobStatus::pending;
    job.output = "captures";
    job.count = 120;
    job.captured = 18;
    // 1,080,000 ms is 18 intervals of 60,000 ms, the same number as captured. The guard keeps the
    // unsigned subtraction from wrapping.
    job.first_at_ms = wall > 1'080'000 ? wall - 1'080'000 : 0;
    job.interval_ms = 60'000;
    job.next_at_ms = wall + 42'000;
    // The status strip shows it with the selected camera.
    for (auto& c : snapshot.cameras)
      if (selection && c.info.id == *selection) c.jobs.push_back(job);
    // Moved only after the loop has made its copies; without a selection this is the job's only
    // place.
    snapshot.jobs.push_back(std::move(job));
  }
  if (scene.sample_log && std::none_of(snapshot.logs.begin(), snapshot.logs.end(), [](const session::log::LogEntry& e) {
        return notice::level_from_log(e.level) == notice::Level::warning;
      })) {
    using session::log::stamp_entry;
    snapshot.logs.push_back(stamp_entry(1'792'017'000'123, 0, "warn", "USB discovery: access denied; check the device permissions"));
    snapshot.logs.push_back(stamp_entry(1'792'017'010'123, 0, "error",
                                        "the camera stopped responding: reading register 0x0938 timed out after 3 "
                                        "attempts: no reply from 192.168.1.77:3956 within 500 ms; check the cable and "
                                        "the camera's power"));
    snapshot.logs.push_back(stamp_entry(1'792'017'024'123, 0, "info", "Saved capture-0002.png"));
  }
  if (scene.sample_dataset && !snapshot.dataset) {
    dataset::DatasetStatus d;
    d.path = dataset::automatic_path().string();
    d.name = "rudivedava";
    d.created_ms = 1'791'849'600'000;
    d.captures = 1'284;
    d.recordings = 12;
    d.events = 3;
    d.first_ms = d.created_ms;
    d.last_ms = 1'792'017'024'123;
    d.last_saved = (dataset::automatic_path().parent_path() / "capture-1284.png").string();
    snapshot.dataset = std::move(d);
  }
  // A lost stream loses more frames on every snapshot.
  if (scene.fixture_lost) {
    ++scene.fault_runs;
    for (std::size_t i = 0; i < snapshot.cameras.size(); ++i) {
      auto& c = snapshot.cameras[i];
      // The factor differs by position: on the third run the first camera gains 6 and the second
      // 9, on top of the counts the snapshot brought.
      c.lost += scene.fault_runs * (i + 2);
      c.dropped += scene.fault_runs * (i + 2);
    }
  }
  if (scene.selected_fps && selection)
    for (auto& c : snapshot.cameras)
      if (c.info.id == *selection) c.fps = *scene.selected_fps;
  // The fault stays the selected camera's last error on every snapshot.
  if (scene.fault_text && selection) {
    for (auto& c : snapshot.cameras)
      if (c.info.id == *selection) c.last_error = scene.fault_text;
    // The session's own error follows only when the selected camera is also the active one.
    if (snapshot.active_camera == selection) snapshot.last_error = scene.fault_text;
  }
}

}  // namespace rudivedava::gui::scene
