// The camera sign-in sheet in the window: the connect a refusal opens it
// for, the sign-in it sends, remembering it in the saved sign-ins store only
// when it worked and may be kept, forgetting saved ones, and what the sheet
// and the screen reader show of a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fixtures/temp_dir.hpp"
#include "gui/features/memory_logins.hpp"
#include "gui/features/settings_window/settings_window_view.hpp"
#include "gui/sheet/sheet.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "login_address/address.hpp"
#include "rig.hpp"

namespace rudivedava::gui {
namespace {

Message input(features::sign_in::Msg in) { return sign_in_msg(std::move(in)); }
Message password(std::string_view text) { return input(features::sign_in::PasswordEdit{features::sign_in::Password(text)}); }

const platform::Node* with_role(const std::vector<platform::Node>& nodes, platform::Role role) {
  for (const auto& n : nodes)
    if (n.role == role) return &n;
  return nullptr;
}

struct SignInRig {
  rdv_fixtures::TempDir dir{"rdv-sign-in"};
  std::shared_ptr<features::fixtures::MemoryStore> store = std::make_shared<features::fixtures::MemoryStore>();
  Rig rig;
  Workbench w;
  explicit SignInRig(bool remembering = true) : w(start(remembering)) {
    // The store is read on the sign-in worker at boot; its list comes with the first tick.
    if (remembering) settle_jobs(rig.tick(w));
  }
  Workbench start(bool remembering) {
    if (remembering) rig.launch.sign_ins = logins::Logins(dir.path(), store);
    return rig.boot();
  }
  Stub::Sent& last() { return rig.stub->sent.back(); }
  const session::Connect& last_connect() { return std::get<session::Connect>(last().fields); }
  // The task of the last connect sent, which hands its answer back.
  Task connecting;
  void connect(const std::string& address) {
    w.update_window(connect_bar_msg(features::connect_bar::ConnectAddressChanged{address}));
    connecting = w.update_window(connect_bar_msg(features::connect_bar::ConnectEntered{}));
  }
  void submit() { connecting = w.update_window(input(features::sign_in::Submit{})); }
  // What hearing the connect's answer started (a save of its sign-in).
  Task answered;
  void hear() {
    const auto answer = yielded<msg::ConnectBar>(connecting);
    ASSERT_TRUE(answer) << "the connect was not answered";
    answered = w.update_window(*answer);
  }
  Task fail(Error e) {
    last().reply.set_exception(std::make_exception_ptr(std::move(e)));
    hear();
    return rig.tick(w);
  }
  void succeed() {
    last().reply.set_value(json::Value{{"connected", nullptr}, {"worker_pid", 7}});
    hear();
    rig.tick(w);
  }
  // The sign-in job the task started, answered as the sheet's input.
  void settle_jobs(const Task& job) {
    const auto reply = yielded<msg::SignIn>(job);
    ASSERT_TRUE(reply) << "the job did not answer";
    w.update_window(*reply);
  }
  // Whether the task started a sign-in job (one that answers within 100 ms).
  bool job_started(const Task& t) { return yielded<msg::SignIn>(t, 50).has_value(); }
};

const std::string kCamera = "rtsp://192.0.2.7:8554/live";

TEST(SignInSheet, ARefusedConnectAsksForASignInThenConnectsAndRemembersIt) {
  SignInRig r;
  r.connect(kCamera);
  // The tick that opens the sheet puts the caret into the empty user name.
  EXPECT_EQ(r.fail(logins::auth_error(kCamera, false)).operations().size(), 1u);
  ASSERT_TRUE(r.w.sign_in->sheet);
  EXPECT_EQ(r.w.sign_in->sheet->address, kCamera);
  EXPECT_EQ(front_sheet(r.w), SheetKind::sign_in);
  EXPECT_FALSE(r.w.notices->shown) << "the sheet asks; no failure notice repeats it";
  EXPECT_FALSE(r.w.sign_in->sheet->focus_pending);
  EXPECT_TRUE(r.rig.tick(r.w).operations().empty()) << "once";
  {
    Drawn d(r.w);
    EXPECT_TRUE(d.shows("192.0.2.7:8554/live needs a user name and password."));
    EXPECT_TRUE(d.shows("Remember on this computer"));
    EXPECT_TRUE(d.shows("Saved in your credential store."));
  }

  r.w.update_window(input(features::sign_in::User{" ada "}));
  r.w.update_window(password("correct horse"));
  r.submit();
  ASSERT_TRUE(r.w.sign_in->sheet);
  EXPECT_TRUE(r.w.sign_in->sheet->signing_in);
  EXPECT_TRUE(r.w.sign_in->sheet->password.empty()) << "the sheet lets the password go once it is sent";
  ASSERT_EQ(r.last().op, "connect");
  ASSERT_TRUE(r.last_connect().login);
  EXPECT_EQ(r.last_connect().login->user, "ada");
  EXPECT_EQ(r.last_connect().login->password, "correct horse");
  {
    Drawn d(r.w);
    EXPECT_TRUE(d.shows("Signing in…"));
  }
  // While it runs, typing and the toggle change nothing.
  r.w.update_window(input(features::sign_in::User{"eve"}));
  r.w.update_window(input(features::sign_in::Remember{false}));
  EXPECT_EQ(r.w.sign_in->sheet->user, " ada ");
  EXPECT_TRUE(r.w.sign_in->sheet->remember);

  r.succeed();
  EXPECT_FALSE(r.w.sign_in->sheet) << "connected: the sheet closes";
  r.settle_jobs(r.answered);
  EXPECT_EQ(r.w.sign_in->saved, (std::map<std::string, std::string>{{kCamera, "ada"}}));
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Signed in to 192.0.2.7:8554. Saved on this computer.");
  // The user name went to the sign-in list, the password only to the credential store.
  const auto saved = logins::Logins(r.dir.path(), r.store).remembered(kCamera);
  ASSERT_TRUE(std::holds_alternative<logins::Login>(saved));
  EXPECT_EQ(std::get<logins::Login>(saved).password, "correct horse");
  std::ifstream list(r.dir.path() / "camera-logins.json");
  std::stringstream text;
  text << list.rdbuf();
  EXPECT_NE(text.str().find("\"ada\""), std::string::npos);
  EXPECT_EQ(text.str().find("correct horse"), std::string::npos);
  ASSERT_EQ(Inside::settings_model(r.w).sign_ins.size(), 1u) << "the Settings window lists it at once";
  EXPECT_EQ(Inside::settings_model(r.w).sign_ins[0].key, kCamera);
}

TEST(SavedSignIns, TheSheetAndTheSettingsShareOneStore) {
  SignInRig r;
  // Saved by another window of this computer since this one started.
  const logins::Logins other(r.dir.path(), r.store);
  other.save(kCamera, logins::Login("ada", "pw-one"));
  other.save("rtsp://10.0.0.7:554/stream", logins::Login("bob", "pw-two"));
  // Read on the sign-in worker: the list comes as the sheet's message.
  r.settle_jobs(r.w.update_window(settings_msg(features::settings_window::ShowSettings{true})));
  auto rows = Inside::settings_model(r.w).sign_ins;
  ASSERT_EQ(rows.size(), 2u) << "opening the settings reads the store again";
  EXPECT_EQ(rows[0].key, "rtsp://10.0.0.7:554/stream");
  EXPECT_EQ(rows[1].key, kCamera);
  EXPECT_EQ(features::sign_in::saved_user(*r.w.sign_in, sign_in_context(r.w), kCamera), "ada")
      << "the sheet finds the same sign-ins";

  // Forget from the settings row asks first, naming the address; then the
  // store loses the name and the password.
  EXPECT_FALSE(r.job_started(r.w.update_window(settings_msg(features::settings_window::AskForget{"rtsp://10.0.0.7:554/stream"}))));
  {
    Drawn d(r.w,
            ui::map(features::settings_window::view(Inside::settings_model(r.w), Palette::from(r.w.theme(r.w.window))),
                    settings_msg),
            Size{520, 1600});
    const auto nodes = d.nodes();
    const auto question = std::find_if(nodes.begin(), nodes.end(), [](const platform::Node& n) {
      return n.role == platform::Role::alert_dialog && n.label.starts_with("Forget the saved sign-in for 10.0.0.7");
    });
    ASSERT_NE(question, nodes.end()) << "the row asks, naming the address";
  }
  r.settle_jobs(r.w.update_window(settings_msg(features::settings_window::ForgetSignIn{"rtsp://10.0.0.7:554/stream"})));
  ASSERT_TRUE(r.w.notices->shown);
  EXPECT_EQ(r.w.notices->shown->text, "Removed the saved sign-in for 10.0.0.7.");
  rows = Inside::settings_model(r.w).sign_ins;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].key, kCamera);
  EXPECT_TRUE(std::holds_alternative<logins::NothingSaved>(other.remembered("rtsp://10.0.0.7:554/stream")));
  EXPECT_EQ(r.store->items.size(), 1u) << "only ada's password is left";
  EXPECT_FALSE(features::sign_in::saved_user(*r.w.sign_in, sign_in_context(r.w), "rtsp://10.0.0.7:554/stream"));
}

