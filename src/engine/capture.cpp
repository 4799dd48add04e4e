/*
 * Takes frames from a camera against a deadline and turns them into descriptions or stored files.
 * receive_frame is the wait that the settle, grab and capture paths share: it keeps automatic
 * control ticking, notices stop requests and brings a frame, a failure or neither. wait_frame
 * describes one frame; capture_and_save proposes a name, requests and awaits the frame, then
 * encodes it and hands the bytes to store_with_retries, which moves on to another name on a
 * collision. Error codes carry the outcome, so a stop after the first stored file gives a partial
 * result, while other failures are thrown with the saved names attached.
 */
#include "engine/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "capture_file/capture_file.hpp"
#include "inspect/inspect.hpp"
#include "jpeg_chain/chain.hpp"
#include "naming/naming.hpp"
#include "storage/admission.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::engine {

namespace {

// Between slices the loop looks at the stop flags and ticks the controller, so a longer slice
// makes both slower to react.
constexpr auto kSlice = std::chrono::milliseconds(100);
constexpr auto kMaxSettle = std::chrono::seconds(3);
constexpr int kNameAttempts = 64;

// An Error caught through its base class keeps its code, category and chain; any other exception
// keeps only its text, which leaves is_timeout nothing but the wording to judge by.
Error as_error(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return *err;
  return Error(e.what());
}

// The frame counts as settled unless we decide to wait and the wait ends first.
bool settle_decision(bool was_streaming, auto_::AutoController* controller, camera::Camera& camera, CaptureHost& host,
                     Clock::duration budget, types::Publish when) {
  if (was_streaming || controller == nullptr) return true;
  // settle_auto requests no frames itself, so with a software trigger set there is no wait at all;
  // the frame is still reported as unsettled.
  if (!camera.software_trigger().empty()) return false;
  return settle_auto(host, camera, controller, budget, when);
}

// Whether the automatic functions may have moved the settings since the last reading.
bool settings_may_move(const auto_::AutoController* controller, const CaptureSettings& settings) {
  // A controller still at work is enough. Otherwise the last reading decides: a missing or
  // non-text value counts as still, and any text but "off", in whatever case, counts as moving.
  if (controller && !controller->not_metered() && !controller->status().settled()) return true;
  for (const char* name : {"ExposureAuto", "GainAuto", "BalanceWhiteAuto"}) {
    auto it = settings.values.find(name);
    if (it == settings.values.end() || !it->is_string()) continue;
    if (sys::ascii_lower(it->get<std::string>()) != "off") return true;
  }
  return false;
}

// Decides whether a taken name may lead to another proposal. A single file gets one only when
// numbering was asked for, a folder always does, and a template does with numbering or a sequence
// of its own.
bool may_try_another(const naming::Plan& plan, bool on_exists_number) {
  switch (plan.kind()) {
    case naming::Plan::Kind::standard_output: return false;
    case naming::Plan::Kind::single_file: return on_exists_number;
    case naming::Plan::Kind::folder: return true;
    case naming::Plan::Kind::template_text:
      return on_exists_number || plan.has_seq();
  }
  return false;
}

naming::OnExists on_exists_of(bool number) { return number ? naming::OnExists::number : naming::OnExists::fail; }

// Needs at least one saved file, because the folder in the text is that of files.front(). At most
// three names are listed: five saved files give three names and "and 2 more".
Error saved_so_far(const Error& failure, const std::vector<std::string>& files, std::uint32_t count) {
  std::filesystem::path first(files.front());
  std::string names;
  for (std::size_t i = 0; i < files.size() && i < 3; ++i) {
    if (i) names += ", ";
    names += utf8::lossy(std::filesystem::path(files[i]).filename().native());
  }
  if (files.size() > 3) names += fmt::format(" and {} more", files.size() - 3);
  return Error(failure).context(replies::partial_capture_code,
                                fmt::format("saved {} of {} frames to {} ({}) before this failed", files.size(), count,
                                            utf8::lossy(first.parent_path().native()), names));
}

}  // namespace

Error frame_timeout() { return Error(frame_wait_code, "frame timeout"); }

// Within a link the frame wait code is tested before the category. A link with another category
// ends the walk, so a timeout further along the chain is not seen and the text is not consulted.
bool is_timeout(const Error& error) {
  for (const auto& link : error.chain()) {
    if (link.has(frame_wait_code)) return true;
    if (link.category) return *link.category == Category::timeout;
  }
  std::string text = sys::ascii_lower(error.text());
  return text.find("timeout") != std::string::npos || text.find("timed out") != std::string::npos;
}

bool is_timeout(const std::exception& error) { return is_timeout(as_error(error)); }

