// The video panel's update on its own state: what each message sends,
// keeps and says, how the answers end what was under way, and the output
// choice that keeps each output.
#include "gui/features/video_panel/video_panel.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "camera/failures.hpp"
#include "gui/features/keeping_session.hpp"

namespace rudivedava::gui::features::video_panel {
namespace {

using Stub = fixtures::KeepingSession;

// The camera the update asks to open again.
std::optional<std::string> reopened(const Update& u) {
  // No Reopen event gives nullopt, so a test comparing the result with a camera id also fails when
  // nothing was raised.
  const auto* e = events::find<events::Reopen>(u.events);
  return e ? std::optional(e->camera) : std::nullopt;
}

using Which = events::Section::Which;

// Stands in for the window around the panel: it holds the state, the preferences and the snapshot,
// and calling it with a message runs one update. As it starts, sim:0 is selected, streaming and
// not forwarding, and the output is a file template, so StartRecording can be sent at once.
struct Fixture {
  // Shared with the sender below, so a test can read what was sent and set a refusal. It must be
  // declared before the sender, since members are initialised in the order they are declared.
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  session::SessionSnapshot snapshot;
  // The rows that expect no spin rely on an untouched spinner_origin being different from this
  // time.
  Instant now = Instant{} + std::chrono::seconds(90);
  // Operations under way that are not in the panel's own state; the update sees them only through
  // the context.
  std::vector<UnderWay> others;
  prefs::Prefs prefs = prefs::Prefs::defaults();
  State state;
  Fixture() {
    session::CameraSnapshot c;
    c.info.id = "sim:0";
    c.streaming = true;
    snapshot.cameras = {c};
    prefs.forward_output = "/tmp/rec/{seq}.mp4";
  }
  // A reference into the snapshot, so a change made through it shows in the next context().
  session::CameraSnapshot& camera() { return snapshot.cameras[0]; }
  // Built anew for each update or model, so it follows changes to the snapshot, now and others.
  // Its selected points into snapshot.cameras: a context held in a variable must not outlive the
  // fixture or a change to that vector's size. The selection stays sim:0 even when a test gives
  // the camera another id.
  Context context() const {
    Context c{.snapshot = snapshot, .selected = &snapshot.cameras[0]};
    c.now = now;
    c.selection = "sim:0";
    c.streams = true;
    c.actor_id = "desktop";
    c.others = others;
    return c;
  }
  // The preferences change only as the window keeps what the update raised.
  Update operator()(Msg m) {
    // The state is changed in place. The returned task is not run here: tests play the answers
    // themselves by passing RecordingStarted or RecordingStopped as the next message.
    Update u = update(state, m, context(), prefs, sender);
    if (auto kept = events::kept(u.events, prefs)) prefs = std::move(*kept);
    return u;
  }
};

// A recording to a file has the same path in both fields. A forwarded stream sets forwarding to an
// address, which is how the rows below tell the two apart.
void recording(Fixture& f) {
  f.camera().forwarding = "/tmp/rec/0001.mp4";
  f.camera().recording_path = "/tmp/rec/0001.mp4";
}

// Each row prepares a fresh fixture, sends one message and checks every effect together, so a row
// also fails when the update does something more than the row names.
TEST(VideoPanelUpdate, EachMessageSendsKeepsAndSaysItsPart) {
  struct Case {
    const char* what;
    // A nullptr in a row makes an empty function, which would throw if called, so the loop tests
    // it first.
    std::function<void(Fixture&)> before;
    Msg message;
    std::vector<std::string> sent;  // "op camera"
    // Two separate effects: underway is whether Withdraw was raised, spin whether spinner_origin
    // was set to now. They differ when sending is refused: the spinners are set turning, but
    // nothing is under way.
    bool underway, spin;
    std::optional<std::string> said;  // the notice's title
    // Counts entries that before put there too: a second Start while one is pending expects 1, the
    // entry already present, not a new one.
    std::size_t under_way;  // operations the panel waits for after it
  };
  // One pending start on sim:0. The first flag tells a start (true) from a stop (false); the last
  // tells a recording from a forward, and so picks the words of a failure: with false there, the
  // same error reads "Could not start forwarding".
  const auto sending = [](Fixture& f) { f.state.under_way = {{"sim:0", true, {}, true}}; };
  // Rows that send nothing and say nothing are the silent holds. In the last row a stop's answer
  // arrives while only a start is pending: the notice is still shown, but the start's entry stays,
  // hence a count of 1.
  const std::vector<Case> cases{
      {"Start sends the settings' recording", nullptr, StartRecording{}, {"forward sim:0"}, true, true, {}, 1},
      {"nothing more while it starts", sending, StartRecording{}, {}, false, false, {}, 1},
      {"nor while the window's own start for it runs", [](Fixture& f) { f.others = {{"sim:0", true}}; },
       StartRecording{}, {}, false, false, {}, 0},
      {"an output that does not read holds Start back", [](Fixture& f) { f.prefs.forward_output = "rtsp://"; },
       StartRecording{}, {}, false, false, {}, 0},
      {"a refusal to send is said at once", [](Fixture& f) { f.stub->refuse = "the session is shutting down"; },
       StartRecording{}, {}, false, true, "Could not start recording: the session is shutting down", 0},
      {"Stop stops the recording", recording, StopRecording{}, {"stop_forward sim:0"}, true, true, {}, 1},
      {"Stop once", [&](Fixture& f) { recording(f); f.state.under_way = {{"sim:0", false}}; }, StopRecording{}, {},
       false, false, {}, 1},
      {"no recording, no Stop", nullptr, StopRecording{}, {}, false, false, {}, 0},
      {"the shortcut records to a file", nullptr, ToggleRecording{}, {"forward sim:0"}, true, true, {}, 1},
      {"and stops that recording", recording, ToggleRecording{}, {"stop_forward sim:0"}, true, true, {}, 1},
      {"a forwarded stream is left to the panel's Stop",
       [](Fixture& f) { f.camera().forwarding = "rtsp://127.0.0.1:8554/live"; }, ToggleRecording{}, {}, false, true,
       {}, 0},
      {"the shortcut waits for any camera's start or stop", [](Fixture& f) { f.others = {{"sim:9", false}}; },
       ToggleRecording{}, {}, false, false, {}, 0},
      {"a start that failed is said and ends", sending,
       RecordingStarted{"sim:0", unexpected(Error("ffmpeg was not found"))}, {}, false, false,
       "Could not start recording: ffmpeg was not found", 0},
      {"a forward that failed says so",
       [](Fixture& f) { f.state.under_way = {{"sim:0", true, {}, false}}; },
       RecordingStarted{"sim:0", unexpected(Error("ffmpeg was not found"))}, {}, false, false,
       "Could not start forwarding: ffmpeg was not found", 0},
      {"a start that worked names its file", sending,
       RecordingStarted{"sim:0", replies::ForwardReply{.forwarding = "/tmp/rec/0001.mp4"}}, {}, false, false,
       "Recording to /tmp/rec/0001.mp4", 0},
      {"a forward names its address without its sign-in", sending,
       RecordingStarted{"sim:0", replies::ForwardReply{.forwarding = "rtsp://ops:pw@127.0.0.1:8554/live"}}, {}, false,
       false, "Forwarding to rtsp://[redacted]@127.0.0.1:8554/live", 0},
      {"an answer ends only its own kind", sending, RecordingStopped{"sim:0", replies::StopForwardReply{}}, {}, false,
       false, "Recording stopped", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.before) c.before(f);
    const Update u = f(c.message);
    std::vector<std::string> sent;
    // A request without a camera reads as "-", so it fails the comparison visibly instead of
    // throwing.
    for (const auto& s : f.stub->sent) sent.push_back(s.op + " " + s.camera.value_or("-"));
    EXPECT_EQ(sent, c.sent);
    // Checked in both directions: a refused send leaves no request in the stub and must leave no
    // task either.
    EXPECT_EQ(u.task.empty(), c.sent.empty()) << "a task exactly when something was sent";
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), c.underway);
    EXPECT_EQ(f.state.spinner_origin == f.now, c.spin) << "the spinners turn from now";
    const auto* notice = events::find<events::Notice>(u.events);
    // Compared as optionals, so a notice that no row expects fails as surely as a missing one.
    EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, c.said);
    EXPECT_EQ(f.state.under_way.size(), c.under_way);
  }
  Fixture f;
  f.prefs.forward_output = " /tmp/rec/{seq}.mp4 ";
  f(StartRecording{});
  // An assertion that ends the test here, because the next line indexes the first request.
  ASSERT_EQ(f.stub->sent.size(), 1u);
  EXPECT_EQ(std::get<session::Forward>(f.stub->sent[0].fields).output, "/tmp/rec/{seq}.mp4") << "sent trimmed";
  EXPECT_EQ(name_of(StartRecording{}), "StartRecording");
}

