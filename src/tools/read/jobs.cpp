/*
 * Turns capture jobs and running recordings or streams into JSON. list_jobs picks one camera or
 * all of them from the context's snapshot, orders their jobs, and passes each through job_value
 * and each camera through forwarding_value. It works from the gathered context alone and asks the
 * session nothing.
 */
#include <algorithm>
#include <limits>

#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "tools/read/read.hpp"

namespace rudivedava::tools::read {

namespace {

json::Value text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

// Values above the signed maximum are clamped to it, since a plain cast would make them negative
// instants.
std::int64_t as_instant(std::uint64_t ms) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(ms, std::numeric_limits<std::int64_t>::max()));
}

// first + interval × slots, or none past the 64-bit range.
std::optional<std::uint64_t> last_capture(const scheduling::CaptureJob& job) {
  // The first capture falls on first_at itself, so count captures span count - 1 intervals, and
  // each skip or retry adds one more. With count 5, one skip and an interval of 1,000 ms there are
  // 5 slots, so a job starting at 10,000 ends at 15,000. A count of 0 is caught before the
  // subtraction can wrap.
  const std::uint64_t slots =
      std::uint64_t{job.count > 0 ? job.count - 1u : 0u} + std::uint64_t{job.skipped} + std::uint64_t{job.retries};
  // Dividing the maximum tests for overflow before multiplying; the zero test keeps the division
  // valid.
  if (slots != 0 && job.interval_ms > std::numeric_limits<std::uint64_t>::max() / slots) return std::nullopt;
  const std::uint64_t span = job.interval_ms * slots;
  if (job.first_at_ms > std::numeric_limits<std::uint64_t>::max() - span) return std::nullopt;
  return job.first_at_ms + span;
}

}  // namespace

json::Value job_value(const context::Zone& zone, std::string_view camera, const scheduling::CaptureJob& job) {
  json::Value o = json::Value::object();
  o["camera"] = std::string(camera);
  o["id"] = job.id;
  o["state"] = std::string(scheduling::status_word(job.status));
  o["captured"] = job.captured;
  o["skipped"] = job.skipped;
  o["retries"] = job.retries;
  o["count"] = job.count;
  o["every"] = scheduling::format_duration(job.interval_ms);
  o["first_at"] = zone.rfc3339(as_instant(job.first_at_ms));
  const auto last = last_capture(job);
  // Null here means the end time does not fit in 64 bits.
  o["last_at"] = last ? json::Value(zone.rfc3339(as_instant(*last))) : json::Value(nullptr);
  o["file_name"] = job.output;
  o["destination"] = text_or_null(job.destination);
  o["last_file"] = text_or_null(job.last_file);
  o["error"] = job.error ? json::Value(shorten(*job.error, 300)) : json::Value(nullptr);
  // The key is left out, not null, once a job is no longer active.
  if (job.active()) o["next_at"] = zone.rfc3339(as_instant(job.next_at_ms));
  return o;
}

std::optional<json::Value> forwarding_value(const context::Context& ctx, const session::CameraSnapshot& camera) {
  if (!camera.forwarding) return std::nullopt;
  const auto scheme = media::url_scheme(*camera.forwarding);
  json::Value o = json::Value::object();
  // A target without a scheme, or with the file scheme, counts as a recording; other schemes count
  // as streams.
  o["kind"] = !scheme || *scheme == "file" ? "recording" : "stream";
  o["to"] = *camera.forwarding;
  if (camera.forwarding_id) o["forwarding_id"] = *camera.forwarding_id;
  if (camera.forwarding_since_ms) {
    o["since"] = ctx.zone.rfc3339(as_instant(*camera.forwarding_since_ms));
    o["since_ms"] = *camera.forwarding_since_ms;
  }
  if (camera.forwarding_until_ms) {
    const std::uint64_t until = *camera.forwarding_until_ms;
    // A negative clock is raised to 0 before the cast, which would otherwise wrap to a huge time
    // and make ends_in read as zero.
    const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::int64_t>(ctx.now_ms, 0));
    o["until"] = ctx.zone.rfc3339(as_instant(until));
    o["until_ms"] = until;
    // An end already passed gives a zero duration instead of wrapping.
    o["ends_in"] = scheduling::format_duration(until > now ? until - now : 0);
  } else {
    o["until"] = "when stopped";
  }
  return o;
}

Outcome<ReadOutput> list_jobs(const context::Context& ctx, const std::optional<std::string>& camera, bool output_form) {
  std::vector<const session::CameraSnapshot*> chosen;
  if (camera) {
    auto found = connected_camera(ctx, *camera, output_form);
    if (!found) return unexpected(std::vector<Issue>{std::move(found.error())});
    chosen.push_back(*found);
  } else {
    for (const auto& c : ctx.snapshot.cameras) chosen.push_back(&c);
  }
  json::Value schedules = json::Value::array();
  json::Value recordings = json::Value::array();
  for (const auto* c : chosen) {
    std::vector<const scheduling::CaptureJob*> jobs;
    for (const auto& j : c->jobs) jobs.push_back(&j);
    // Active jobs come first, and higher ids lead within each group: active 1, finished 2 and
    // active 3 come out as 3, 1, 2. Sorting pointers leaves the snapshot's own order alone.
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto* a, const auto* b) {
      if (a->active() != b->active()) return a->active();
      return a->id > b->id;
    });
    for (const auto* j : jobs) schedules.push_back(job_value(ctx.zone, c->info.id, *j));
    // forwarding_value does not name the camera, so it is added here. A camera with no forwarding
    // adds no entry.
    if (auto f = forwarding_value(ctx, *c)) {
      (*f)["camera"] = c->info.id;
      recordings.push_back(std::move(*f));
    }
  }
  return ReadOutput{json::Value{{"recordings", std::move(recordings)}, {"schedules", std::move(schedules)}}, {}};
}

}  // namespace rudivedava::tools::read