// Does not request a frame; a caller that needs a new one calls request_frame first. Failures of
// the wait come back in the result, and the caller decides whether to throw them.
ReceivedFrame receive_frame(CaptureHost& host, camera::Camera& camera, auto_::AutoController* controller,
                       Clock::time_point deadline) {
  for (;;) {
    if (host.interrupted() || host.capture_stop_requested()) return {nullptr, Error(capture_interrupted_code, "capture interrupted")};
    if (controller && controller->tick(camera, Clock::now())) host.publish_auto(*controller);
    auto now = Clock::now();
    if (now >= deadline) return {};
    // With 250 ms left and no frame, the slices are about 100, 100 and 50 ms. Rounding up below
    // turns a last 0.3 ms into a 1 ms wait; truncating it would ask for zero and could spin until
    // the deadline.
    auto slice = std::min<Clock::duration>(deadline - now, kSlice);
    std::optional<Error> failure;
    try {
      if (!camera.streaming()) throw Error("camera is not streaming");
      auto got = camera.backend().next_frame(std::chrono::ceil<std::chrono::milliseconds>(slice));
      if (got) {
        if (Clock::now() >= deadline) return {};  // too late to count
        // Must come before the return, which moves the frame out of `got`.
        if (controller) controller->observe(*got, Clock::now());
        return {types::share(std::move(*got)), std::nullopt};
      }
      // A wait without a frame goes on; a lost or ended stream is a failure.
      if (got.error().kind != types::FrameMissKind::timed_out) failure = std::move(got).error().error;
    } catch (const std::exception& e) {
      Error err = as_error(e);
      // A thrown timeout counts like an empty slice, so the loop goes on to its own deadline;
      // anything else ends the wait.
      if (!is_timeout(err)) failure = std::move(err);
    }
    if (failure) return {nullptr, std::move(failure)};
    if (host.interrupted() || host.capture_stop_requested()) return {nullptr, Error(capture_interrupted_code, "capture interrupted")};
  }
}

bool settle_auto(CaptureHost& host, camera::Camera& camera, auto_::AutoController* controller, Clock::duration budget,
                 types::Publish when) {
  if (controller) {
    controller->tick(camera, Clock::now());
    host.publish_auto(*controller);
  }
  // A budget of 4 s allows 2 s here, one of 10 s is capped at 3 s.
  auto until = Clock::now() + std::min<Clock::duration>(budget / 2, kMaxSettle);
  for (;;) {
    if (controller == nullptr || controller->not_metered() || controller->status().settled()) return true;
    ReceivedFrame r = receive_frame(host, camera, controller, until);
    // A stop request arrives as a failure too and leaves by this throw; only a plain timeout
    // becomes the answer false.
    if (r.failure) throw *r.failure;
    if (r.timed_out()) return false;
    host.publish_frame(r.frame, when);
  }
}

json::Value wait_frame(bool was_streaming, auto_::AutoController* controller, camera::Camera& camera,
                       CaptureHost& host, Clock::time_point deadline) {
  auto now = Clock::now();
  // Never negative: a deadline already past gives the settle wait a zero budget.
  Clock::duration left = deadline > now ? deadline - now : Clock::duration::zero();
  bool settled = settle_decision(was_streaming, controller, camera, host, left, types::Publish::now);
  // Settling spends from the same deadline, so the time is looked at again before a frame is
  // requested that could no longer be awaited.
  if (Clock::now() >= deadline) throw frame_timeout();
  camera.request_frame();
  ReceivedFrame r = receive_frame(host, camera, controller, deadline);
  if (r.failure) throw *r.failure;
  if (r.timed_out()) throw frame_timeout();
  json::Value out = json::Value::object();
  out["frame"] = frame_json(*r.frame);
  if (!settled) out["auto_settled"] = false;
  host.publish_frame(r.frame, types::Publish::now);
  return out;
}

std::vector<std::uint8_t> capture_file_bytes(CaptureHost& host, const types::Frame& frame, std::string_view format,
                                             const json::Value& metadata) {
  // Read once per file and given to both the encoder and the conversion, so the two work under the
  // same limits even if host pressure changes meanwhile.
  const frame::Work work = host.conversion_work();
  return frame::encode_with_meta(frame, format, metadata, jpeg::capture_encoder(host.accelerators(), work), work);
}