TEST(SignInSheet, RefusalsAskForANewPassword) {
  SignInRig r;
  r.connect(kCamera);
  r.fail(logins::auth_error(kCamera, false));
  r.w.update_window(input(features::sign_in::User{"ada"}));

  // A control character: refused before anything is sent, the password dropped.
  r.w.update_window(password("bad\npassword"));
  const std::size_t sent = r.rig.stub->sent.size();
  r.submit();
  EXPECT_EQ(r.rig.stub->sent.size(), sent);
  EXPECT_EQ(r.w.sign_in->sheet->error, std::string(features::sign_in::kControlCharacters));
  EXPECT_TRUE(r.w.sign_in->sheet->password.empty());
  EXPECT_FALSE(features::sign_in::submit_allowed(*r.w.sign_in->sheet));
  r.w.update_window(input(features::sign_in::User{"ada2"}));
  EXPECT_FALSE(features::sign_in::submit_allowed(*r.w.sign_in->sheet)) << "a new user name is not a new password";

  // The camera refuses the typed sign-in.
  r.w.update_window(password("wrong"));
  r.submit();
  r.fail(logins::auth_error(kCamera, true));
  ASSERT_TRUE(r.w.sign_in->sheet);
  EXPECT_EQ(r.w.sign_in->sheet->error, std::string(features::sign_in::kRejected));
  EXPECT_EQ(r.w.sign_in->sheet->user, "ada2") << "the name typed stays";
  EXPECT_FALSE(r.w.sign_in->sheet->signing_in);
  EXPECT_FALSE(features::sign_in::submit_allowed(*r.w.sign_in->sheet));
  EXPECT_TRUE(r.w.sign_in->saved.empty());
  EXPECT_TRUE(r.store->items.empty()) << "a refused sign-in is never remembered";

  // Another failure of the camera while signing in is the sheet's error.
  r.w.update_window(password("right"));
  r.submit();
  r.fail(Error("connection reset by peer"));
  ASSERT_TRUE(r.w.sign_in->sheet);
  EXPECT_EQ(r.w.sign_in->sheet->error, "connection reset by peer");
  EXPECT_FALSE(r.w.sign_in->sheet->signing_in);

  // A saved sign-in the camera no longer takes: the sheet says so and names the saved user.
  SignInRig saved;
  saved.w.sign_in->saved = {{kCamera, "ada"}};
  saved.connect(kCamera);
  saved.fail(logins::auth_error(kCamera, true));
  ASSERT_TRUE(saved.w.sign_in->sheet);
  EXPECT_TRUE(saved.w.sign_in->sheet->saved_rejected);
  EXPECT_EQ(saved.w.sign_in->sheet->user, "ada");
  EXPECT_FALSE(saved.w.sign_in->sheet->error);
  EXPECT_FALSE(features::sign_in::submit_allowed(*saved.w.sign_in->sheet));
  EXPECT_TRUE(Drawn(saved.w).shows(
      "The saved sign-in for 192.0.2.7:8554/live no longer works. Enter the current password."));
}

