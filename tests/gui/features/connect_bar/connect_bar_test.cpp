// The connect bar's update on its own state: what Enter sends or checks
// first, which file check's answer counts, what a connect's answer keeps
// and says, and the tick's upkeep of the plan check and kept failures.
#include "gui/features/connect_bar/connect_bar.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "camera/failures.hpp"
#include "fixtures/owner.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/features/connect_bar/connect_bar_view.hpp"
#include "gui/features/keeping_session.hpp"
#include "gui/features/published.hpp"
#include "gui/platform/fake/fake.hpp"
#include "gui/scene/words.hpp"

namespace rudivedava::gui::features::connect_bar {
namespace {

using namespace std::chrono_literals;
using Stub = fixtures::KeepingSession;
using fixtures::published;

struct Fixture {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  std::shared_ptr<runtime::Threads> threads = std::make_shared<runtime::Threads>(std::chrono::seconds(2));
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop), threads};
  session::SessionSnapshot snapshot;
  std::vector<types::CameraInfo> known;
  Instant now{std::chrono::seconds(1000)};
  bool in_view = true;
  State state;

  Context context() {
    Context c{.snapshot = snapshot, .known = known, .families = rdv_fixtures::families()};
    c.timeout_ms = 4000;
    c.now = now;
    c.in_view = in_view;
    c.threads = threads.get();
    return c;
  }
  Update operator()(Msg m) { return update(state, m, context(), sender); }
  Update connect(const std::string& address) {
    return connect_bar::connect(state, context(), address, std::nullopt, false, sender);
  }
  Update enter(const std::string& text) {
    (*this)(ConnectAddressChanged{text});
    return (*this)(ConnectEntered{});
  }
  std::vector<std::string> connects() {
    std::vector<std::string> out;
    std::lock_guard l(stub->lock);
    for (const auto& s : stub->sent)
      if (s.op == "connect") out.push_back(std::get<session::Connect>(s.fields).camera);
    return out;
  }
  // The answer of the bar's last connect.
  Update answer(std::optional<Error> error) {
    return (*this)(Connected{state.attempts.back().id, std::move(error)});
  }
};

TEST(ConnectBarEnter, PlainTextConnectsAtOnceAPaddedOneIsCheckedFirst) {
  rdv_fixtures::TempDir dir;
  const std::string spaced_file = (dir.path() / "clip.mp4 ").string();
  std::ofstream(spaced_file) << "x";
  struct Case {
    std::string typed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"rtsp://cam.local/x", {"rtsp://cam.local/x"}},
      {" rtsp://cam.local/x ", {"rtsp://cam.local/x"}},  // no such file: the spaces go
      {spaced_file, {spaced_file}},                       // a file keeps its trailing space
      {"   ", {}},                                        // checked, then nothing
      {"", {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto u = f.enter(c.typed);
    if (f.state.address_check) {
      EXPECT_TRUE(f.connects().empty()) << "'" << c.typed << "' is checked first";
      auto checked = published(u.task);
      ASSERT_TRUE(checked && std::holds_alternative<AddressChecked>(*checked)) << "'" << c.typed << "'";
      u = f(*checked);
      EXPECT_FALSE(f.state.address_check);
    }
    EXPECT_EQ(f.connects(), c.want) << "'" << c.typed << "'";
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), !c.want.empty()) << "'" << c.typed << "'";
  }
}

TEST(ConnectBarEnter, OneCheckPerTextAndCameraAndNoneWhileItsConnectRuns) {
  Fixture f;
  f.enter(" cam ");
  ASSERT_TRUE(f.state.address_check);
  const auto first = f.state.address_check->id;
  f(ConnectEntered{});
  EXPECT_EQ(f.state.address_check->id, first) << "the same text again keeps the running check";
  f(AddressChecked{first, false});
  EXPECT_EQ(f.connects(), std::vector<std::string>{"cam"});

  // While that connect runs, the address with or without its spaces does nothing.
  f.enter("cam");
  f.enter(" cam ");
  EXPECT_FALSE(f.state.address_check);
  EXPECT_EQ(f.connects().size(), 1u);

  // Another selected camera: a new check replaces the old, whose answer is unread.
  f.enter(" other ");
  const auto replaced = f.state.address_check->id;
  f.snapshot.active_camera = "sim:1";
  f(ConnectEntered{});
  ASSERT_TRUE(f.state.address_check);
  EXPECT_EQ(f.state.address_check->camera, "sim:1");
  f(AddressChecked{replaced, true});
  EXPECT_EQ(f.connects().size(), 1u);
  f(AddressChecked{f.state.address_check->id, false});
  EXPECT_EQ(f.connects(), (std::vector<std::string>{"cam", "other"}));
}

