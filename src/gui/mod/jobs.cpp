// The capture panel's scheduled jobs: the list the session last reported
// for the camera, its refresh, and Stop, which is harmless on a job that
// has already ended.
#include <chrono>

#include "gui/mod/workbench.hpp"

namespace rudivedava::gui {

std::pair<std::optional<std::string>, std::vector<scheduling::CaptureJob>> Workbench::shown_jobs() const {
  if (const auto* c = selected_camera()) {
    // A refresh's answer stands until the snapshot reports a different list.
    if (job_report && job_report->camera == c->info.id && job_report->seen == c->jobs)
      return {c->info.id, job_report->jobs};
    return {c->info.id, c->jobs};
  }
  if (job_report) return {job_report->camera, job_report->jobs};
  return {std::nullopt, {}};
}

capture::JobsModel Workbench::jobs_model() const {
  capture::JobsModel m;
  const auto [camera, jobs] = shown_jobs();
  try {
    m.jobs = session::jobs_to_value(jobs);
  } catch (const std::exception&) {
    m.jobs.reset();
  }
  m.camera_selected = selected_camera() != nullptr;
  m.schedule_on = capture_on_schedule;
  m.refreshing = camera && job_pending(Job::refresh_jobs, camera);
  m.wall_now = std::chrono::system_clock::now();
  return m;
}

Task Workbench::jobs_message(const Message& m, bool& handled) {
  handled = true;
  if (m.is<msg::RefreshJobs>()) {
    if (selected_camera() && !job_pending(Job::refresh_jobs, selection)) send(Job::refresh_jobs, selection, session::Jobs{});
    return {};
  }
  if (const auto* c = m.get<msg::CancelJob>()) {
    // The job belongs to the camera whose list is shown, selected or not.
    if (const auto camera = shown_jobs().first) send(Job::stop_job, camera, session::CancelJob{c->job});
    return {};
  }
  handled = false;
  return {};
}

bool Workbench::jobs_done(const Pending& done, const json::Value* reply, const std::optional<std::string>& failure) {
  if (!done.camera) return false;
  if (done.job == Job::stop_job) {
    // A job that ended meanwhile (or whose worker died) cannot be stopped
    // and needs no saying so: the fresh list shows how it ended.
    if (failure && !job_pending(Job::refresh_jobs, done.camera)) send(Job::refresh_jobs, done.camera, session::Jobs{});
    return failure.has_value();
  }
  if (failure || !reply) return false;
  JobReport r;
  r.camera = *done.camera;
  try {
    if (auto list = reply->find("jobs"); list != reply->end() && list->is_array())
      for (const auto& j : *list) r.jobs.push_back(scheduling::CaptureJob::from_value(j));
  } catch (const std::exception&) {
    return false;  // an answer that does not read leaves the last list
  }
  for (const auto& c : snapshot.cameras)
    if (c.info.id == r.camera) r.seen = c.jobs;
  job_report = std::move(r);
  return false;
}

}  // namespace rudivedava::gui