// An RTMP or SRT address with a stream key waits for the person to accept
// the key on FFmpeg's command line; the acceptance goes with the start and
// holds for the address it was given for.
TEST(VideoPanelUpdate, AStreamKeyOnFfmpegsCommandLineWaitsForThePersonsAcceptance) {
  Fixture f;
  // Set directly, because ChooseRecordingDestination would also swap the output kept in the
  // preferences.
  f.state.forward_chosen = true;
  f.prefs.forward_output = "rtmp://live.example/app/Sk-9key";
  // Builds the model on each call, so every check sees the state the last message left.
  auto panel = [&] { return model(f.state, f.context(), f.prefs); };
  EXPECT_TRUE(panel().visible_secret);
  EXPECT_EQ(conditions(panel()).output_problem, std::string(kVisibleSecret));
  f(StartRecording{});
  EXPECT_TRUE(f.stub->sent.empty()) << "started before the person accepted";
  f(AllowVisibleSecret{true});
  EXPECT_TRUE(conditions(panel()).ready);
  f(StartRecording{});
  // Requests add up in the stub, so exactly one also shows that the attempt before the acceptance
  // sent nothing.
  ASSERT_EQ(f.stub->sent.size(), 1u);
  EXPECT_TRUE(std::get<session::Forward>(f.stub->sent[0].fields).allow_visible_secret);
  // Another address is accepted anew.
  f(OutputEdited{"srt://ingest.example:9000?passphrase=pass-phrase-1"});
  EXPECT_FALSE(panel().allow_visible_secret);
  EXPECT_EQ(conditions(panel()).output_problem, std::string(kVisibleSecret));
  // A TCP or UDP address's secret, which FFmpeg has no use for, says so.
  f(OutputEdited{"udp://239.0.0.1:5004?token=tk-1"});
  EXPECT_TRUE(panel().visible_secret);
  EXPECT_EQ(conditions(panel()).output_problem, std::string(kUnusedSecret));
  // An address whose secret stays off the command line asks nothing.
  f(OutputEdited{"rtsp://ops:pw@live.example:8554/cam"});
  EXPECT_FALSE(panel().visible_secret);
  EXPECT_TRUE(conditions(panel()).ready);
}