// A probe held by a hung mount is never joined by another: the newest
// check waits, and starts once the old one answers, whatever it says.
TEST(ConnectBarEnter, TheNewestCheckWaitsForAProbeThatStillRuns) {
  for (const std::optional<bool> late : {std::optional<bool>(false), std::optional<bool>()}) {
    Fixture f;
    EXPECT_FALSE(f.enter(" /mnt/hung/a ").task.empty());
    const auto stuck = f.state.address_check->id;
    auto waiting = f.enter(" /mnt/hung/b ");
    EXPECT_TRUE(waiting.task.empty()) << "no second probe";
    EXPECT_TRUE(f.enter(" /mnt/hung/c ").task.empty());
    ASSERT_TRUE(f.state.address_check);
    const auto newest = f.state.address_check->id;
    EXPECT_NE(newest, stuck);
    EXPECT_EQ(f.state.address_probe, stuck);

    auto started = f(AddressChecked{stuck, late});
    EXPECT_FALSE(events::find<events::Notice>(started.events)) << "the old check's end is not the newest's";
    EXPECT_FALSE(started.task.empty()) << "the newest probe starts";
    EXPECT_EQ(f.state.address_probe, newest);
    f(AddressChecked{newest, false});
    EXPECT_EQ(f.connects(), std::vector<std::string>{"/mnt/hung/c"});
    EXPECT_FALSE(f.state.address_probe);
  }
}

TEST(ConnectBarEnter, ACheckWhoseAnswerNoLongerAppliesIsDropped) {
  struct Case {
    const char* what;
    void (*change)(Fixture&);
  };
  const Case cases[] = {
      {"the field edited", [](Fixture& f) { f(ConnectAddressChanged{" cam2 "}); }},
      {"another camera selected", [](Fixture& f) { f.snapshot.active_camera = "sim:3"; }},
      {"the field out of view", [](Fixture& f) { f.in_view = false; }},
  };
  for (const auto& c : cases) {
    for (const bool ticked : {true, false}) {
      Fixture f;
      f.enter(" cam ");
      const auto id = f.state.address_check->id;
      c.change(f);
      // Dropped by the tick, or when its answer comes first.
      if (ticked) {
        drop_stale_check(f.state, f.context());
        EXPECT_FALSE(f.state.address_check) << c.what;
      }
      f(AddressChecked{id, false});
      EXPECT_TRUE(f.connects().empty()) << c.what;
    }
  }
}

TEST(ConnectBarEnter, ACheckThatEndsUnansweredSaysSoAndAnUnsentConnectIsSaid) {
  Fixture f;
  f.enter(" cam ");
  auto u = f(AddressChecked{f.state.address_check->id, std::nullopt});
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not check the camera file path");
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail,
            "The filesystem worker stopped. Submit the address again to retry.");
  EXPECT_FALSE(f.state.address_check);
  EXPECT_TRUE(f.connects().empty());

  // No threads: the check ends at once, unanswered.
  f.threads.reset();
  f.sender.threads.reset();
  auto none = f.enter(" cam ");
  auto checked = published(none.task);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(std::get<AddressChecked>(*checked).is_file);

  // A connect the session refuses to queue is said at once, and nothing waits for it.
  Fixture g;
  g.stub->refuse = "the session is shutting down";
  u = g.enter("cam");
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not connect: the session is shutting down");
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, "the session is shutting down");
  EXPECT_FALSE(events::raised<events::Withdraw>(u.events));
  EXPECT_FALSE(connecting(g.state, std::nullopt));
}

