// Frame inspection in the session: one frame of a camera taken from its
// ring (grabbed first when the camera is not streaming), measured, and laid
// out as the `frame` operation's reply.

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "analytics/bytes.hpp"
#include "engine/capture.hpp"
#include "error/error.hpp"
#include "frame/kernels.hpp"
#include "inspect/inspect.hpp"
#include "media/url.hpp"
#include "scheduling/time.hpp"
#include "session/coordinator.hpp"
#include "session/datasets.hpp"
#include "session/handle.hpp"
#include "session/process.hpp"
#include "session/workers.hpp"
#include "session_protocol/client.hpp"
#include "session_protocol/replies.hpp"
#include "session_protocol/settings.hpp"
#include "sys/text.hpp"

namespace rudivedava::session {


namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// JSON has no NaN or infinity, so a measurement that is not finite is sent as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// A system clock set before 1970 gives a negative count, which the cast would turn into a huge
// number; it is reported as 0 instead.
std::uint64_t wall_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Raised when no time is left for a grab, when the grab itself runs out of time, and when no frame
// turns up in the ring. The text quotes the whole timeout asked for, not what was left at that
// point.
Error timed_out(const std::string& camera, std::uint64_t timeout_ms) {
  return Error(Category::timeout,
               fmt::format("no new frame from {} within {} (timed out); a triggered camera needs TriggerSoftware",
                           media::redact_url(camera), scheduling::format_duration(timeout_ms)));
}

// Lays out the measurements under a fixed set of keys: a part that was not measured is written as
// null, not left out, so a reader need not test for the key. inspect_camera adds `camera` and
// `frame` to the same object.
json::Value inspection_value(const inspect::Inspection& r) {
  json::Value out = json::Value::object();
  out["auto_meter"] = r.auto_meter ? json::Value{{"mean", number_or_null(r.auto_meter->mean)},
                                                 {"p99", number_or_null(r.auto_meter->p99)}}
                                   : json::Value();
  if (r.exposure) {
    const auto& e = *r.exposure;
    json::Value x{{"mean", number_or_null(e.mean)},         {"p01", number_or_null(e.p01)},
                  {"p50", number_or_null(e.p50)},           {"p99", number_or_null(e.p99)},
                  {"shadows", number_or_null(e.shadows)},   {"highlights", number_or_null(e.highlights)}};
    write_histogram16(x, e.histogram16);
    std::optional<ChannelMeans> means;
    if (e.channels) means = ChannelMeans{e.channels->red, e.channels->green, e.channels->blue};
    write_channels(x, means);
    out["exposure"] = std::move(x);
  } else {
    out["exposure"] = nullptr;
  }
  out["focus"] = r.focus ? json::Value{{"brenner", number_or_null(r.focus->brenner)},
                                       {"laplacian", number_or_null(r.focus->laplacian)},
                                       {"tenengrad", number_or_null(r.focus->tenengrad)},
                                       {"variance", number_or_null(r.focus->variance)}}
                         : json::Value();
  if (r.image) {
    const auto& i = *r.image;
    // `bytes` is the size of the encoded image before base64; the text itself is a third longer,
    // so 300000 bytes arrive as 400000 characters.
    out["image"] = json::Value{
        {"base64", sys::base64(std::string_view(reinterpret_cast<const char*>(i.bytes.data()), i.bytes.size()))},
        {"bytes", static_cast<std::uint64_t>(i.bytes.size())},
        {"height", i.height},
        {"mime", i.mime},
        {"width", i.width}};
  } else {
    out["image"] = nullptr;
  }
  json::Value notes = json::Value::array();
  for (const auto& n : r.notes) notes.push_back(n);
  out["notes"] = std::move(notes);
  json::Value region{{"x", r.region.x}, {"y", r.region.y}, {"width", r.region.width}, {"height", r.region.height}};
  write_normalized(region, {r.normalized.x, r.normalized.y, r.normalized.width, r.normalized.height});
  out["region"] = std::move(region);
  return out;
}

}  // namespace