// One fixture goes through three stops in turn: one that works, one that asks for the camera to be
// reopened, and one of a forwarded stream. The order matters, since each part starts from the
// snapshot and state the part before it left.
TEST(VideoPanelUpdate, AStopThatWorkedNumbersTheFileAndACameraToReopenIsSaid) {
  Fixture f;
  // Needed before StopRecording, which sends nothing when the camera has no output running.
  recording(f);
  f(StopRecording{});
  EXPECT_TRUE(running_output(f.state, f.context())->stopping);
  Update u = f(RecordingStopped{"sim:0", replies::StopForwardReply{}});
  EXPECT_TRUE(events::raised<RecordingEnded>(u.events));
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Recording stopped · saved 0001.mp4")
      << "the notice names the file";
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "/tmp/rec/0001.mp4");
  // The snapshot still shows the output here, so running_output has a value; only the pending stop
  // is gone.
  EXPECT_FALSE(running_output(f.state, f.context())->stopping);
  // The panel, back once the camera no longer records, keeps showing it.
  f.camera().forwarding.reset();
  // The update never changes the snapshot, so the test clears both fields by hand, as a later
  // snapshot would.
  f.camera().recording_path.reset();
  EXPECT_EQ(model(f.state, f.context(), f.prefs).recorded, "/tmp/rec/0001.mp4");
  auto other = f.context();
  // Only the selection changes, while selected still points at sim:0, so this shows that the saved
  // file is matched by the selection's id.
  other.selection = "sim:1";
  EXPECT_FALSE(model(f.state, other, f.prefs).recorded) << "only for its own camera";
  // Recording again, the next file takes its place.
  f(StartRecording{});
  // Even a reply that names no output ends the pending start.
  f(RecordingStarted{"sim:0", replies::ForwardReply{}});
  EXPECT_FALSE(model(f.state, f.context(), f.prefs).recorded);
  // Both fields were cleared above, so the output has to be running again for the next stop to be
  // sent.
  recording(f);

  f(StopRecording{});
  // The error's code, not its text, is what asks for the reopening. The stop failed, so
  // RecordingEnded must not be raised, while the notice still carries the error's words.
  u = f(RecordingStopped{"sim:0", unexpected(Error(camera::reopen_code, "the camera needs opening again"))});
  EXPECT_FALSE(events::raised<RecordingEnded>(u.events));
  EXPECT_EQ(reopened(u), "sim:0");
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not stop recording: the camera needs opening again");
  EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::error);

  // A forwarded stream's stop speaks of forwarding.
  f.camera().forwarding = "rtsp://127.0.0.1:8554/live";
  // The recording path set by the last recording() is still there, so the notice's wording has to
  // come from the forwarding address and not from that path being set.
  f(StopRecording{});
  u = f(RecordingStopped{"sim:0", unexpected(Error("ffmpeg did not stop"))});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not stop forwarding: ffmpeg did not stop");
}

