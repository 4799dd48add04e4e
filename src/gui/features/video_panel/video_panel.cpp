/*
 * Turns the panel's messages into session commands, preference changes and window events, and
 * builds the values the view draws. update() takes each message; start() and stop() go through
 * send(), which notes the operation in under_way, and the session's reply returns as a message to
 * answered(), which takes the entry out again. Preferences are not written here: keep() raises the
 * change as an event for the window. model() and running_output() read the state, context and
 * preferences without changing them.
 */
#include "gui/features/video_panel/video_panel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "destination/resolve.hpp"
#include "gui/format/format.hpp"
#include "gui/notice/results.hpp"
#include "match/match.hpp"
#include "media/encoder.hpp"
#include "media/url.hpp"
#include "media_forward/config.hpp"
#include "naming/namer.hpp"
#include "scheduling/time.hpp"
#include "session_protocol/command.hpp"
#include "session_protocol/replies.hpp"
#include "storage/writer.hpp"
#include "sys/text.hpp"

namespace rudivedava::gui::features::video_panel {

namespace {

// Runs a check that reports by throwing and hands back the exception's text, or nothing when it
// passes. Exceptions not derived from std::exception go through to the caller.
std::optional<std::string> refusal(const std::function<void()>& check) {
  try {
    check();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The starts and stops for the camera (any camera when none is named), the
// panel's and the window's, in the order sent.
std::vector<UnderWay> video_operations(const State& state, const Context& context,
                                       const std::optional<std::string>& camera) {
  // The panel's own operations come first, then the window's, so with both present the front entry
  // is the panel's oldest. running_output() reads that front entry.
  std::vector<UnderWay> out;
  for (const auto* list : {&state.under_way, &context.others})
    for (const auto& u : *list)
      if (!camera || u.camera == *camera) out.push_back(u);
  return out;
}

// Both a refused send and a later answer name their job through this, so their notices are worded
// for the same kind of operation.
jobs::Job job_of(bool start, bool recording) {
  return {.kind = start ? jobs::JobKind::forward : jobs::JobKind::stop_forward, .recording = recording};
}

// Sends the operation to the camera; a refusal to queue it is said at once.
template <session::Operation T, class F>
Update send(State& state, const std::string& camera, const T& fields, UnderWay sent, const completion::Sender& sender,
            F to_msg) {
  Update u;
  try {
    // The task carries the reply back as the message to_msg makes; Withdraw clears what was said
    // about the operation before this one.
    u.task = completion::send(sender, fields, session::Call{.camera = camera}, std::move(to_msg));
    u.events.push_back(events::Withdraw{});
    // Comes after the send, so a throw there leaves no entry behind: no answer would ever arrive
    // to remove it, and the panel would count as busy for good. It also leaves `sent` whole for
    // the notice below.
    state.under_way.push_back(std::move(sent));
  } catch (const std::exception& e) {
    events::say(u.events, notice::describe_failure(job_of(sent.start, sent.recording), e.what()));
  }
  return u;
}

// The settings label is made now and kept in the under_way entry, because the fields may have
// changed by the time the session answers. An output that is no network source counts as a
// recording.
Update start(State& state, const std::string& camera, session::Forward f, const completion::Sender& sender) {
  UnderWay sent{camera, true, pieces::codec_label(f.codec, f.fps, f.bitrate, f.encoder),
                !media::is_network_source(f.output)};
  // The camera id is captured by copy, as the reference may be gone when the answer comes.
  return send(state, camera, f, std::move(sent), sender, [camera](completion::Answer<session::Forward> a) -> Msg {
    return RecordingStarted{camera, std::move(a)};
  });
}

// `file`: the file the stopped recording writes; none for a stream.
Update stop(State& state, const session::CameraSnapshot& camera, const completion::Sender& sender) {
  // False for a stream and also when the snapshot shows no output at all; the entry then holds no
  // file, so the answer names none.
  const bool recording = camera.forwarding && !media::is_network_source(*camera.forwarding);
  return send(state, camera.info.id, session::StopForward{},
              UnderWay{camera.info.id, false, {}, recording, recording ? camera.recording_path : std::nullopt}, sender,
              [camera = camera.info.id](completion::Answer<session::StopForward> a) -> Msg {
                return RecordingStopped{camera, std::move(a)};
              });
}

// The answer for the camera ends the first of its operations of that kind.
template <class Reply>
Update answered(State& state, const std::string& camera, bool start_answered, const Result<Reply>& reply) {
  // Entries stand in the order sent, so the oldest match is the one answered. With a start and a
  // stop pending for one camera, the stop's answer passes over the start.
  const auto it = std::find_if(state.under_way.begin(), state.under_way.end(),
                               [&](const UnderWay& u) { return u.camera == camera && u.start == start_answered; });
  std::string settings;
  // An answer the panel did not wait for is told as a recording's.
  bool recording = true;
  std::optional<std::string> file;
  // The texts are moved out before the erase, which ends the entry's life. This happens for
  // failures too, so a failed start or stop does not block the next one.
  if (it != state.under_way.end()) {
    settings = std::move(it->settings);
    recording = it->recording;
    file = std::move(it->file);
    state.under_way.erase(it);
  }
  const jobs::Job job = job_of(start_answered, recording);
  Update u;
  if (reply) {
    if constexpr (std::is_same_v<Reply, replies::ForwardReply>) {
      // The note takes the destination the session reported rather than the one asked for, since
      // follow_snapshot() and running_output() compare it with the camera's reported output.
      if (!settings.empty()) state.output_notes[camera] = {reply->forwarding, std::move(settings)};
      state.recorded.erase(camera);
    }
    // A finished recording takes its file's number.
    if (!start_answered) u.events.push_back(RecordingEnded{});
    auto said = notice::describe_result(job, *reply);
    // The file it wrote is named, and the panel keeps showing it.
    if (file && said) {
      const std::filesystem::path path(*file);
      // A stop that wrote "clips/a.mp4" adds "saved a.mp4" to the notice, with the full path as
      // its detail. A path without a file name is shown whole.
      said->text = fmt::format("{} · saved {}", said->text, path.has_filename() ? path.filename().string() : *file);
      said->detail = *file;
      state.recorded[camera] = *file;
    }
    events::say(u.events, std::move(said));
    return u;
  }
  // A failure leaves output_notes and recorded as they were. An error with the reopen code also
  // asks the window to open the camera again, ahead of the notice.
  if (reply.error().has(camera::reopen_code)) u.events.push_back(events::Reopen{camera});
  events::say(u.events, notice::describe_result(job, reply.error()));
  return u;
}

}  // namespace

void choose_forward(State& state) {
  state.forward_chosen = true;
  state.output_anim.jump(1);  // a scene shows the choice made, not on its way
}

// Either sign is enough: with a network address in the preferences the panel shows forwarding even
// while forward_chosen is false.
bool forwarding(const State& state, const prefs::Prefs& prefs) {
  return state.forward_chosen || media::is_network_source(sys::trim(prefs.forward_output));
}

void follow_snapshot(State& state, const session::SessionSnapshot& snapshot) {
  // A stopped output has an empty `forwarding`, which equals no destination, so its note goes; so
  // does the note of a camera no longer listed.
  std::erase_if(state.output_notes, [&](const auto& entry) {
    const auto& [camera, note] = entry;
    return std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(), [&](const session::CameraSnapshot& c) {
      return c.info.id == camera && (c.carried_over || c.forwarding == note.destination);
    });
  });
}

// Reads its arguments and changes nothing. The output is copied as typed, spaces included, so
// StartRecording trims it afterwards; encoder and bitrate are trimmed here.
session::Forward forward_command(const Context& context, const prefs::Prefs& prefs) {
  session::Forward f;
  f.output = prefs.forward_output;
  f.codec = std::string(prefs::forward_codec(prefs.forward_codec));
  f.encoder = std::string(sys::trim(prefs.forward_encoder));
  f.bitrate = std::string(sys::trim(prefs.forward_bitrate));
  f.fps = prefs.forward_fps;
  // MiB to whole bytes: 1.5 gives 1572864, and a negative size counts as 0.
  const double bytes = std::round(std::max(0.0, prefs.forward_file_mib) * 1024 * 1024);
  // Converting a double beyond the 64-bit range is undefined, so sizes from 1.8e19 bytes, a little
  // under 2^64, become the largest value instead of being cast.
  f.max_file_bytes = bytes >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(bytes);
  f.on_exists = naming::OnExists::number;
  f.context = context.tags;
  f.storage = context.limits;
  // A file goes under the chosen destination's folder; a stream address has none.
  if (!media::is_network_source(sys::trim(f.output))) f.destination = context.destination;
  return f;
}

session::Forward record_command(const Context& context, const prefs::Prefs& prefs, bool several) {
  auto f = forward_command(context, prefs);
  // With several cameras "clip.mp4" would name one file for all of them, so it gives way to the
  // default pattern, while "{camera}.mp4" stays. The fallback also drops the chosen destination.
  if (media::is_network_source(f.output) || (several && f.output.find("{camera}") == std::string::npos)) {
    f.output = prefs::default_recording_pattern();
    f.destination.reset();
  }
  return f;
}

// Looks at the panel's own list alone; under_way() also counts the operations the window sent.
bool sent_for(const State& state, const std::optional<std::string>& camera) {
  return std::any_of(state.under_way.begin(), state.under_way.end(),
                     [&](const UnderWay& u) { return !camera || u.camera == *camera; });
}

bool busy(const State& state) { return sent_for(state, std::nullopt); }

bool under_way(const State& state, const Context& context, const std::optional<std::string>& camera) {
  return !video_operations(state, context, camera).empty();
}

// Puts together what the panel draws. StartRecording builds it again to decide whether a start may
// go out, so a problem set here bears on the command as well as on the look.
PanelModel model(const State& state, const Context& context, const prefs::Prefs& prefs) {
  PanelModel m;
  const auto* camera = context.selected;
  m.camera_selected = camera != nullptr;
  if (camera) m.kind = camera->info.profile.kind;
  m.forward_mode = state.forward_chosen;
  m.output = prefs.forward_output;
  m.output_is_url = media::is_network_source(sys::trim(m.output));
  // The checks run on the trimmed text, while m.output keeps what was typed so the field does not
  // change under the person's hands.
  const std::string output(sys::trim(m.output));
  if (!m.output_is_url) m.destination = context.destination;
  // An empty output sets no problem text here. Otherwise the first check that throws gives the
  // text, the destination's before the output's.
  if (!output.empty())
    m.output_problem = refusal([&] {
      destination::validate_output(m.destination, output);
      media::validate_forward_output(output);
    });
  const media::VisibleSecret secret = m.output_is_url ? media::visible_secret(output) : media::VisibleSecret::none;
  m.visible_secret = secret != media::VisibleSecret::none;
  m.allow_visible_secret = state.allow_visible_secret;
  // Asks for acceptance of the secret just when nothing else is wrong, so it does not replace the
  // text of a bad address.
  if (m.visible_secret && !m.allow_visible_secret && !m.output_problem)
    m.output_problem = std::string(secret == media::VisibleSecret::unused ? kUnusedSecret : kVisibleSecret);
  m.bitrate_problem = refusal([&] { media::parse_bitrate(sys::trim(prefs.forward_bitrate)); });
  m.encoder_problem = refusal([&] { media::validate_encoder(prefs.forward_codec, sys::trim(prefs.forward_encoder)); });
  m.codec = prefs.forward_codec;
  m.fps = prefs.forward_fps;
  m.bitrate = prefs.forward_bitrate;
  m.encoder = prefs.forward_encoder;
  m.file_mib = prefs.forward_file_mib;
  m.typed = state.typed;
  m.settings_open = context.settings_open;
  m.location_open = context.location_open;
  if (context.selection)
    for (const auto& u : video_operations(state, context, context.selection)) m.pending.push_back(u.start);
  m.default_file_name = std::filesystem::path(prefs::default_recording_pattern()).filename().string();
  // The next file name and the folder preview make sense for files alone; a stream address or an
  // empty output leaves both unset.
  if (!output.empty() && !m.output_is_url) {
    if (context.next_file) m.next_file = context.next_file(output);
    m.folder_preview = pieces::output_folder_preview(output, storage::capture_root());
  }
  m.copied = context.copied;
  if (context.selection)
    if (const auto r = state.recorded.find(*context.selection); r != state.recorded.end()) m.recorded = r->second;
  m.can_reveal = context.can_reveal;
  m.now = context.now;
  m.output_position = animated_value(state.output_anim, context.now, context.motion);
  m.spinner_origin = state.spinner_origin;
  m.screenshot = context.screenshot;
  return m;
}

// Describes the output from the camera's snapshot, so one begun by another client shows too,
// though without a note.
std::optional<Running> running_output(const State& state, const Context& context) {
  const auto* camera = context.selected;
  if (!camera || !camera->forwarding) return std::nullopt;
  Running r;
  r.target = *camera->forwarding;
  r.recording = !media::is_network_source(r.target);
  r.file = camera->recording_path;
  if (r.recording) {
    const std::filesystem::path file(r.file.value_or(r.target));
    // "clips/a.mp4" gives the folder "clips"; a bare "a.mp4" has no parent path, so the name
    // itself is used.
    const auto folder = file.has_parent_path() ? file.parent_path() : file;
    r.folder = pieces::home_relative(folder, storage::capture_root());
  }
  if (camera->forwarding_since_ms) {
    const auto wall = scheduling::now_ms();
    // A start time later than this clock counts as 0 elapsed: begun at 2000 and read at 5000 gives
    // 3000 ms, begun at 6000 gives 0.
    r.elapsed_ms = wall > *camera->forwarding_since_ms ? static_cast<std::int64_t>(wall - *camera->forwarding_since_ms) : 0;
  }
  if (const auto& g = camera->forwarding_progress)
    r.progress = Progress{.frames = g->written, .dropped = g->dropped, .lost = g->late, .stalled = g->stalled};
  if (context.selection) {
    if (const auto ops = video_operations(state, context, context.selection); !ops.empty()) r.stopping = !ops[0].start;
    // The destination must match the running target, or settings from an earlier output would be
    // shown beside a different one.
    if (const auto n = state.output_notes.find(*context.selection);
        n != state.output_notes.end() && n->second.destination == r.target)
      r.note = n->second.note;
  }
  r.can_reveal = context.can_reveal;
  r.now = context.now;
  r.spinner_origin = state.spinner_origin;
  r.screenshot = context.screenshot;
  return r;
}

namespace {

// The preferences changed as `set` changes them, which the window keeps.
Update keep(std::function<void(prefs::Prefs&)> set) {
  Update u;
  // The change travels as a function, so the window applies it to its own preferences. Callers
  // capture their values by copy or move, because it may run after the message is gone.
  u.events.push_back(events::Prefs{std::move(set)});
  return u;
}

}  // namespace

// A message that does not apply at the moment returns an empty Update: no task and no events.
Update update(State& state, const Msg& message, const Context& context, const prefs::Prefs& prefs,
              const completion::Sender& sender) {
  return match::match(
      message,
      [&](const ChooseRecordingDestination& c) -> Update {
        const bool url = c.kind == 1;
        const bool shown = forwarding(state, prefs);
        // Both must agree before nothing is done. With an address typed under "Record to file" the
        // panel already shows forwarding, so picking "Forward to URL" swaps no output but still
        // has to set forward_chosen.
        if (url == shown && url == state.forward_chosen) return {};
        Update u;
        if (url != shown) {
          // The output of the other kind comes back; this one waits for it.
          std::string output = std::exchange(state.other_output, prefs.forward_output);
          // Going back to a file needs a file template. A network address here would make
          // forwarding() true again, and the choice would seem to have no effect.
          if (!url && (sys::trim(output).empty() || media::is_network_source(sys::trim(output))))
            output = prefs::default_recording_pattern();
          u = keep([output = std::move(output)](prefs::Prefs& p) { p.forward_output = output; });
        }
        state.forward_chosen = url;
        return u;
      },
      [&](const NumberText& n) -> Update {
        // Num covers fields beyond this panel's; the guard leaves two, so the lambda below can
        // take "not fps" to mean the file size.
        if (n.kind != Num::fps && n.kind != Num::file_mib) return {};
        // A valid text sets the value; the text is kept while it differs from
        // how the value reads, so what was typed is never lost.
        std::optional<std::string> shown;
        Update u;
        // An invalid text raises no preference change and leaves `shown` empty, so the last valid
        // value stays in force while the typed text is kept.
        if (auto v = num_text_valid(n.kind, n.text) ? decimal_number(n.text) : std::nullopt) {
          u = keep(
              [v = *v, fps = n.kind == Num::fps](prefs::Prefs& p) { (fps ? p.forward_fps : p.forward_file_mib) = v; });
          shown = format::number(*v);
        }
        keep_typed(state.typed, n.kind, n.text, shown);
        return u;
      },
      [&](const ToggleSettings&) -> Update {
        Update u;
        // Carries the state the card should have, the opposite of the present one; the window's
        // preferences hold it, not this state.
        u.events.push_back(events::Section{events::Section::Which::video_settings, !context.settings_open});
        return u;
      },
      [&](const ToggleLocation&) -> Update {
        Update u;
        u.events.push_back(events::Section{events::Section::Which::record_location, !context.location_open});
        return u;
      },
      [&](const OutputEdited& e) -> Update {
        // Tests the output before this edit. Clearing a typed address would otherwise turn the
        // panel back to recording halfway through typing a new one.
        if (media::is_network_source(sys::trim(prefs.forward_output))) state.forward_chosen = true;
        // Acceptance holds for one exact address; a message that repeats the same text does not
        // take it back.
        if (e.text != prefs.forward_output) state.allow_visible_secret = false;
        return keep([text = e.text](prefs::Prefs& p) { p.forward_output = text; });
      },
      [&](const AllowVisibleSecret& a) -> Update {
        state.allow_visible_secret = a.allow;
        return {};
      },
      [&](const VideoCodec& c) -> Update {
        return keep([codec = c.codec](prefs::Prefs& p) { p.forward_codec = codec; });
      },
      [&](const ForwardBitrateText& b) -> Update {
        return keep([text = b.text](prefs::Prefs& p) { p.forward_bitrate = text; });
      },
      [&](const ForwardEncoderText& e) -> Update {
        return keep([text = e.text](prefs::Prefs& p) { p.forward_encoder = text; });
      },
      [&](const StartRecording&) -> Update {
        // The conditions are judged from a model built now, so a start sent from a view drawn
        // earlier is still held to the current fields and pending operations.
        const auto c = conditions(model(state, context, prefs));
        if (!context.selection || c.starting || !c.ready) return {};
        auto f = forward_command(context, prefs);
        f.output = std::string(sys::trim(f.output));
        // Depends on the trimmed output set just above. The acceptance goes along just when this
        // address does keep its secret visible.
        f.allow_visible_secret = state.allow_visible_secret && media::secret_stays_visible(f.output);
        auto u = start(state, *context.selection, std::move(f), sender);
        state.spinner_origin = context.now;
        return u;
      },
      [&](const ToggleRecording&) -> Update {
        // A stream being forwarded is left to the panel's own Stop.
        const auto* camera = context.selected;
        if (!camera || !context.streams || !context.selection) return {};
        // No camera is named, so an unanswered operation on any camera, the window's included,
        // makes the shortcut do nothing.
        if (under_way(state, context, std::nullopt)) return {};
        using session::activity::ActivityState;
        const auto& activity = context.snapshot.activity;
        // Looks for a queued or running start or stop on this camera sent by someone else. This
        // window's own are left out, as the check above covers those.
        const bool others_busy = std::any_of(activity.begin(), activity.end(), [&](const auto& a) {
          return (a.state == ActivityState::queued || a.state == ActivityState::running) &&
                 a.camera == context.selection &&
                 (a.operation == session::op_of<session::Forward> ||
                  a.operation == session::op_of<session::StopForward>) &&
                 !(a.actor.id == context.actor_id);
        });
        if (others_busy) return {};
        Update u;
        if (camera->forwarding) {
          // A recording path marks the output as a file; without one nothing is sent.
          if (camera->recording_path) u = stop(state, *camera, sender);
        } else {
          // Passing false for `several` keeps a fixed file name, since one camera records. An
          // address left in the output field gives the default pattern, so the shortcut does not
          // start a stream.
          u = start(state, *context.selection, record_command(context, prefs, false), sender);
        }
        state.spinner_origin = context.now;
        return u;
      },
      [&](const StopRecording&) -> Update {
        const auto* camera = context.selected;
        if (!camera || !camera->forwarding || !context.selection) return {};
        const auto ops = video_operations(state, context, context.selection);
        // A second stop is held back while one is unanswered, whether the panel or the window sent
        // it. A pending start does not hold it back.
        if (std::any_of(ops.begin(), ops.end(), [](const UnderWay& u) { return !u.start; })) return {};
        auto u = stop(state, *camera, sender);
        state.spinner_origin = context.now;
        return u;
      },
      [&](const RecordingStarted& s) -> Update { return answered(state, s.camera, true, s.reply); },
      [&](const RecordingStopped& s) -> Update { return answered(state, s.camera, false, s.reply); },
      [&](const CopyCommand& c) -> Update {
        Update u;
        u.events.push_back(events::Copy{c.text});
        return u;
      },
      [&](const RevealFile& r) -> Update {
        Update u;
        u.events.push_back(Reveal{r.path});
        return u;
      },
      [&](const events::Embedded& e) -> Update {
        Update u;
        // Passed on unread: the window built the embedded view, so the window handles what it
        // sent.
        u.events.push_back(e);
        return u;
      });
}

}  // namespace rudivedava::gui::features::video_panel
