/*
 * Carries out the capture panel's messages: it sends captures, schedules and recordings to
 * cameras, turns the answers into notices and remembered results, and starts the background work
 * for thumbnails and file numbers. update hands a message to a helper, which changes State at once
 * and returns an Update with events for the window and perhaps a task, whose result comes back as
 * another message. The lists in State of cameras under way grow when a send is accepted and shrink
 * when its answer arrives, and the predicates over them tell what is outstanding. Batches collect
 * many answers into one notice. Preferences are only read; changes to them leave as closures in an
 * event.
 */
#include "gui/features/capture_panel/capture_panel.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "camera_profile/profile.hpp"
#include "gui/actions/actions.hpp"
#include "gui/camera_view/scalar.hpp"
#include "gui/format/format.hpp"
#include "gui/notice/results.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/values/values.hpp"
#include "match/match.hpp"
#include "media/url.hpp"
#include "naming/naming.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/replies.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::capture_panel {

namespace {

Notice error(std::string text, const Context& context) {
  return Notice{std::move(text), std::nullopt, context.now, notice::Level::error};
}

// What a finished job of this panel says, shown from now.
std::optional<Notice> told(std::optional<Notice> n, const Context& context) {
  // The described result gets its time here; an empty one passes through, so a job with nothing to
  // say stays silent.
  if (n) n->shown_at = context.now;
  return n;
}
constexpr jobs::Job kCaptureJob{jobs::JobKind::capture};
constexpr jobs::Job kScheduleJob{jobs::JobKind::schedule};

// The batch's summary, once nothing of it is outstanding: its failures, or
// `otherwise` when none failed; the batch ends then.
std::optional<Notice> settle(std::optional<notice::Batch>& batch, std::string_view title, std::optional<Notice> otherwise,
                             const Context& context) {
  // No batch at all is also silence, as when capture_all found no camera to send to.
  if (!batch || batch->outstanding > 0) return std::nullopt;
  auto summary = bulk_result_notice(*batch, notice::BatchWords{title});
  // Ended even when nothing failed, so that the next press opens a new batch. The summary has to
  // be built first, since it reads the batch.
  batch.reset();
  if (!summary) return otherwise;
  summary->shown_at = context.now;
  return summary;
}

// Removes one entry only: a camera listed twice stays under way until its second answer. A camera
// that is not listed changes nothing.
void forget(std::vector<std::string>& under_way, const std::string& camera) {
  if (auto it = std::find(under_way.begin(), under_way.end(), camera); it != under_way.end()) under_way.erase(it);
}

// Sends the camera's capture; a refusal to queue it is thrown.
BasicTask<Msg> send_capture(State& state, const std::string& camera, const session::Capture& command, bool in_batch,
                            const completion::Sender& sender) {
  auto task = completion::send(sender, command, session::Call{.camera = camera},
                               [camera, in_batch](completion::Answer<session::Capture> a) -> Msg {
                                 return Captured{camera, in_batch, std::move(a)};
                               });
  // Listed only after the send has returned. Had it been listed before a send that throws, no
  // answer would come to take it off and the camera would count as capturing for good.
  state.capturing.push_back(camera);
  return task;
}

// Sends one capture to the selected camera, outside any batch, so that its answer speaks for
// itself in captured.
Update capture_selected(State& state, const Context& context, const prefs::Prefs& prefs,
                        const completion::Sender& sender) {
  Update u;
  // The selection is tested first because capturing reads an empty camera as "any camera".
  if (!context.selection || capturing(state, context.selection) || context.held_back(false)) return u;
  try {
    u.task = send_capture(state, *context.selection, capture_command(context, prefs), false, sender);
    // Reached only when the send was accepted; a refusal adds its error notice and no Withdraw.
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    events::say(u.events, error(e.what(), context));
  }
  return u;
}

// Captures every camera that has no capture under way. All commands are built first, then sent one
// by one into a shared batch. Pressing again while a batch is outstanding adds to that batch, so
// one summary covers both presses.
Update capture_all(State& state, const Context& context, const prefs::Prefs& prefs, const completion::Sender& sender) {
  // A camera another window shows is captured as that window would: its
  // count, file names and Save-to.
  std::vector<std::pair<std::string, session::Capture>> each;
  for (const auto& c : context.snapshot.cameras) {
    if (capturing(state, c.info.id)) continue;
    const auto* others = context.shown_elsewhere;
    // Without a map the iterator is a mere placeholder of the right type; the test of others in
    // the next statement keeps it from being compared.
    const auto elsewhere = others ? others->find(c.info.id) : decltype(others->end()){};
    each.emplace_back(c.info.id, others && elsewhere != others->end() ? elsewhere->second
                                                                      : capture_command(context, prefs, c.info.id));
  }
  // Only a new batch starts with an empty list. A running one keeps what its earlier answers have
  // saved, which its summary still needs.
  if (!state.batch) state.batch_saved.clear();
  Update u;
  for (const auto& [camera, command] : each) {
    // Opened at the first camera rather than before the loop, so no empty batch is left behind
    // when there is nothing to send.
    notice::Batch& batch = state.batch ? *state.batch : state.batch.emplace();
    try {
      u.task.join(send_capture(state, camera, command, true, sender));
      batch.sent();
    } catch (const std::exception& e) {
      // One camera's refusal is noted in the batch and the loop goes on to the next camera.
      batch.refused(e.what());
    }
  }
  // Every submission refused: the summary at once.
  events::say(u.events, settle(state.batch, kCaptureFailed, std::nullopt, context));
  return u;
}

// Sends a schedule for the selected camera. While an earlier request for that camera is
// unanswered, another is ignored, so a double press makes one schedule; other cameras are not held
// up by it.
Update schedule(State& state, const Context& context, const prefs::Prefs& prefs, const completion::Sender& sender) {
  Update u;
  if (!context.selection || !context.camera_selected) return u;
  const std::string camera = *context.selection;
  if (std::find(state.scheduling.begin(), state.scheduling.end(), camera) != state.scheduling.end()) return u;
  if (context.held_back(true)) return u;
  try {
    // The command is built at the press, so its first capture is counted from this moment and not
    // from when the camera answers.
    u.task = completion::send(sender, schedule_command(context, prefs), session::Call{.camera = camera},
                              [camera](completion::Answer<session::Schedule> a) -> Msg {
                                return Scheduled{camera, std::move(a)};
                              });
    state.scheduling.push_back(camera);
    u.events.push_back(events::Withdraw{});
  } catch (const std::exception& e) {
    events::say(u.events, error(e.what(), context));
  }
  return u;
}

// Takes a capture's answer in a fixed order: the camera is freed, the result is noted in State,
// then the notice is either shown at once or left to the batch.
Update captured(State& state, const Captured& answer, const Context& context) {
  forget(state.capturing, answer.camera);
  Update u;
  std::optional<std::string> failure;
  std::optional<Notice> own;
  if (answer.reply) {
    const auto saved = answer.reply->files.size();
    note_saved(state, answer.camera, *answer.reply, context);
    own = told(notice::describe_result(kCaptureJob, *answer.reply), context);
    // A reply can succeed with no files; the camera flashes only when something was saved.
    if (saved > 0) u.events.push_back(Flash{answer.camera});
  } else {
    failure = answer.reply.error().text();
    if (answer.reply.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{answer.camera});
    note_failed(state, answer.camera, *failure, context.destination);
    own = told(notice::describe_result(kCaptureJob, answer.reply.error()), context);
  }
  // Queued after failures as well as successes.
  u.events.push_back(Stored{});
  // An answer marked as part of a batch that no longer exists speaks for itself, so its result is
  // not lost.
  if (!answer.in_batch || !state.batch) {
    events::say(u.events, std::move(own));
    return u;
  }
  // Replies without files are left out here, and batch_summary depends on it: it reads the first
  // file of each entry.
  if (answer.reply && !answer.reply->files.empty())
    state.batch_saved.push_back({answer.camera, answer.reply->files, answer.reply->destination});
  // A member of a batch speaks only as its last answer: the summary when
  // any failed, else what every camera saved where (a single camera's own
  // notice when it was the only one).
  if (state.batch->answered(failure)) {
    // This is only the notice for a batch without failures. With three cameras of which two saved
    // and one failed, the combined text is built, but settle returns the failure summary in its
    // place.
    if (state.batch_saved.size() > 1) own = batch_summary(state.batch_saved, context.now);
    events::say(u.events, settle(state.batch, kCaptureFailed, std::move(own), context));
    state.batch_saved.clear();
  }
  return u;
}

Update scheduled(State& state, const Scheduled& answer, const Context& context) {
  // Taken off the list before the reply is looked at, so that a failed schedule can be sent again.
  forget(state.scheduling, answer.camera);
  Update u;
  if (!answer.reply) {
    if (answer.reply.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{answer.camera});
    events::say(u.events, told(notice::describe_failure(kScheduleJob, answer.reply.error().text()), context));
    return u;
  }
  events::say(u.events, told(notice::describe_result(kScheduleJob, *answer.reply), context));
  return u;
}

// Record All: the recording to every camera that can record and does not
// yet, or a stop to every camera that records to a file.
Update record_all(State& state, bool on, const Context& context, const completion::Sender& sender) {
  std::vector<std::string> each;
  std::optional<session::Forward> recording;
  for (const auto& c : context.snapshot.cameras) {
    if (on && !c.forwarding && !context.capabilities(c.info).document_scanner) {
      // The command is asked for once, at the first camera that needs it, and reused for the rest.
      // If there is none, the whole action ends before anything was sent; if no camera qualifies,
      // it is not asked for at all.
      if (!recording && !(recording = context.record_command())) return {};
      each.push_back(c.info.id);
    }
    if (!on && c.forwarding && c.recording_path) each.push_back(c.info.id);
  }
  Update u;
  // Starts and stops have a batch each, so a stop pressed while starts are unanswered gets its own
  // summary under its own title.
  auto& slot = on ? state.start_batch : state.stop_batch;
  for (const auto& camera : each) {
    notice::Batch& batch = slot ? *slot : slot.emplace();
    try {
      const session::Call to{.camera = camera};
      if (on)
        u.task.join(completion::send(sender, *recording, to, [camera](completion::Answer<session::Forward> a) -> Msg {
          return RecordAllStarted{camera, std::move(a)};
        }));
      else
        u.task.join(completion::send(sender, session::StopForward{}, to,
                                     [camera](completion::Answer<session::StopForward> a) -> Msg {
                                       return RecordAllStopped{camera, std::move(a)};
                                     }));
      // Reached only if the send did not throw. The direction is kept with the camera so that
      // recorded can find the matching entry.
      state.recording_all.push_back({camera, on});
      batch.sent();
    } catch (const std::exception& e) {
      batch.refused(e.what());
    }
  }
  // Every submission refused: the summary at once.
  events::say(u.events, settle(slot, on ? kStartRecordingFailed : kStopRecordingFailed, std::nullopt, context));
  return u;
}

// Record All's answer for the camera ends the first of its starts or stops.
Update recorded(State& state, const std::string& camera, bool start, const std::optional<Error>& failure,
                const Context& context) {
  // Both camera and direction must match, as a start and a stop for one camera can be outstanding
  // together: the start's answer must not end the stop's entry.
  const auto it = std::find_if(state.recording_all.begin(), state.recording_all.end(),
                               [&](const Recording& r) { return r.camera == camera && r.start == start; });
  if (it != state.recording_all.end()) state.recording_all.erase(it);
  Update u;
  std::optional<std::string> text;
  if (failure) {
    text = failure->text();
    if (failure->has(camera::reopen_code)) u.events.push_back(events::Reopen{camera});
  } else if (!start) {
    // A finished recording takes its file's number.
    state.numbers.saved();
  }
  auto& slot = start ? state.start_batch : state.stop_batch;
  // With no batch to collect it, a failure is told on its own and a success stays silent.
  if (!slot) {
    if (text) events::say(u.events, error(*text, context));
    return u;
  }
  // A batch in which everything succeeded also ends silently, since no other notice is given to
  // settle.
  if (slot->answered(text))
    events::say(u.events, settle(slot, start ? kStartRecordingFailed : kStopRecordingFailed, std::nullopt, context));
  return u;
}

// Reduces the start and stop replies, which differ in type, to the one thing recorded needs, so
// that recorded need not be a template.
template <class Reply>
std::optional<Error> failure_of(const Result<Reply>& reply) {
  if (reply) return std::nullopt;
  return reply.error();
}

}  // namespace