// The rows share one fixture and run in order, so each row's values include what earlier rows set:
// 12.5 fps from the third row is still expected in the last two.
TEST(VideoPanelUpdate, ItsNumberFieldsKeepWhatWasTypedAndItsCardsOpenAndClose) {
  struct Case {
    Num kind;
    const char* text;
    double fps, file_mib;                // the values after it
    // Empty when the map must hold no entry for the field, so "25" also has to remove the "abc"
    // kept before it.
    std::optional<std::string> typed;    // the field's text kept
  };
  Fixture f;
  for (const auto& c : {
           Case{Num::fps, "abc", 30, 512, "abc"},     // an invalid text leaves the value
           Case{Num::fps, "25", 25, 512, {}},         // a text that reads as its value goes
           Case{Num::fps, " 12.50", 12.5, 512, " 12.50"},  // one that reads otherwise is kept
           Case{Num::file_mib, "64", 12.5, 64, {}},
           Case{Num::count, "3", 12.5, 64, {}},       // not one of the panel's fields
       }) {
    SCOPED_TRACE(c.text);
    f(NumberText{c.kind, c.text});
    EXPECT_EQ(f.prefs.forward_fps, c.fps);
    EXPECT_EQ(f.prefs.forward_file_mib, c.file_mib);
    // Looked up with find, since operator[] would insert an empty text and so change the state the
    // following checks compare.
    const auto it = f.state.typed.find(c.kind);
    EXPECT_EQ(it == f.state.typed.end() ? std::nullopt : std::optional(it->second), c.typed);
    EXPECT_EQ(model(f.state, f.context(), f.prefs).typed, f.state.typed) << "the panel shows what was typed";
  }
  EXPECT_EQ(events::section(f(ToggleSettings{}).events, Which::video_settings), true) << "the settings card was closed";
  EXPECT_EQ(events::section(f(ToggleLocation{}).events, Which::record_location), true);
  EXPECT_FALSE(events::section(f(ToggleLocation{}).events, Which::video_settings));
  EXPECT_TRUE(f.stub->sent.empty());
}

// Calls record_command directly, without an update. An output that cannot serve is replaced by the
// default pattern: take.mp4 does for one camera but names no {camera} for several, and a stream
// address is replaced even for one.
TEST(VideoPanelCommands, ARecordingForSeveralCamerasNeedsAFileNamePerCamera) {
  struct Case {
    std::string output;
    bool several;
    bool default_pattern;
  };
  for (const auto& c : {
           Case{"/data/{camera}-{seq}.mp4", true, false},
           Case{"/data/take.mp4", false, false},
           Case{"/data/take.mp4", true, true},
           Case{"rtsp://127.0.0.1:8554/live", false, true},
       }) {
    SCOPED_TRACE(c.output);
    Fixture fx;
    fx.prefs.forward_output = c.output;
    fx.prefs.forward_bitrate = " 8M ";
    auto context = fx.context();
    // Set on a copy of the context, as the fixture's own context() names no destination.
    context.destination = "line-1";
    const auto f = record_command(context, fx.prefs, c.several);
    EXPECT_EQ(f.output, c.default_pattern ? prefs::default_recording_pattern() : c.output);
    // The chosen destination goes with a file of its own, never with a stream.
    EXPECT_EQ(f.destination, c.default_pattern ? std::nullopt : std::optional<std::string>("line-1"));
    EXPECT_EQ(f.bitrate, "8M");
    // The preference is in MiB and the command in bytes: 512 * 1024 * 1024 = 536,870,912.
    EXPECT_EQ(f.max_file_bytes, 512u * 1024 * 1024);
  }
}