TEST(SignInSheet, CancelledWhileSigningInNothingReopensOrIsSaved) {
  struct Case {
    const char* what;
    bool succeeds;
  };
  for (const auto& c : {Case{"then refused", false}, Case{"then connected", true}}) {
    SignInRig r;
    r.connect(kCamera);
    r.fail(logins::auth_error(kCamera, false));
    r.w.update_window(input(features::sign_in::User{"ada"}));
    r.w.update_window(password("secret-pass"));
    r.submit();
    // Escape over the sheet is its Cancel.
    r.w.update_window(msg::MenuCommand{0, static_cast<std::uint8_t>(keys::Action::close_panel)});
    EXPECT_FALSE(r.w.sign_in->sheet) << c.what;
    if (c.succeeds) r.succeed();
    else r.fail(logins::auth_error(kCamera, true));
    EXPECT_FALSE(r.w.sign_in->sheet) << c.what;
    EXPECT_FALSE(r.job_started(r.answered)) << c.what;
    EXPECT_TRUE(r.store->items.empty()) << c.what;
  }
}

TEST(SignInSheet, RememberingIsOfferedOnlyWhereItCanHappen) {
  struct Case {
    const char* what;
    bool store;
    std::string address;
    bool toggle;
    bool token_note;
  };
  const Case cases[] = {
      {"a store and a plain address", true, kCamera, true, false},
      {"an address with a token", true, "rtsp://192.0.2.7:8554/live?token=abc", false, true},
      {"no store", false, kCamera, false, false},
  };
  for (const auto& c : cases) {
    SignInRig r(c.store);
    r.connect(c.address);
    r.fail(logins::auth_error(c.address, false));
    ASSERT_TRUE(r.w.sign_in->sheet) << c.what;
    Drawn d(r.w);
    EXPECT_EQ(d.shows("Remember on this computer"), c.toggle) << c.what;
    EXPECT_EQ(d.shows("This address carries a token, so it can't be remembered."), c.token_note) << c.what;
    // Whatever the toggle says, a sign-in that cannot be kept is not.
    r.w.update_window(input(features::sign_in::User{"ada"}));
    r.w.update_window(password("secret-pass"));
    r.submit();
    r.succeed();
    if (c.toggle) {
      r.settle_jobs(r.answered);
    } else {
      EXPECT_FALSE(r.job_started(r.answered)) << c.what;
    }
    EXPECT_EQ(r.store->items.size(), c.toggle ? 1u : 0u) << c.what;
  }
  // Unticked: used for this connection only.
  SignInRig r;
  r.connect(kCamera);
  r.fail(logins::auth_error(kCamera, false));
  r.w.update_window(input(features::sign_in::Remember{false}));
  EXPECT_TRUE(Drawn(r.w).shows("Used for this connection only."));
  r.w.update_window(input(features::sign_in::User{"ada"}));
  r.w.update_window(password("secret-pass"));
  r.submit();
  r.succeed();
  EXPECT_FALSE(r.job_started(r.answered));
}