// An empty camera asks about all cameras: true if any start or stop of Record All is unanswered.
bool recording_all_for(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.recording_all.begin(), state.recording_all.end(),
                     [&](const Recording& r) { return !camera || r.camera == *camera; });
}

// An empty camera asks whether any capture at all is under way, so callers that mean one camera
// must check that they have one.
bool capturing(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.capturing.begin(), state.capturing.end(),
                     [&](const std::string& c) { return !camera || c == *camera; });
}

// True while a capture, a Record All start or stop, or a schedule request awaits its answer. An
// empty camera again means any.
bool sent_for(const State& state, const std::optional<std::string>& camera) {
  return capturing(state, camera) || recording_all_for(state, camera) ||
         std::any_of(state.scheduling.begin(), state.scheduling.end(),
                     [&](const std::string& c) { return !camera || c == *camera; });
}

bool busy(const State& state) { return sent_for(state, std::nullopt); }

// Each id is wrapped in an optional, so no entry is empty; a camera listed twice appears twice.
std::vector<std::optional<std::string>> pending_captures(const State& state) {
  return {state.capturing.begin(), state.capturing.end()};
}

// Whether the camera, or the selected one when none is given, is a document scanner. Without a
// selection or a capabilities function, or for a camera absent from the snapshot, the answer is
// false, and capture_command then takes the ordinary time-out.
bool scans(const Context& context, const std::optional<std::string>& camera) {
  const auto& id = camera ? camera : context.selection;
  if (!id || !context.capabilities) return false;
  for (const auto& c : context.snapshot.cameras)
    if (c.info.id == *id && context.capabilities(c.info).document_scanner) return true;
  return false;
}