TEST(VideoPanelUpdate, TheOutputChoiceKeepsEachOutput) {
  Fixture f;
  // A copy, because choosing the other output overwrites the preference.
  const std::string file = f.prefs.forward_output;
  EXPECT_FALSE(model(f.state, f.context(), f.prefs).forward_mode);
  // 1 is forwarding to a URL, 0 recording to a file. Choosing one puts the current output aside
  // and brings back the one kept for the other.
  f(ChooseRecordingDestination{1});
  EXPECT_TRUE(f.state.forward_chosen);
  EXPECT_EQ(f.prefs.forward_output, "") << "no stream address kept yet";
  EXPECT_EQ(status_line(model(f.state, f.context(), f.prefs)), "Enter a stream URL to forward to.");
  f(OutputEdited{"rtsp://cam.local:8554/live"});
  f(ChooseRecordingDestination{0});
  EXPECT_FALSE(f.state.forward_chosen);
  EXPECT_EQ(f.prefs.forward_output, file) << "the file template comes back";
  f(ChooseRecordingDestination{1});
  EXPECT_EQ(f.prefs.forward_output, "rtsp://cam.local:8554/live") << "and so does the address";

  f(VideoCodec{"h265"});
  f(ForwardEncoderText{"libx264"});
  f(ForwardBitrateText{"8M"});
  EXPECT_EQ(f.prefs.forward_codec, "h265");
  EXPECT_EQ(f.prefs.forward_bitrate, "8M");
  const auto m = model(f.state, f.context(), f.prefs);
  // The codec and encoder disagree, yet both are kept as entered; the conflict shows only in the
  // model built from them. The assertion guards the dereference on the next line.
  ASSERT_TRUE(m.encoder_problem);
  EXPECT_NE(m.encoder_problem->find("libx264 encodes h264"), std::string::npos) << *m.encoder_problem;
}

// The output choice's raised look slides to the option chosen with the
// eased 200 ms step, back from where it stands when the choice changes
// again; reduced motion puts it there at once.
TEST(VideoPanelUpdate, TheOutputChoiceSlidesToTheOptionShown) {
  using namespace std::chrono_literals;
  Fixture f;
  // Only reads where the look stands at a given time; it starts nothing.
  const auto position = [&f](Instant at, Motion motion = {}) {
    Context c = f.context();
    c.now = at;
    c.motion = motion;
    return model(f.state, c, f.prefs).output_position;
  };
  // Starts the slide: a message changes the choice, but the animation gets its new target only
  // from this pass, so each choice below is followed by one.
  const auto pass = [&f](Instant at, Motion motion = {}) { retarget(f.state, f.prefs, at, [&] { return motion; }); };
  const Instant t0 = f.now;
  // The first pass puts the look at its option without a slide.
  pass(t0);
  EXPECT_EQ(position(t0), 0.0f) << "on Record to file";
  EXPECT_FALSE(is_animating(f.state.output_anim, t0, {}));

  f(ChooseRecordingDestination{1});
  pass(t0);
  EXPECT_EQ(position(t0), 0.0f);
  EXPECT_TRUE(is_animating(f.state.output_anim, t0 + 90ms, {}));
  // Half of the 180 ms slide has gone by. An ease-out by the cube gives 1 - 0.5^3 = 0.875.
  EXPECT_FLOAT_EQ(*position(t0 + 90ms), 0.875f);
  EXPECT_EQ(position(t0 + 180ms), 1.0f);
  EXPECT_FALSE(is_animating(f.state.output_anim, t0 + 180ms, {}));

  // Back half-way through: it turns where it stands, for the distance left.
  f(ChooseRecordingDestination{0});
  pass(t0 + 200ms);
  // The target is unchanged since the pass at 200 ms, so the look is 50 ms into its way back, at
  // about (1 - 50/180)^3 = 0.377.
  pass(t0 + 250ms);
  const float turned = *position(t0 + 250ms);
  EXPECT_GT(turned, 0.0f);
  EXPECT_LT(turned, 1.0f);
  f(ChooseRecordingDestination{1});
  pass(t0 + 250ms);
  EXPECT_FLOAT_EQ(*position(t0 + 250ms), turned) << "no jump";
  // The time shrinks with the distance left: from about 0.377 there is 0.623 to go, which takes
  // about 112 ms instead of 180. The extra millisecond covers the rounding of the conversion.
  EXPECT_EQ(position(t0 + 250ms + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::duration<double>(0.18 * (1 - turned))) +
                     1ms),
            1.0f);

  // A stream address typed while Record to file is chosen shows forwarding.
  Fixture typed;
  typed(OutputEdited{"rtsp://cam.local:8554/live"});
  retarget(typed.state, typed.prefs, t0, [] { return Motion{}; });
  // Forwarding was never chosen here; the target follows from the output being an address.
  EXPECT_EQ(typed.state.output_anim.target(), 1.0f);

  // Reduced motion: there at once, never moving.
  Fixture still;
  still(ChooseRecordingDestination{1});
  retarget(still.state, still.prefs, t0, [] { return Motion{.reduce_motion = true}; });
  Context c = still.context();
  c.now = t0;
  // The motion setting goes to both the pass and the context, since the model reads the context's.
  c.motion = {.reduce_motion = true};
  EXPECT_EQ(model(still.state, c, still.prefs).output_position, 1.0f);
  EXPECT_FALSE(is_animating(still.state.output_anim, t0, c.motion));
}