replies::CaptureReply capture_and_save(camera::Camera& camera, CaptureHost& host, const CaptureRequest& request) {
  // This wait comes on top of the frame's own: with a timeout of 1000 ms it may take 500 ms, and
  // the first frame still gets its full 1000 ms. It stands outside the try block, so a stop during
  // it is thrown.
  if (!settle_decision(request.was_streaming, request.controller, camera, host, request.timeout,
                       types::Publish::when_due)) {
    host.push_log(LogLevel::warn, "Auto exposure had not settled; capturing anyway");
  }
  const bool to_stdout = request.output == "-";
  const std::string label = naming::camera_label(camera.info());
  const naming::Plan plan(request.destination.path, request.count, request.format);
  CaptureSettings settings = capture_settings(camera);

  replies::CaptureReply result;
  result.count = request.count;
  result.context = request.context;
  result.destination = request.destination.destination;
  std::vector<std::string>& files = result.files;
  try {
    for (std::uint32_t i = 0; i < request.count; ++i) {
      // Built once per frame and reused by the retries, so another name for the same frame starts
      // from the same time and index.
      naming::Values values{label, naming::NamingTime::now(), request.context, i};
      std::filesystem::path name;
      if (!to_stdout) {
        name = host.namer().candidate(plan, values, on_exists_of(request.on_exists_number));
        request.destination.contain(name);
      }
      camera.request_frame();
      ReceivedFrame r = receive_frame(host, camera, request.controller, Clock::now() + request.timeout);
      if (r.failure) throw *r.failure;
      if (r.timed_out()) throw frame_timeout();
      const types::Frame& frame = *r.frame;
      if (i == 0 && request.controller) result.auto_ = request.controller->status();
      std::uint64_t wall_ms = wall_clock_ms();
      // The reading made before the loop serves the first frame. Later frames read the camera
      // again only when the previous reading or the controller says that values may have moved.
      if (i >= 1 && settings_may_move(request.controller, settings)) settings = capture_settings(camera);

      replies::CapturedFrame description{frame.frame_id, frame.width, frame.height, frame.pixel_format,
                                         frame.timestamp_ns, inspect::pixel_format_label(frame.pixel_format),
                                         frame.data.size(), wall_ms};
      if (!settings.values.empty()) description.settings = settings.values;
      if (to_stdout) {
        result.frames.push_back(std::move(description));
        host.publish_frame(r.frame, types::Publish::now);
        continue;
      }
      auto bytes =
          capture_file_bytes(host, frame, request.format, capture_metadata(frame, wall_ms, settings, request.context));
      StoreTarget target{&request.destination, &plan, &values, request.on_exists_number, &request.storage,
                         &result.removed};
      std::string saved = store_with_retries(
          host, target, name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()},
          SavedFacts{&frame, request.format, wall_ms, std::nullopt, &request.context});
      description.file = saved;
      description.file_bytes = bytes.size();
      // Added only once the file is stored, so the partial result and the error text count stored
      // files alone.
      files.push_back(saved);
      result.frames.push_back(std::move(description));
      host.publish_frame(r.frame, types::Publish::now);
    }
  } catch (const std::exception& e) {
    // Frames for standard output never enter `files`, so there even a stop after several frames is
    // thrown instead of giving a partial result.
    if (files.empty()) throw;
    Error failure = as_error(e);
    // Stopping midway is what was asked for, not a failure: the frames
    // taken so far are the result, marked as interrupted.
    if (!failure.has(capture_interrupted_code)) throw saved_so_far(failure, files, request.count);
    result.interrupted = true;
  }
  // Retention may delete older outputs anywhere under the storage policy;
  // `removed` tells the caller which.
  return result;
}

std::string removal_text(const storage::Removal& removal, std::string_view admitted) {
  return fmt::format("Storage retention removed {} ({}) to make room for {}", removal.path,
                     storage::human_bytes(removal.bytes), admitted);
}

void tell_removals(CaptureHost& host, const std::vector<storage::Removal>& deleted, const std::filesystem::path& admitted,
                   std::vector<std::string>* removed) {
  for (const auto& r : deleted) {
    host.push_log(LogLevel::warn, removal_text(r, utf8::lossy(admitted.native())));
    if (removed != nullptr) removed->push_back(r.path);
  }
}

std::string store_with_retries(CaptureHost& host, const StoreTarget& target, std::filesystem::path first,
                               std::string_view bytes, const SavedFacts& facts) {
  // The caller's first name is attempt 1, which leaves 63; the error below comes when the 64th
  // name is found taken as well.
  int attempts_left = kNameAttempts - 1;
  std::filesystem::path path = first;
  for (;;) {
    try {
      // Repeated for every proposal, since a retry brings a path that the destination has not yet
      // been asked about.
      target.destination->contain(path);
      storage::Saved stored = storage::save_bytes(host.ledgers(), bytes, path, *target.storage);
      tell_removals(host, stored.removed, path, target.removed);
      note_saved_file(host, target.destination->destination, path, stored, facts);
      return utf8::lossy(path.native());
    } catch (const std::exception& e) {
      Error err = as_error(e);
      // Only a taken name, under a plan that can yield another, leads to a retry. Any other
      // failure ends here and is reported under the first name, even when a later one was being
      // written.
      if (!naming::is_exists(err) || !may_try_another(*target.plan, target.on_exists_number)) {
        throw std::move(err).context("save " + first.string());
      }
      if (attempts_left == 0) {
        throw Error(fmt::format("no free file name for {} after {} attempts; choose another output",
                                target.plan->describe(), kNameAttempts));
      }
      --attempts_left;
      try {
        path = host.namer().candidate(*target.plan, *target.values, on_exists_of(target.on_exists_number));
      } catch (const std::exception& ne) {
        throw as_error(ne).context("save " + first.string());
      }
    }
  }
}

}  // namespace rudivedava::engine