// The camera given here only decides which time-out applies. The command does not name it; the
// sender addresses it in the Call.
session::Capture capture_command(const Context& context, const prefs::Prefs& prefs,
                                 const std::optional<std::string>& camera) {
  session::Capture c;
  c.output = prefs.output;
  // A stored count of 0 still asks for one capture.
  c.count = std::max<std::uint32_t>(prefs.count, 1);
  c.timeout_ms = scans(context, camera) ? prefs.scan_timeout_ms : prefs.timeout_ms;
  c.format = prefs.format.empty() ? "png" : prefs.format;
  c.context = context.tags;
  c.storage = context.limits;
  c.destination = context.destination;
  return c;
}

// Each entry must hold at least one file. Camera A with /d/a.png and camera B with three files in
// /d give "Saved 4 files from 2 cameras", with the lines "A: a.png in /d" and "B: 3 files in /d".
Notice batch_summary(const std::vector<State::BatchSaved>& saved, Instant now) {
  std::size_t files = 0;
  std::vector<std::string> lines;
  for (const auto& s : saved) {
    files += s.files.size();
    // A destination's files may be named relative to it: its name says where.
    const std::filesystem::path first(s.files.front());
    // The first file's folder stands for the whole series. A bare name has no folder: x/a.png at
    // destination D reads " in D (x)", a.png there reads " in D", and a.png without a destination
    // gets no place at all.
    const std::optional<std::string> folder =
        first.has_parent_path() ? std::optional(first.parent_path().string()) : std::nullopt;
    std::string where;
    if (s.destination) where = folder ? fmt::format(" in {} ({})", *s.destination, *folder) : fmt::format(" in {}", *s.destination);
    else if (folder) where = fmt::format(" in {}", *folder);
    lines.push_back(s.files.size() == 1
                        ? fmt::format("{}: {}{}", s.camera, first.filename().string(), where)
                        : fmt::format("{}: {} files{}", s.camera, format::thousands(s.files.size()), where));
  }
  std::string detail;
  for (const auto& l : lines) detail += (detail.empty() ? "" : "\n") + l;
  return Notice{fmt::format("Saved {} files from {} cameras", format::thousands(files), format::thousands(saved.size())),
                std::move(detail), now, notice::Level::info};
}

