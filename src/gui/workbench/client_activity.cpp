// What the session's other clients did, taken into the window: their
// finished operations announced, their sets, commands and captures applied
// as the window applies its own answers, their capture jobs counted.
#include "gui/format/format.hpp"
#include "gui/workbench/workbench.hpp"
#include "replies/capture.hpp"

namespace rudivedava::gui {

namespace {

using features::client_activity::Finished;
using jobs::JobKind;

}  // namespace

Task Workbench::sync_client_activity() {
  auto said = features::client_activity::update(
      client_activity, features::client_activity::ActivityRead{},
      {snapshot.activity, snapshot.cameras, own_actors(), activity_log_context().panel_in_view});
  for (auto& a : said.announcements) {
    if (a.finished) {
      const Finished& f = *a.finished;
      std::optional<std::string> failure;
      if (!f.succeeded) failure = f.error;
      if (f.job.kind == JobKind::set || f.job.kind == JobKind::execute) {
        if (failure) failure = format::window_words(*failure);
        features::features_column::other_client_wrote(features_column, features_column_context(), f.camera,
                                                      f.job.feature, f.job.kind == JobKind::execute, failure);
      } else if (f.job.kind == JobKind::capture && !f.succeeded) {
        features::capture_panel::note_failed(capture_panel, f.camera, *failure);
      } else if (f.job.kind == JobKind::capture) {
        // A capture without a camera counts for the selected one.
        if (const auto camera = f.camera ? f.camera : selection) {
          replies::CaptureReply reply;
          reply.files = f.files;
          features::capture_panel::note_saved(capture_panel, *camera, reply, capture_panel_context());
          if (!reply.files.empty()) picture_tools_message(features::picture_tools::CaptureSaved{*camera});
        }
        // The record lists only some of the files it saved.
        features::capture_panel::count_all_saved(capture_panel, f.file_count);
      }
    }
    // What others did is told of the window's own accord.
    show_notice(std::move(a.title), std::move(a.body), a.level, true);
  }
  for (const auto& [camera, files] : said.counted) capture_panel.captures_by_camera[camera] += files;
  features::capture_panel::keep_counts_of(capture_panel, snapshot.cameras);
  if (said.capture) {
    picture_tools_message(features::picture_tools::CaptureSaved{said.capture->camera});
    features::capture_panel::note_job_files(capture_panel, said.capture->camera, std::move(said.capture->path),
                                            said.capture->files, now);
  }
  // "Start the live view when a camera connects" holds for a camera
  // connected from a terminal too, once this window shows it.
  Task starting;
  for (const auto& camera : said.connected) {
    if (selection != camera) continue;
    for (const auto& c : snapshot.cameras)
      if (c.info.id == camera) starting.join(start_connected(c.info));
  }
  return starting;
}

}  // namespace rudivedava::gui