TEST(ConnectBarAnswer, AFailureIsKeptWithoutItsSignInAndShakesTheRow) {
  struct Case {
    std::string typed, camera;
    Error error;
    std::string kept;  // empty: only without the sign-in
    bool notice;
  };
  const Case cases[] = {
      // An address without a sign-in part is its own redacted form: kept whole.
      {"rtsp://127.0.0.1:1/x", "rtsp://127.0.0.1:1/x", Error("rtsp://127.0.0.1:1/x refused; is rtsp://127.0.0.1:1/x the camera?"),
       "rtsp://127.0.0.1:1/x refused; is rtsp://127.0.0.1:1/x the camera?", true},
      {"rtsp://u:p@127.0.0.1:1/x", "rtsp://127.0.0.1:1/x",
       Error("could not open rtsp://u:p@127.0.0.1:1/x: refused (u:p@127.0.0.1)"), "", true},
      // The session quoting the address in another form (its port added):
      // the sign-in goes from every address in the text.
      {"rtsp://admin:hunter2secret@cam.local/x", "rtsp://cam.local/x",
       Error("DESCRIBE rtsp://admin:hunter2secret@cam.local:554/x failed\nat rtsp://admin:hunter2secret@cam.local:554/x"),
       "", true},
      // A sign-in asked for: the sheet asks, no notice repeats it.
      {"rtsp://192.0.2.7/live", "rtsp://192.0.2.7/live", logins::auth_error("rtsp://192.0.2.7/live", false), "", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.enter(c.typed);
    ASSERT_TRUE(connecting(f.state, std::nullopt)) << c.typed;
    f.now += 10ms;
    const auto u = f.answer(c.error);
    EXPECT_FALSE(connecting(f.state, std::nullopt)) << c.typed;
    ASSERT_TRUE(f.state.failures.count(c.typed)) << c.typed;
    const std::string& kept = f.state.failures[c.typed].message;
    if (!c.kept.empty()) {
      EXPECT_EQ(kept, c.kept);
    }
    EXPECT_EQ(f.state.shakes[c.typed], f.now) << c.typed;
    EXPECT_TRUE(shaking(f.state, f.now + kShakeTime - 1ms));
    EXPECT_FALSE(shaking(f.state, f.now + kShakeTime));
    EXPECT_EQ((events::find<events::Notice>(u.events) != nullptr), c.notice) << c.typed;
    if (events::find<events::Notice>(u.events)) {
      EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not connect: " + notice::first_line(kept));
      EXPECT_EQ(events::find<events::Notice>(u.events)->detail, kept);
      EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::error);
    }
    for (const auto* secret : {"u:p@", "hunter2secret"})
      for (const auto& said :
           {kept, events::find<events::Notice>(u.events)
                      ? events::find<events::Notice>(u.events)->text + *events::find<events::Notice>(u.events)->detail
                      : std::string()})
        EXPECT_EQ(said.find(secret), std::string::npos) << said;
    ASSERT_TRUE(events::find<Outcome>(u.events));
    EXPECT_TRUE(events::find<Outcome>(u.events)->error);
    EXPECT_EQ(events::find<Outcome>(u.events)->camera, c.camera);
  }
}