// Starts from capture_command, so that scheduled captures follow the same rules for count, format
// and time-out as one taken by hand.
session::Schedule schedule_command(const Context& context, const prefs::Prefs& prefs) {
  const session::Capture c = capture_command(context, prefs);
  session::Schedule s;
  s.output = c.output;
  s.count = c.count;
  s.timeout_ms = c.timeout_ms;
  s.format = c.format;
  s.storage = c.storage;
  s.destination = c.destination;
  s.on_exists = c.on_exists;
  s.context = c.context;
  constexpr auto top = std::numeric_limits<std::uint64_t>::max();
  // Seconds become milliseconds, 90 giving 90000. Comparing with top / 1000 before multiplying
  // keeps a huge delay from wrapping round to a short one; it stops at the largest value instead.
  const std::uint64_t delay = prefs.schedule_delay_seconds > top / 1000 ? top : prefs.schedule_delay_seconds * 1000;
  const std::uint64_t wall = scheduling::now_ms();
  // The sum is held at the largest value in the same way, as a wrapped time would lie in the past.
  s.first_at_ms = wall > top - delay ? top : wall + delay;
  // 1.5 seconds become 1500. A negative interval becomes 0, and so does a NaN, because std::max
  // returns its first argument when the comparison is false.
  const double interval = std::round(std::max(0.0, prefs.schedule_interval_seconds) * 1000);
  // Converting a double beyond the integer's range is undefined in C++, so values from 1.8e19, a
  // little below 2^64, are replaced by the largest integer before the cast.
  s.interval_ms = interval >= 1.8e19 ? top : static_cast<std::uint64_t>(interval);
  return s;
}