// Polls the feed until the newest frame is at least `min_advance` arrivals past `start`. Running
// out of time gives nullopt, which the caller words as a timeout; a camera without a feed, a
// stopped stream, a session shutting down or a frame too large for the ring throws.
std::optional<InspectionFrame> SessionHandle::inspection_frame(std::string_view name, std::uint32_t start,
                                                               std::uint32_t min_advance,
                                                               std::chrono::steady_clock::time_point deadline) const {
  const std::string key = camera_key(name);
  auto feed = feed_for(key);
  if (!feed) throw Error(fmt::format("camera '{}' not connected in this session", media::redact_url(key)));
  auto& c = *coordinator;
  while (true) {
    if (Clock::now() >= deadline) return std::nullopt;
    {
      // Held for this block alone, so the feed is free again before the worker locks below are
      // taken and while the loop sleeps.
      std::lock_guard lock(feed->mutex);
      auto frame = feed->take_newest(shared_memory::Reader::occasional);
      if (frame) {
        // Unsigned subtraction keeps the distance right when the counter wraps: start 4294967295
        // and arrival 1 give 2.
        const std::uint32_t advance = feed->latest_arrival() - start;
        // A distance in the upper half means the arrival lies behind `start`: start 10 and arrival
        // 8 give 4294967294, which is refused. A `min_advance` of 0 accepts the frame already in
        // the ring. The clock is read again because taking the lock and the frame may have used up
        // the time.
        if (advance < 2'147'483'647u && advance >= min_advance && Clock::now() < deadline) {
          if (feed->ring().last_preview_of())
            throw Error(fmt::format(
                "the frame is larger than the {} shared frame buffer; raise RUDIVEDAVA_FRAME_BYTES to inspect "
                "full-resolution pixels",
                analytics::human_bytes(feed->ring().capacity())));
          return InspectionFrame{std::move(frame), feed->latest_published_ms(), feed->latest_arrival()};
        }
      }
    }
    if (Clock::now() >= deadline) return std::nullopt;
    // Tested after the ring, so a frame that is ready is still delivered during shut-down; without
    // the test the loop would hold on until its deadline.
    if (c.stopping.load()) throw shutting_down();
    std::shared_ptr<Process> process;
    {
      std::shared_lock lock(c.workers_lock);
      // The shared pointer is copied so the process outlives its removal from the map once the
      // lock is released.
      if (auto it = c.workers.find(key); it != c.workers.end()) process = it->second;
    }
    if (process) {
      // Another operation may hold the worker for longer than this call may wait, so a busy worker
      // is skipped for this round instead of blocking past the deadline.
      std::unique_lock lock(process->mutex, std::try_to_lock);
      if (lock.owns_lock()) {
        Upkeep upkeep{*process};
        // Fails at once with the worker's own error instead of waiting out the timeout. After a
        // grab the camera is not streaming either; that case relies on the ring being tried first,
        // where the grabbed frame is found before this test is reached.
        if (!process->status().streaming) {
          const auto& last = process->status().last_error;
          throw Error(fmt::format("{} stopped streaming{}", media::redact_url(key), last ? ": " + *last : ""));
        }
      }
    }
    feed->ring().request_fresh();
    const auto left = deadline - Clock::now();
    // The sleep is cut to the time left, so with 2 ms to go it asks for 2 ms and not 5.
    if (left > Clock::duration::zero()) std::this_thread::sleep_for(std::min<Clock::duration>(left, 5ms));
  }
}