TEST(ConnectBarAnswer, TheSheetsSignInIsHandedBackOnlyWhenItWorkedAndWasNotCancelled) {
  struct Case {
    const char* what;
    bool remember, dismissed, fails;
    bool saved;
  };
  const Case cases[] = {
      {"remembered", true, false, false, true},
      {"for this connection only", false, false, false, false},
      {"cancelled meanwhile", true, true, false, false},
      {"refused", true, false, true, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    connect(f.state, f.context(), "rtsp://192.0.2.7/live", logins::Login("ada", "pw"), c.remember, f.sender);
    {
      std::lock_guard l(f.stub->lock);
      const auto& sent = std::get<session::Connect>(f.stub->sent.back().fields);
      ASSERT_TRUE(sent.login);
      EXPECT_EQ(sent.login->user, "ada");
      EXPECT_EQ(sent.timeout_ms, 4000u);
    }
    if (c.dismissed) dismiss_sign_in(f.state, [](const std::string& camera) { return camera == "rtsp://192.0.2.7/live"; });
    const auto u = f.answer(c.fails ? std::optional(logins::auth_error("rtsp://192.0.2.7/live", true)) : std::nullopt);
    ASSERT_TRUE(events::find<Outcome>(u.events)) << c.what;
    const auto& o = *events::find<Outcome>(u.events);
    EXPECT_TRUE(o.login_supplied) << c.what;
    EXPECT_EQ(o.dismissed, c.dismissed) << c.what;
    EXPECT_EQ(o.to_save.has_value(), c.saved) << c.what;
    EXPECT_EQ(o.error.has_value(), c.fails) << c.what;
  }
  // A sign-in inside the address goes as the sign-in, never in the name, and is never remembered.
  Fixture f;
  f.enter("rtsp://u:p@cam.local/x");
  {
    std::lock_guard l(f.stub->lock);
    const auto& sent = std::get<session::Connect>(f.stub->sent.back().fields);
    EXPECT_EQ(sent.camera, "rtsp://cam.local/x");
    ASSERT_TRUE(sent.login);
    EXPECT_EQ(sent.login->password, "p");
  }
  const auto u = f.answer(std::nullopt);
  ASSERT_TRUE(events::find<Outcome>(u.events));
  EXPECT_EQ(events::find<Outcome>(u.events)->address_user, "u");
  EXPECT_FALSE(events::find<Outcome>(u.events)->to_save);
}

TEST(ConnectBarAnswer, ACameraThatNeedsReopeningIsOfferedUntilItGoes) {
  Fixture f;
  f.enter("gige:192.0.2.9");
  f.answer(Error(camera::reopen_code, "camera controller privilege was lost"));
  f(ReopenNeeded{"sim:0"});
  EXPECT_EQ(f.state.reopen_needed, (std::set<std::string>{"gige:192.0.2.9", "sim:0"}));
  session::CameraSnapshot c;
  c.info.id = "sim:0";
  f.snapshot.cameras = {c};
  EXPECT_TRUE(upkeep_due(f.state, false)) << "cameras to reopen are kept";
  upkeep(f.state, f.context(), false);
  EXPECT_EQ(f.state.reopen_needed, std::set<std::string>{"sim:0"}) << "the camera that went";
}

// A camera another application holds (a viewer just killed keeps it until
// the camera's heartbeat time-out lapses) is waited for: said once, tried
// again by the tick once a usual time-out has passed in silence, then after
// twice as long each time, connected once it is free; the person may stop
// waiting, and after a while the bar stops by itself.
TEST(ConnectBarAnswer, ACameraAnotherApplicationHoldsIsTriedAgainUntilItIsFreeOrCancelled) {
  const Error held(camera::held_code,
                   "camera is controlled by another application; if that application has gone, its control lapses "
                   "within the camera's heartbeat time-out of 3s");
  const auto tick = [](Fixture& f) {
    Update u = upkeep(f.state, f.context(), false);
    if (auto m = published(u.task)) return f(*m);
    return Update{};
  };
  for (const bool cancel : {false, true}) {
    Fixture f;
    f.enter("gige:192.0.2.9");
    Update u = f.answer(held);
    ASSERT_TRUE(f.state.waiting);
    ASSERT_TRUE(events::find<events::Notice>(u.events));
    EXPECT_EQ(events::find<events::Notice>(u.events)->text,
              "Waiting for control of gige:192.0.2.9: another application holds it");
    EXPECT_EQ(events::find<events::Notice>(u.events)->level, notice::Level::warning);
    EXPECT_EQ(waiting_line(f.state), events::find<events::Notice>(u.events)->text);
    EXPECT_TRUE(f.state.failures.empty()) << "no failure while it is waited for";
    EXPECT_TRUE(upkeep_due(f.state, false));
    f.now += kHeldFirstRetry - 1ms;
    EXPECT_FALSE(events::raised<events::Withdraw>(tick(f).events)) << "not before the usual time-out has passed";
    f.now += 1ms;
    EXPECT_TRUE(events::raised<events::Withdraw>(tick(f).events));
    EXPECT_EQ(f.connects().size(), 2u);
    EXPECT_FALSE(events::raised<events::Withdraw>(tick(f).events)) << "one try at a time";
    EXPECT_FALSE(events::find<events::Notice>(f.answer(held).events)) << "said once";
    f.now += kHeldFirstRetry;
    EXPECT_FALSE(events::raised<events::Withdraw>(tick(f).events)) << "twice as long the second time";
    if (cancel) {
      u = f(StopWaiting{});
      EXPECT_FALSE(f.state.waiting);
      EXPECT_FALSE(waiting_line(f.state));
      ASSERT_TRUE(events::find<events::Notice>(u.events));
      EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Stopped waiting for control of gige:192.0.2.9");
      EXPECT_EQ(f.state.failures.count("gige:192.0.2.9"), 1u) << "the field keeps why";
      f.now += kHeldFirstRetry;
      tick(f);
      EXPECT_EQ(f.connects().size(), 2u);
      continue;
    }
    f.now += kHeldFirstRetry;
    tick(f);
    ASSERT_EQ(f.connects().size(), 3u);
    u = f.answer(std::nullopt);
    EXPECT_FALSE(f.state.waiting) << "connected";
    EXPECT_TRUE(events::find<Outcome>(u.events));
  }
  // Held for longer than the bar waits: it gives up and says why.
  Fixture f;
  f.enter("gige:192.0.2.9");
  f.answer(held);
  for (int tries = 0; f.state.waiting && tries < 10; ++tries) {
    f.now = f.state.waiting->next;
    tick(f);
    f.answer(held);
  }
  EXPECT_FALSE(f.state.waiting);
  EXPECT_LE(f.connects().size(), 6u);
  EXPECT_EQ(f.state.failures.count("gige:192.0.2.9"), 1u) << "the field says why";
}

// A stream that stops by itself with a new error (a camera killed
// mid-stream) offers Reconnect; one stopped without a new error (a Stop, by
// this window or another client) does not; a camera streaming again needs
// it no more.
TEST(ConnectBarStreams, AStreamThatStoppedByItselfWithAnErrorOffersReconnect) {
  Fixture f;
  const auto seen = [&f](std::vector<std::tuple<std::string, bool, std::optional<std::string>>> cameras) {
    std::vector<session::CameraSnapshot> list;
    for (auto& [id, streaming, error] : cameras) {
      session::CameraSnapshot c;
      c.info.id = id;
      c.streaming = streaming;
      c.last_error = error;
      list.push_back(std::move(c));
    }
    follow_streams(f.state, list);
  };
  const std::string killed = "gige:192.0.2.9", stopped = "sim:0";
  seen({{killed, true, "Stream lost; earlier"}, {stopped, true, std::nullopt}});
  EXPECT_TRUE(f.state.reopen_needed.empty());
  seen({{killed, false, "Acquisition stopped after repeated transport errors"}, {stopped, false, std::nullopt}});
  EXPECT_EQ(f.state.reopen_needed, std::set<std::string>{killed});
  seen({{killed, false, "Acquisition stopped after repeated transport errors"}, {stopped, true, "old"}});
  seen({{killed, false, "Acquisition stopped after repeated transport errors"}, {stopped, false, "old"}});
  EXPECT_EQ(f.state.reopen_needed, std::set<std::string>{killed}) << "the same error as before is no new one";
  seen({{killed, true, std::nullopt}});
  EXPECT_TRUE(f.state.reopen_needed.empty()) << "streaming again";
  EXPECT_EQ(f.state.streaming.size(), 1u) << "the camera that went is forgotten";
}

TEST(ConnectBarOpen, TheWindowsOwnConnectsSayTheirFailureAndKeepNothingForTheField) {
  struct Case {
    const char* what;
    std::optional<Error> error;
    std::optional<types::CameraInfo> connected;
    std::optional<std::string> said;
  };
  types::CameraInfo ex42;
  ex42.model = "EX-42";
  const Case cases[] = {
      {"connected", std::nullopt, ex42, "Connected to EX-42"},
      {"connected, no model", std::nullopt, std::nullopt, "Connected"},
      {"refused", Error("usb:EX0042: permission denied"), {}, "Could not connect: usb:EX0042: permission denied"},
      // A sign-in asked for: the sheet asks, no notice repeats it.
      {"asked for a sign-in", logins::auth_error("rtsp://192.0.2.7/live", false), {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto sent = f(OpenCamera{"usb:EX0042"});
    EXPECT_TRUE(events::raised<events::Withdraw>(sent.events));
    EXPECT_EQ(f.connects(), std::vector<std::string>{"usb:EX0042"});
    EXPECT_TRUE(f(OpenCamera{"usb:EX0042"}).task.empty()) << "once while it connects";
    EXPECT_TRUE(connecting(f.state, std::string("usb:EX0042")));
    const auto u = f(Connected{f.state.attempts.back().id, c.error, c.connected});
    EXPECT_FALSE(connecting(f.state, std::nullopt));
    ASSERT_TRUE(events::find<Outcome>(u.events));
    EXPECT_EQ(events::find<Outcome>(u.events)->camera, "usb:EX0042");
    EXPECT_EQ(events::find<Outcome>(u.events)->error.has_value(), c.error.has_value());
    EXPECT_EQ(events::find<events::Notice>(u.events) ? std::optional(events::find<events::Notice>(u.events)->text)
                                                     : std::nullopt,
              c.said);
    if (events::find<events::Notice>(u.events)) {
      EXPECT_EQ(events::find<events::Notice>(u.events)->level, c.error ? notice::Level::error : notice::Level::info);
    }
    EXPECT_TRUE(f.state.failures.empty()) << "the field's line is the typed address's only";
    EXPECT_EQ(f.state.card_failures.count("usb:EX0042"), c.error && c.said ? 1u : 0u) << "the card says why";
    EXPECT_FALSE(shaking(f.state, f.now));
    f(OpenCamera{"usb:EX0042"});
    EXPECT_TRUE(f.state.card_failures.empty()) << "tried again";
  }
  // Refused by the session: said at once, nothing waits.
  Fixture f;
  f.stub->refuse = "the session is closing";
  const auto u = open(f.state, f.context(), "sim:0", f.sender);
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not connect: the session is closing");
  EXPECT_FALSE(connecting(f.state, std::nullopt));
}

TEST(ConnectBarOpen, TryingTheSimulatorOpensTheFirstSimulatedCameraNotInTheSession) {
  Fixture f;
  for (const char* id : {"sim:0", "usb:EX0042", "sim:2"}) {
    session::CameraSnapshot c;
    c.info.id = id;
    f.snapshot.cameras.push_back(c);
  }
  EXPECT_TRUE(events::raised<events::Withdraw>(f(TrySimulator{}).events));
  EXPECT_EQ(f.connects(), std::vector<std::string>{"sim:1"});
  EXPECT_TRUE(f(TrySimulator{}).task.empty()) << "once while it connects";
}

TEST(ConnectBarWelcome, ForgettingIsTheWindowsAndTheSettingsThatCannotOpenAreSaid) {
  Fixture f;
  const auto forgot = f(ForgetRecent{"rtsp://192.0.2.7/live"});
  ASSERT_TRUE(events::find<DropRecent>(forgot.events));
  EXPECT_EQ(events::find<DropRecent>(forgot.events)->camera, "rtsp://192.0.2.7/live");
  EXPECT_TRUE(forgot.task.empty());
  EXPECT_TRUE(f.connects().empty());
  // Without a way to start the desktop's settings, the button says why.
  const auto privacy = f(OpenCameraPrivacy{});
  ASSERT_TRUE(events::find<events::Notice>(privacy.events));
  EXPECT_EQ(events::find<events::Notice>(privacy.events)->text,
            "Could not open the camera privacy settings: this window cannot start the desktop's settings");
  EXPECT_EQ(events::find<events::Notice>(privacy.events)->detail, std::nullopt);
}

TEST(ConnectBarDisconnect, ADisconnectIsSentOnceAndAReconnectFollowsOnlyWhenTheCameraWent) {
  struct Case {
    const char* what;
    bool reconnect;
    std::optional<Error> error;
    bool connects_again;
    std::optional<std::string> said;
  };
  const Case cases[] = {
      {"gone", false, std::nullopt, false, "Disconnected"},
      {"gone, to reconnect", true, std::nullopt, true, std::nullopt},
      {"refused, to reconnect", true, Error("the camera is recording"), false,
       "Could not disconnect: the camera is recording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const auto sent = f(DisconnectCamera{"sim:0", c.reconnect});
    EXPECT_TRUE(events::raised<events::Withdraw>(sent.events));
    EXPECT_TRUE(f(DisconnectCamera{"sim:0", c.reconnect}).task.empty()) << "once";
    EXPECT_TRUE(disconnecting(f.state, std::string("sim:0")));
    EXPECT_FALSE(disconnecting(f.state, std::string("sim:1")));
    {
      std::lock_guard l(f.stub->lock);
      ASSERT_EQ(f.stub->sent.size(), 1u);
      EXPECT_EQ(f.stub->sent[0].op, "disconnect");
      EXPECT_EQ(f.stub->sent[0].camera, "sim:0") << "sent to the camera it ends";
    }
    const auto u = f(Disconnected{f.state.disconnects.back().id, c.error});
    EXPECT_FALSE(disconnecting(f.state, std::nullopt));
    EXPECT_TRUE(events::raised<events::Operation>(u.events));
    EXPECT_EQ(events::find<events::Notice>(u.events) ? std::optional(events::find<events::Notice>(u.events)->text)
                                                     : std::nullopt,
              c.said);
    EXPECT_EQ(connecting(f.state, std::string("sim:0")), c.connects_again);
    // Connected again as if typed: the field holds it.
    EXPECT_EQ(f.state.address, c.connects_again ? "sim:0" : "");
    EXPECT_EQ(f.connects().size(), c.connects_again ? 1u : 0u);
  }
  // A camera that needs reopening says so on a disconnect's failure too.
  Fixture f;
  disconnect(f.state, f.context(), "sim:0", false, f.sender);
  f(Disconnected{f.state.disconnects.back().id, Error(camera::reopen_code, "camera controller privilege was lost")});
  EXPECT_TRUE(f.state.reopen_needed.count("sim:0"));
}

TEST(ConnectBarLaunch, ACameraTheCommandLineCouldNotConnectIsAnsweredAtOnce) {
  Fixture f;
  auto u = failed_at_launch(f.state, f.context(), "rtsp://192.0.2.7/live", Error("Connection refused"));
  EXPECT_EQ(f.state.address, "rtsp://192.0.2.7/live");
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->text, "Could not connect: Connection refused");
  EXPECT_TRUE(f.state.failures.count("rtsp://192.0.2.7/live"));
  EXPECT_TRUE(f.connects().empty()) << "nothing is sent again";
  EXPECT_FALSE(connecting(f.state, std::nullopt));

  // An address with a sign-in part stays out of the field.
  Fixture g;
  u = failed_at_launch(g.state, g.context(), "rtsp://u:p@192.0.2.7/live", logins::auth_error("rtsp://192.0.2.7/live", true));
  EXPECT_EQ(g.state.address, "");
  EXPECT_FALSE(events::find<events::Notice>(u.events)) << "the sheet asks";
  ASSERT_TRUE(events::find<Outcome>(u.events));
  EXPECT_TRUE(events::find<Outcome>(u.events)->login_supplied);
  EXPECT_EQ(events::find<Outcome>(u.events)->address_user, "u");
  EXPECT_EQ(events::find<Outcome>(u.events)->camera, "rtsp://192.0.2.7/live");
}

TEST(ConnectBarUpkeep, ARestedTextIsCheckedOnceAndItsAnswerMakesThePlan) {
  rdv_fixtures::TempDir dir;
  const std::string file = (dir.path() / "clip.mp4").string();
  std::ofstream(file) << "x";
  Fixture f;
  EXPECT_FALSE(upkeep_due(f.state, true)) << "no text to plan";
  f(ConnectAddressChanged{" " + file + " "});
  EXPECT_FALSE(f.state.plan);
  EXPECT_TRUE(upkeep_due(f.state, false)) << "a text that may rest into a check";
  f.now += 299ms;
  EXPECT_TRUE(upkeep(f.state, f.context(), false).task.empty()) << "the text has not rested";
  f.now += 1ms;
  auto u = upkeep(f.state, f.context(), false);
  EXPECT_EQ(f.state.plan_check, file);
  EXPECT_EQ(status(f.state, f.context()).text, "Checking file path…");
  EXPECT_TRUE(upkeep(f.state, f.context(), false).task.empty()) << "one check at a time";
  auto checked = published(u.task);
  ASSERT_TRUE(checked);
  f(*checked);
  EXPECT_FALSE(f.state.plan_check);
  EXPECT_EQ(f.state.plan, "Will try the video file");
  EXPECT_TRUE(upkeep(f.state, f.context(), false).task.empty()) << "an answered text is not checked again";
  EXPECT_FALSE(upkeep_due(f.state, false)) << "a planned text rests";
  EXPECT_TRUE(upkeep_due(f.state, true)) << "planned again against new cameras";

  // An answer for a text no longer checked is not kept.
  f(PlanChecked{"elsewhere", true});
  EXPECT_NE(f.state.plan_checked->first, "elsewhere");
}

TEST(ConnectBarUpkeep, FailuresEndWhenTheFieldMovesOnOrTheCameraAppears) {
  Fixture f;
  f.state.failures = {{"a", {"no", {}}}, {"b", {"no", {}}}, {"c", {"no", {}}}};
  f.state.address = " a ";
  f(ConnectAddressChanged{"b"});
  EXPECT_FALSE(f.state.failures.count("a")) << "the text before, white space ignored";
  EXPECT_TRUE(f.state.failures.count("b")) << "not the new text";
  session::CameraSnapshot by_serial, by_address;
  by_serial.info.id = "x";
  by_serial.info.serial = "b";
  by_address.info.id = "y";
  by_address.info.address = "c";
  f.snapshot.cameras = {by_serial, by_address};
  EXPECT_TRUE(upkeep_due(f.state, false)) << "failures are kept";
  upkeep(f.state, f.context(), false);
  EXPECT_TRUE(f.state.failures.empty());
}

// The password sent with the sheet's sign-in is in nothing said or kept,
// however short, whatever the session's text holds.
TEST(ConnectBarAnswer, ThePasswordSentIsInNoTextOfItsFailure) {
  Fixture f;
  connect_bar::connect(f.state, f.context(), "rtsp://192.0.2.7/live", logins::Login("ada", "k9"), false, f.sender);
  const auto u = f.answer(Error("camera said: bad credentials ada/k9 (k9)"));
  const std::string& kept = f.state.failures["rtsp://192.0.2.7/live"].message;
  EXPECT_EQ(kept, "camera said: bad credentials ada/[redacted] ([redacted])");
  ASSERT_TRUE(events::find<events::Notice>(u.events));
  EXPECT_EQ(events::find<events::Notice>(u.events)->detail, kept);
  EXPECT_EQ(events::find<events::Notice>(u.events)->text.find("k9"), std::string::npos)
      << events::find<events::Notice>(u.events)->text;
  ASSERT_TRUE(events::find<Outcome>(u.events));
  EXPECT_EQ(events::find<Outcome>(u.events)->said, kept) << "as the sheet shows it";
}

// Eight failures are kept of each kind: a ninth address pushes out the
// oldest, wherever it sorts; one already kept is renewed, not added.
TEST(ConnectBarAnswer, TheNewestEightFailuresAreKept) {
  Fixture f;
  for (int n = 0; n < 8; ++n) {
    f.now += 1s;
    f.connect(fmt::format("rtsp://192.0.2.{}/live", 9 - n));
    f.answer(Error("timed out"));
  }
  ASSERT_EQ(f.state.failures.size(), 8u);
  f.now += 1s;
  f.connect("rtsp://192.0.2.9/live");  // the oldest, tried again and failing anew
  f.answer(Error("refused"));
  EXPECT_EQ(f.state.failures.size(), 8u);
  EXPECT_EQ(f.state.failures["rtsp://192.0.2.9/live"].message, "refused");
  f.now += 1s;
  f.connect("rtsp://192.0.2.100/live");
  f.answer(Error("timed out"));
  ASSERT_EQ(f.state.failures.size(), 8u);
  EXPECT_FALSE(f.state.failures.count("rtsp://192.0.2.8/live")) << "now the oldest";
  EXPECT_TRUE(f.state.failures.count("rtsp://192.0.2.9/live"));
  EXPECT_TRUE(f.state.failures.count("rtsp://192.0.2.100/live"));

  for (int n = 0; n < 9; ++n) {
    f.now += 1s;
    note_failure(f.state, fmt::format("sim:{}", n), "no answer", f.now);
  }
  EXPECT_EQ(f.state.card_failures.size(), 8u);
  EXPECT_FALSE(f.state.card_failures.count("sim:0"));
}

// A scene's connects are held, never sent: the scene's first camera and a
// stream at start-up, the first camera alone once the cameras stream; a
// failed card is only noted.
TEST(ConnectBarScene, HeldConnectsAreTheScenesFirstCameraAndAStream) {
  scene::Table<State> words;
  words.add(scene_words());
  const std::string first = scene::fixture_camera_ids(1).front();
  State start;
  EXPECT_FALSE(words.start_up(start, "side-connecting", {}));
  ASSERT_EQ(start.attempts.size(), 2u);
  EXPECT_EQ(start.attempts[0].camera, first);
  EXPECT_EQ(start.attempts[1].camera, "rtsp://operator:s3cret@192.168.1.50:8554/line-1?token=abc");
  EXPECT_EQ(held(start), 2u);

  State live;
  EXPECT_TRUE(words.start_up(live, "inspector-connecting", {})) << "it waits for the cameras";
  EXPECT_TRUE(live.attempts.empty());
  EXPECT_TRUE(words.live(live, "inspector-connecting", {}));
  ASSERT_EQ(live.attempts.size(), 1u);
  EXPECT_EQ(live.attempts[0].camera, first);
  EXPECT_EQ(held(live), 1u);

  State failed;
  const scene::Moment at{.now = Instant(std::chrono::seconds(77))};
  EXPECT_FALSE(words.start_up(failed, "side-card-failed", at));
  ASSERT_EQ(failed.card_failures.size(), 1u);
  EXPECT_EQ(failed.card_failures[first].message, "the camera did not answer within 5 s");
  EXPECT_EQ(failed.card_failures[first].at, at.now) << "at the scene's clock";
  EXPECT_TRUE(failed.attempts.empty()) << "nothing is sent or held";
}

// The network scan shows where GigE Vision is in play, a recent GigE
// camera and an earlier scan's report included; "Report" only once a
// report exists, so a closed report can be opened again without scanning.
TEST(ConnectBarModel, TheScanShowsWhereGigEIsInPlayAndReportOnceAScanReported) {
  struct Case {
    std::string_view what;
    bool recent_gige, report, report_open;
    bool scan, report_button;
  };
  const Case cases[] = {
      {"nothing of GigE", false, false, false, false, false},
      {"a recent GigE camera", true, false, false, true, false},
      {"a report", false, true, false, true, true},
      {"the report sheet open", false, false, true, true, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.report) f.snapshot.network_scan = network::NetworkScan{};
    ViewFacts facts;
    facts.report_open = c.report_open;
    if (c.recent_gige) facts.recent_transports = {std::nullopt, types::Transport::of("gig_e")};
    else facts.recent_transports = {types::Transport::of("usb3")};
    const sidebar::BarModel m = model(f.state, f.context(), facts);
    EXPECT_EQ(m.network_scan, c.scan) << c.what;
    EXPECT_EQ(m.report, c.report_button) << c.what;
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::connect_bar