namespace {

// No Context reaches this function, so the notice carries a default time instead of now.
Notice file_manager_failed(std::string_view why) {
  return {fmt::format("Could not open the file manager: {}", why), std::nullopt, {}, notice::Level::error};
}

// The preferences changed as `set` changes them, which the window keeps.
Update keep(std::function<void(prefs::Prefs&)> set) {
  // The closure is only queued here and outlives the caller, so callers must capture values and
  // not references to their locals.
  Update u;
  u.events.push_back(events::Prefs{std::move(set)});
  return u;
}

// A valid text sets the value; the text is kept while it differs from how
// the value reads, so what was typed is never lost.
Update number_text(State& state, const NumberText& n, const Context& context) {
  std::optional<std::string> shown;
  Update u;
  const bool valid = num_text_valid(n.kind, n.text);
  const auto whole = [&] { return valid ? whole_number(n.text) : std::nullopt; };
  switch (n.kind) {
    case Num::count:
      if (auto v = whole()) {
        u = keep([v = static_cast<std::uint32_t>(*v)](prefs::Prefs& p) { p.count = v; });
        shown = std::to_string(*v);
      }
      break;
    case Num::timeout:
      // One field: a scanner's scan time-out, any other camera's capture time-out.
      if (auto v = whole()) {
        // Whether the field means a scanner is settled while typing and captured, so the value
        // goes to the right time-out even if the selection changes before the closure runs.
        u = keep([v = *v, scan = scans(context)](prefs::Prefs& p) { (scan ? p.scan_timeout_ms : p.timeout_ms) = v; });
        shown = std::to_string(*v);
      }
      break;
    case Num::delay:
      if (auto v = whole()) {
        u = keep([v = *v](prefs::Prefs& p) { p.schedule_delay_seconds = v; });
        shown = std::to_string(*v);
      }
      break;
    case Num::interval:
      if (auto v = valid ? decimal_number(n.text) : std::nullopt) {
        u = keep([v = *v](prefs::Prefs& p) { p.schedule_interval_seconds = v; });
        shown = format::number(*v);
      }
      break;
    default: return u;  // not one of the panel's fields
  }
  // An invalid text arrives here with nothing shown and no preference changed, so the typed text
  // is all that records it.
  keep_typed(state.typed, n.kind, n.text, shown);
  return u;
}

}  // namespace