TEST(SignInSheet, TheScreenReaderGetsTheMaskAndNoTextHoldsThePassword) {
  SignInRig r;
  r.connect(kCamera);
  r.fail(logins::auth_error(kCamera, false));
  r.w.update_window(input(features::sign_in::User{"ada"}));
  r.w.update_window(password("hunter22"));
  Drawn d(r.w);
  const auto nodes = d.nodes();
  const auto* field = with_role(nodes, platform::Role::password_input);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->label, "Password");
  EXPECT_EQ(field->value, "••••••••");
  EXPECT_EQ(field->description, "Sent only to this camera. Never saved in app preferences.");
  for (const auto& n : nodes) {
    EXPECT_EQ(n.label.find("hunter"), std::string::npos) << n.label;
    EXPECT_EQ(n.value.find("hunter"), std::string::npos) << n.value;
  }
  for (const auto& t : d.texts()) EXPECT_EQ(t.find("hunter"), std::string::npos) << t;
  // After a refusal the field says why.
  r.submit();
  r.fail(logins::auth_error(kCamera, true));
  const auto refused = Drawn(r.w).nodes();
  const auto* again = with_role(refused, platform::Role::password_input);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->invalid);
  EXPECT_EQ(again->description, std::string(features::sign_in::kRejected));
  // A backdrop press is Cancel.
  const auto pressed = d.press({4, 4});
  ASSERT_EQ(pressed.size(), 1u);
  const auto* sent = pressed[0].get<msg::SignIn>();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(std::holds_alternative<features::sign_in::Cancel>(sent->msg));
}

TEST(SignInSheet, TabWalksTheSheetsControlsRoundAndNeverTheCoveredWindow) {
  SignInRig r;
  r.connect(kCamera);
  r.fail(logins::auth_error(kCamera, false));
  Drawn d(r.w);
  const auto run = [&](const Task& t) {
    for (const auto& o : t.operations()) {
      auto op = o.make();
      d.root->operate(d.tree, d.node, *op, *d.ctx);
    }
  };
  struct Focused final : Operation {
    std::optional<WidgetId> id;
    int count = 0;
    void focusable(std::optional<WidgetId> at, const Rect&, Focusable& f) override {
      if (f.is_focused()) id = at, ++count;
    }
  };
  const auto focused = [&] {
    Focused f;
    d.root->operate(d.tree, d.node, f, *d.ctx);
    EXPECT_EQ(f.count, 1) << "one control holds the focus";
    return f.id;
  };
  const WidgetId user = ui::named_id("sign-in-user"), pass = ui::named_id("sign-in-password");
  run(Task::operation([user] { return std::make_unique<FocusById>(user); }));
  run(r.w.update_window(msg::FocusNext{false}));
  EXPECT_EQ(focused(), pass);
  run(r.w.update_window(msg::FocusNext{true}));
  EXPECT_EQ(focused(), user);
  run(r.w.update_window(msg::FocusNext{true}));
  EXPECT_EQ(focused(), sheet_close_id) << "the close control comes first";
  // Round and round, always one control of the sheet, never the covered field.
  for (int i = 0; i < 12; ++i) {
    run(r.w.update_window(msg::FocusNext{false}));
    EXPECT_NE(focused(), ui::named_id("connect-address"));
  }
}

}  // namespace
}  // namespace rudivedava::gui