// Grabs a frame first if the camera is idle, then takes one from the ring and measures it. One
// deadline covers both the grab and the wait, so time spent grabbing is taken from the wait.
json::Value inspect_camera(const SessionHandle& handle, const std::optional<std::string>& camera,
                           const SessionCommand& command) {
  const auto& op = command.as<Frame>();
  const auto deadline = Clock::now() + std::chrono::milliseconds(op.timeout_ms);
  auto [id, process] = handle.worker_for(camera);
  types::CameraInfo info;
  bool streaming = false;
  std::shared_ptr<Feed> feed;
  {
    // Everything needed later is copied out here, so the worker's mutex is not held during the
    // family lookup and the measuring.
    std::lock_guard lock(process->mutex);
    const auto& status = process->status();
    if (!status.connected) throw Error("worker has no camera");
    info = *status.connected;
    streaming = status.streaming;
    feed = process->feed();
  }
  if (handle.coordinator->families.describe(info.id, std::span(&info, 1)).frame_class == camera::FrameClass::scanner)
    throw Error("a document scanner cannot be inspected without scanning a page");
  // Must be read before the grab: read afterwards, the grabbed frame would count as an advance of
  // 0 and the wait for one new frame would time out.
  const std::uint32_t start = feed->ring().write_count();
  std::vector<std::string> notes;
  std::string source = "live";
  std::uint32_t wanted = op.fresh;
  if (!streaming) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The cast drops fractions, so 0.4 ms left counts as 0 and times out here.
    if (left.count() <= 0) throw timed_out(info.id, op.timeout_ms);
    std::optional<json::Value> grabbed;
    std::optional<Error> failure;
    std::optional<CameraSnapshot> record;
    with_worker(*handle.coordinator, *process, [&] {
      try {
        // The worker is given between 1 ms and 60 s: with 90000 ms left it is asked for 60000.
        SessionCommand grab(Grab{static_cast<std::uint64_t>(std::clamp<std::int64_t>(left.count(), 1, 60000))});
        auto reply = process->exchange(grab, std::chrono::milliseconds(grab.reply_deadline()));
        grabbed = std::holds_alternative<json::Value>(reply) ? std::get<json::Value>(reply) : json::Value();
      } catch (const Error& e) {
        // Kept instead of thrown on, so the camera's record is still taken and published after a
        // failed grab; the error is raised once that is done.
        failure = e;
      }
      record = process->camera_snapshot();
    });
    handle.publish(std::move(record));
    if (failure) {
      if (failure->has(engine::frame_wait_code)) throw timed_out(info.id, op.timeout_ms);
      throw *failure;
    }
    // The note needs an explicit false; a reply without the key, or one that was no JSON value and
    // became null, adds nothing.
    if (grabbed->is_object() && grabbed->contains("auto_settled") && (*grabbed)["auto_settled"] == json::Value(false))
      notes.push_back("auto exposure had not settled when this frame was taken");
    source = "grab";
    wanted = 1;
  }
  auto taken = handle.inspection_frame(info.id, start, wanted, deadline);
  if (!taken) throw timed_out(info.id, op.timeout_ms);
  std::optional<inspect::Region> region;
  if (op.region) region = inspect::Region{(*op.region)[0], (*op.region)[1], (*op.region)[2], (*op.region)[3]};
  const std::string_view format = op.format == FrameFormat::jpeg ? "jpeg" : op.format == FrameFormat::png ? "png" : "auto";
  const auto& frame = *taken->frame;
  inspect::Inspection result =
      inspect::inspect(frame, info.profile.kind, region, op.max_dimension, format, frame::work_of(handle.coordinator->settings));
  result.notes.insert(result.notes.end(), notes.begin(), notes.end());
  json::Value out = inspection_value(result);
  out["camera"] = media::redact_url(info.id);
  const std::uint64_t now = wall_ms();
  // The age is 0 when the wall clock was set back after the frame was published, where the
  // unsigned subtraction would wrap.
  out["frame"] = json::Value{{"age_ms", now > taken->published_ms ? now - taken->published_ms : 0},
                             {"height", frame.height},
                             {"id", frame.frame_id},
                             {"pixel_format", inspect::pixel_format_label(frame.pixel_format)},
                             {"seq", taken->arrival},
                             {"source", source},
                             {"timestamp_ns", frame.timestamp_ns},
                             {"waited_frames", static_cast<std::uint32_t>(taken->arrival - start)},
                             {"width", frame.width}};
  return out;
}

}  // namespace rudivedava::session