// Nothing is carried out for the window here: the caller must run the returned task and deal with
// the events, or the entries marked as under way get no answer.
Update update(State& state, const Msg& message, const Context& context, const prefs::Prefs& prefs,
              const completion::Sender& sender) {
  return match::match(
      message,
      [&](const NumberText& n) -> Update { return number_text(state, n, context); },
      [&](const CaptureFormat& f) -> Update {
        // Only a value from the known list is taken, and the list's own text is what gets stored;
        // anything else changes nothing.
        for (const auto& c : capture::formats())
          if (c.value == f.value)
            return keep([value = std::string(c.value)](prefs::Prefs& p) {
              // The file name keeps saying what the file holds.
              p.output = naming::follow_format(p.output, p.format, value);
              // Must come after the output has been renamed, because follow_format is given the
              // old format as well as the new one.
              p.format = value;
            });
        return {};
      },
      [&](const ToggleOptions&) -> Update {
        Update u;
        // Whether the options are open is held outside State, so the opposite is asked for by an
        // event; the shell section below is State's own and flips directly.
        u.events.push_back(events::Section{events::Section::Which::capture_options, !context.options_open});
        return u;
      },
      [&](const ToggleShell&) -> Update {
        state.shell_open = !state.shell_open;
        return {};
      },
      [&](const RevealFile& r) -> Update {
        if (!context.opener || r.path.empty()) return {};
        Update u;
        // A file moved or deleted since it was saved: its folder is not
        // opened in its stead. A link is checked itself, not where it points.
        struct stat seen{};
        // Any failure of lstat ends here, such as a folder that may not be searched, and not only
        // a missing file.
        if (::lstat(r.path.c_str(), &seen) != 0) {
          events::say(u.events, Notice{"The file is no longer available at its saved location", r.path, {},
                                       notice::Level::warning});
          return u;
        }
        auto [failed, answer] = completion::later<Msg>();
        try {
          context.opener->reveal(r.path, [failed](std::string why) { failed(RevealFailed{std::move(why)}); });
          // The task is handed over only if reveal did not throw. A failure reported later arrives
          // through it as RevealFailed; an exception is told at once and the unused task is
          // dropped.
          u.task = std::move(answer);
        } catch (const std::exception& e) {
          events::say(u.events, file_manager_failed(e.what()));
        }
        return u;
      },
      [&](const RevealFailed& f) -> Update {
        Update u;
        events::say(u.events, file_manager_failed(f.reason));
        return u;
      },
      [&](const CopyText& c) -> Update {
        Update u;
        u.events.push_back(events::Copy{c.text});
        return u;
      },
      [&](const FillInTag& f) -> Update {
        Update u;
        u.events.push_back(TagToFill{f.kind});
        return u;
      },
      [&](const events::Embedded& e) -> Update {
        Update u;
        u.events.push_back(e);
        return u;
      },
      [&](const CaptureAndSave&) -> Update { return capture_selected(state, context, prefs, sender); },
      [&](const CaptureAll&) -> Update { return capture_all(state, context, prefs, sender); },
      [&](const ScheduleEnabled& e) -> Update {
        state.on_schedule = e.on;
        return {};
      },
      [&](const StartCaptureJob&) -> Update { return schedule(state, context, prefs, sender); },
      [&](const OutputEdited& e) -> Update { return keep([text = e.text](prefs::Prefs& p) { p.output = text; }); },
      [&](const Captured& c) -> Update { return captured(state, c, context); },
      [&](const Scheduled& s) -> Update { return scheduled(state, s, context); },
      [&](const RecordAll& r) -> Update { return record_all(state, r.on, context, sender); },
      [&](const RecordAllStarted& r) -> Update {
        return recorded(state, r.camera, true, failure_of(r.reply), context);
      },
      [&](const RecordAllStopped& r) -> Update {
        return recorded(state, r.camera, false, failure_of(r.reply), context);
      },
      [&](const NumberReady& n) -> Update {
        state.numbers.apply(n.record);
        return {};
      },
      [&](const NumberTaken&) -> Update {
        state.numbers.saved();
        return {};
      },
      [&](const ThumbnailReady& t) -> Update {
        // A picture for an older capture is dropped.
        auto& last = state.last_capture;
        if (last && last->key == t.key) last->thumbnail = t.image;
        return {};
      });
}