// A start this window sent leaves, once confirmed, a note of the settings
// it was asked with on the running output's card; the note goes with the
// output (its camera gone, stopped or forwarding elsewhere), but stays
// while the camera's record is only carried over.
TEST(VideoPanelNotes, AConfirmedStartIsNotedUntilItsOutputGoes) {
  Fixture f;
  // A rate other than the default 30, so the note can match only if it was made from the settings
  // in use.
  f.prefs.forward_fps = 25;
  f.prefs.forward_bitrate = "8M";
  ASSERT_TRUE(events::raised<events::Withdraw>(f(StartRecording{}).events));
  replies::ForwardReply reply;
  reply.forwarding = "/tmp/rec/0001.mp4";
  f(RecordingStarted{"sim:0", reply});
  ASSERT_TRUE(f.state.output_notes.contains("sim:0"));
  const std::string note = f.state.output_notes.at("sim:0").note;
  EXPECT_EQ(note, pieces::codec_label(std::string(prefs::forward_codec(f.prefs.forward_codec)), 25, "8M",
                                       f.prefs.forward_encoder));
  // The note is kept by camera, but running_output has nothing to show it on until the snapshot
  // has the output.
  recording(f);
  const auto running = running_output(f.state, f.context());
  ASSERT_TRUE(running);
  EXPECT_EQ(running->note, note);

  struct Case {
    const char* what;
    std::function<void(Fixture&)> change;
    // Whether the note is still there after follow_snapshot.
    bool kept;
  };
  const Case cases[] = {
      {"still recording there", nullptr, true},
      {"carried over without its output", [](Fixture& g) {
         g.camera().forwarding.reset();
         g.camera().carried_over = true;
       }, true},
      {"stopped", [](Fixture& g) { g.camera().forwarding.reset(); }, false},
      {"forwarding elsewhere", [](Fixture& g) { g.camera().forwarding = "rtsp://127.0.0.1:8554/live"; }, false},
      {"gone from the list", [](Fixture& g) { g.snapshot.cameras[0].info.id = "sim:1"; }, false},
  };
  for (const auto& c : cases) {
    Fixture g;
    // Placed directly, to test follow_snapshot alone: the output's address first, then the text.
    // The address is what tells this output from another one on the same camera.
    g.state.output_notes["sim:0"] = {"/tmp/rec/0001.mp4", note};
    recording(g);
    // Applied after recording(), which would otherwise overwrite the change. With forwarding
    // cleared, carried_over alone decides whether the note stays.
    if (c.change) c.change(g);
    follow_snapshot(g.state, g.snapshot);
    EXPECT_EQ(g.state.output_notes.contains("sim:0"), c.kept) << c.what;
  }

  Fixture refused;
  refused(StartRecording{});
  refused(RecordingStarted{"sim:0", unexpected(Error("ffmpeg was not found"))});
  EXPECT_TRUE(refused.state.output_notes.empty()) << "a refused start leaves no note";
}

}  // namespace
}  // namespace rudivedava::gui::features::video_panel