// The names' ingredients for one moment. Without a camera the label is the word "camera". The date
// comes from the given time and not from a new look at the clock, so folder and file name cannot
// fall on different sides of midnight.
Naming naming_now(const session::CameraSnapshot* camera, context::Context tags, naming::NamingTime time) {
  Naming n{.tags = std::move(tags), .time = time};
  n.camera_label = camera ? naming::camera_label(camera->info) : "camera";
  n.date = date_folder_name(n.time.utc, std::chrono::duration_cast<std::chrono::minutes>(n.time.offset));
  return n;
}

// Starts no work: it looks up the number already known. Output, destination, label and date must
// be formed as in background_jobs, or the number found there would not be found here.
std::string next_file(const State& state, std::string_view output, const Naming& naming,
                      const std::optional<std::string>& destination) {
  const auto number = state.numbers.number({output, destination_view(destination)}, naming.camera_label, naming.date);
  const std::string preview = naming::preview_numbered(output, naming.camera_label, naming.tags, naming.time, number);
  return pieces::home_relative(preview, storage::capture_root());
}

// Starts at most one thumbnail and one number lookup per call. Without threads it returns before
// touching State, so a pending picture waits for a later call.
BasicTask<Msg> background_jobs(State& state, const Background& background, runtime::Threads* threads) {
  BasicTask<Msg> out;
  if (!threads) return out;
  if (state.pending_thumbnail) {
    auto [key, frame] = std::move(*state.pending_thumbnail);
    // Cleared as soon as it is taken, so a capture is converted once; it is not tried again if no
    // task comes of it.
    state.pending_thumbnail.reset();
    const frame::Work work = background.conversion_work ? background.conversion_work() : frame::Work{};
    if (auto t = thumbnail_task(*threads, std::move(frame), std::move(key), state.thumbnail_look, work))
      out.join(std::move(*t));
  }
  auto& numbers = state.numbers;
  // One number lookup runs at a time. The cheap tests come first, so naming is not worked out when
  // no preview is shown.
  if (numbers.running || !background.previews_shown || !background.naming) return out;
  const Naming naming = background.naming();
  const std::string& label = naming.camera_label;
  const std::string& date = naming.date;
  // The capture output first; the recording's only when the capture's
  // number is known. A stream address has no number.
  std::optional<NextNumberKeyView> due;
  // Trimmed so that an output of blanks counts as no recording output.
  const std::string_view recording = sys::trim(background.recording_output);
  if (NextNumberKeyView k{background.capture_output, background.capture_destination}; numbers.needs(k, label, date))
    due = k;
  else if (NextNumberKeyView r{recording, background.recording_destination};
           !recording.empty() && !media::is_network_source(recording) && numbers.needs(r, label, date))
    due = r;
  if (!due) return out;
  // due only views strings held by background, which the task may outlive, so the record gets its
  // own copies.
  NextNumberRecord input{.output = std::string(due->output),
                         .camera_label = label,
                         .date = date,
                         .destination = due->destination ? std::optional<std::string>(*due->destination) : std::nullopt,
                         .generation = numbers.generation};
  if (auto t = next_number_task(*threads, std::move(input), naming.time)) {
    // Set only when a task was really made; otherwise the flag would block further lookups with
    // nothing running.
    numbers.running = true;
    out.join(std::move(*t));
  }
  return out;
}

void note_saved(State& state, const std::string& camera, const replies::CaptureReply& reply, const Context& context) {
  const auto& files = reply.files;
  // Any successful reply clears this camera's error, even one without files; the rest of State
  // changes only when something was saved.
  if (state.last_capture_error && state.last_capture_error->camera == camera) state.last_capture_error.reset();
  if (files.empty()) return;
  state.captures_by_camera[camera] += files.size();
  if (files.size() > 1) state.series_saved = true;
  state.numbers.saved();
  capture::LastSave save;
  // The rising counter makes the key differ even when the same path is saved twice, so a late
  // thumbnail of the earlier capture is not taken for the new one.
  save.key = fmt::format("{}#{}", ++state.captures_noted, files.back());
  save.path = files.back();
  save.camera = camera;
  save.saved_at = context.now;
  save.files = files.size();
  if (!reply.frames.empty()) {
    const auto& last = reply.frames.back();
    // A frame reported with a zero side leaves the size unset.
    if (last.width > 0 && last.height > 0) save.frame_size = std::pair{last.width, last.height};
  }
  // One saved file gets its picture from the camera's newest frame (a
  // document scanner's preview is not the page it saved).
  const auto shot = std::find_if(context.snapshot.cameras.begin(), context.snapshot.cameras.end(),
                                 [&](const session::CameraSnapshot& c) { return c.info.id == camera; });
  if (files.size() == 1 && shot != context.snapshot.cameras.end() &&
      shot->info.profile.kind != camera_profile::CameraKind::document_scanner && context.latest_frame)
    if (auto frame = context.latest_frame(camera)) {
      // Drawn as the stage shows it, so a depth or thermal map is not black.
      state.thumbnail_look = {shot->info.profile.kind, context.sensor_pixels && context.sensor_pixels(camera),
                              camera_view::invalid_sample_marker(frame->pixel_format, *shot->features)};
      state.pending_thumbnail = std::pair{save.key, std::move(frame)};
    }
  // Moved last, because the key is still read from it above. A picture on its way for the capture
  // replaced here no longer matches and is dropped when it arrives.
  state.last_capture = std::move(save);
  state.last_capture_destination = reply.destination;
}

// Marks the camera as capturing without sending anything. The mark stays until a Captured message
// for the camera reaches update.
void hold_capture(State& state, const std::string& camera) { state.capturing.push_back(camera); }

// Replaces the camera's count instead of adding to it, so files already counted must be included
// in the number given.
void count_earlier(State& state, const std::string& camera, std::uint64_t earlier) {
  state.captures_by_camera[camera] = earlier;
}

void note_failed(State& state, const std::optional<std::string>& camera, std::string failure,
                 std::optional<std::string> destination) {
  // The last capture gives way only to a failure of its own camera; another camera's stays beside
  // the error. The pending picture goes with it, as it would have nothing to belong to.
  if (state.last_capture && state.last_capture->camera == camera) {
    state.last_capture.reset();
    state.pending_thumbnail.reset();
  }
  // The session's advice to a terminal, as the window's own controls.
  state.last_capture_error =
      capture::CaptureError{camera, format::window_words(std::move(failure)), std::move(destination)};
}

// Corrects the last capture when more files were saved than its reply listed. Without a last
// capture there is nothing to correct.
void count_all_saved(State& state, std::uint64_t saved) {
  if (!state.last_capture) return;
  auto& last = *state.last_capture;
  const std::uint64_t listed = std::exchange(last.files, saved);
  if (saved >= 2) {
    // A series has no one picture.
    last.thumbnail.reset();
    // The pending picture is dropped only if it belongs to this capture.
    if (state.pending_thumbnail && state.pending_thumbnail->first == last.key) state.pending_thumbnail.reset();
    state.series_saved = true;
  }
  // Only the files not yet counted are added: with 10 listed and 250 saved, the camera's count
  // grows by 240. A total below the listed one lowers the last capture's figure but not the
  // camera's count.
  if (last.camera && saved > listed) state.captures_by_camera[*last.camera] += saved - listed;
}

// Makes a job's files the last capture. Unlike note_saved it asks for no picture, leaves an
// earlier error standing and does not add to the camera's count.
void note_job_files(State& state, const std::string& camera, std::string path, std::uint64_t files, Instant now) {
  capture::LastSave save;
  // The key is formatted before the path is moved into the record on the next line; afterwards the
  // parameter's content is unspecified.
  save.key = fmt::format("{}#{}", ++state.captures_noted, path);
  save.path = std::move(path);
  save.camera = camera;
  save.saved_at = now;
  save.files = files;
  state.last_capture = std::move(save);
  state.series_saved = true;
}

// Forgets the counts of cameras not in the list, so one that returns later starts from zero unless
// count_earlier sets it. An empty list forgets them all.
void keep_counts_of(State& state, std::span<const session::CameraSnapshot> cameras) {
  std::erase_if(state.captures_by_camera, [&](const auto& entry) {
    return std::none_of(cameras.begin(), cameras.end(),
                        [&](const session::CameraSnapshot& c) { return c.info.id == entry.first; });
  });
}

}  // namespace rudivedava::gui::features::capture_panel
