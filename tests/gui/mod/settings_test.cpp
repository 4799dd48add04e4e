// The Settings window from the workbench: opened as a second window by the
// keyboard and closed by its own keys and close button, its preference
// messages, the API key card's credential work on the window's workers (the
// typed key never kept once saved) and forgetting a remembered sign-in.
#include <gtest/gtest.h>

#include "rig.hpp"

namespace rudivedava::gui {
namespace {

using settings::KeysInput;

// Runs a task on the fake shell and returns what it published.
std::vector<Message> run(platform::fake::Shell& shell, const Task& t) {
  std::vector<Message> out;
  t.run(shell, [&](Message m) { out.push_back(unwrapped(m)); });
  return out;
}

Task key(Workbench& w, std::uint32_t code, bool ctrl = false, bool captured = false) {
  return w.update_window(msg::KeyPressed{keys::Chord{code, ctrl}, captured});
}

// Opens the settings with Ctrl+, and hands the workbench the new window's id.
WindowId open_settings(Workbench& w, platform::fake::Shell& shell) {
  const auto out = run(shell, key(w, ',', true));
  EXPECT_EQ(out.size(), 1u);
  if (out.size() != 1 || !out[0].is<msg::WindowOpened>()) return 0;
  const WindowId id = out[0].get<msg::WindowOpened>()->window;
  run(shell, w.update_window(for_window(w.window, msg::WindowOpened{id})));
  return id;
}

TEST(SettingsWindow, CtrlCommaOpensItOnceAndItsKeysCloseIt) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});  // the main window
  const WindowId id = open_settings(w, shell);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(w.settings_window, id);
  EXPECT_EQ(w.title(id), "Settings");
  EXPECT_EQ(shell.windows().size(), 2u);
  ASSERT_TRUE(shell.window(id));
  EXPECT_EQ(shell.window(id)->settings.size, (Size{520, 500}));

  // A second Ctrl+, raises the open window instead of opening another.
  EXPECT_TRUE(run(shell, key(w, ',', true)).empty());
  EXPECT_EQ(shell.windows().size(), 2u);

  // Escape in the settings window closes it, once it is the window in use.
  run(shell, w.update_window(for_window(id, msg::WindowFocused{id})));
  run(shell, key(w, keys::code::Escape));
  EXPECT_FALSE(w.settings_window);
  EXPECT_EQ(w.last_focused_window, w.window);
  EXPECT_EQ(shell.windows().size(), 1u);
  EXPECT_FALSE(w.closed) << "the main window stays";
}

TEST(SettingsWindow, OpensFittedToASmallDisplayWithoutAMinimum) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  shell.display = Size{400, 300};
  const WindowId id = open_settings(w, shell);
  ASSERT_TRUE(shell.window(id));
  EXPECT_EQ(shell.window(id)->size, (Size{368, 204}));
  EXPECT_EQ(shell.window(id)->min_size, std::nullopt);
}

TEST(SettingsWindow, ItsCloseButtonAndSizeAreItsOwn) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  const WindowId id = open_settings(w, shell);
  const Size main = w.window_size;
  w.update_window(for_window(id, msg::MainWindowResized{600, 700}));
  EXPECT_EQ(w.window_size, main);
  EXPECT_EQ(w.settings_size, (Size{600, 700}));

  run(shell, w.update_window(for_window(id, msg::CloseRequested{id})));
  EXPECT_FALSE(w.settings_window);
  EXPECT_FALSE(w.closed);
  EXPECT_EQ(shell.windows().size(), 1u);
  // A window that opens after nobody waits for it is closed again.
  const WindowId late = shell.open_window({});
  run(shell, w.update_window(msg::WindowOpened{late}));
  EXPECT_FALSE(w.settings_window);
  EXPECT_FALSE(shell.window(late));
}

TEST(SettingsWindow, QuittingClosesItWithTheWorkbench) {
  Rig rig;
  auto w = rig.boot();
  platform::fake::Shell shell;
  shell.open_window({});
  open_settings(w, shell);
  run(shell, w.update_window(msg::RequestQuit{}));
  EXPECT_TRUE(w.closed);
  EXPECT_TRUE(shell.windows().empty()) << "no settings window left behind";
}

TEST(SettingsWindow, AScreenshotRunShowsThemAsASheetInTheWindow) {
  Rig rig;
  auto w = rig.boot();
  w.screenshot_run.emplace();
  platform::fake::Shell shell;
  const Task t = w.update_window(msg::ShowSettings{true});
  EXPECT_TRUE(run(shell, t).empty()) << "no second window";
  EXPECT_EQ(t.operations().size(), 1u) << "the sheet's close button takes the focus";
  EXPECT_EQ(w.front_sheet(), SheetKind::settings);
  w.update_window(msg::KeyPressed{keys::Chord{keys::code::Escape}, true});
  EXPECT_FALSE(w.front_sheet()) << "Escape from a field closes the sheet";
}

TEST(SettingsWindow, NotOpenedOverASheet) {
  Rig rig;
  auto w = rig.boot();
  w.update_window(guide_message(features::guide_sheet::ShowAgentSheet{true}));
  platform::fake::Shell shell;
  EXPECT_TRUE(run(shell, w.update_window(msg::ShowSettings{true})).empty());
}

TEST(SettingsPreferences, ChoicesChangeThePreferencesAndSimulatedCamerasSearchAgain) {
  Rig rig;
  auto w = rig.boot();
  ASSERT_EQ(rig.stub->sent.size(), 1u);
  rig.stub->sent[0].reply.set_value(json::Value{{"devices", json::Value::array()}});
  rig.tick(w);
  w.update_window(msg::SetAppearance{2});
  w.update_window(msg::SetInterfaceSize{static_cast<std::uint8_t>(prefs::UiScale::larger)});
  w.update_window(msg::AutoStartLiveView{true});
  w.update_window(msg::SetAppearance{7});  // not an appearance: ignored
  EXPECT_EQ(w.prefs.appearance, prefs::Appearance::dark);
  EXPECT_EQ(w.prefs.ui_scale, prefs::UiScale::larger);
  EXPECT_TRUE(w.prefs.auto_start);
  EXPECT_TRUE(w.dark());

  const bool before = w.prefs.include_simulator;
  w.update_window(msg::IncludeSimulated{!before});
  EXPECT_EQ(w.prefs.include_simulator, !before);
  ASSERT_EQ(rig.stub->sent.size(), 2u);
  EXPECT_EQ(rig.stub->sent[1].op, "discover");
}

// Keys in memory; `gate` holds each operation until the test lets it go.
struct Keys final : KeyStore {
  mutable std::mutex lock;
  mutable std::map<ai::Provider, std::string> saved_keys;
  std::optional<std::string> variable;
  std::shared_ptr<std::promise<void>> gate;
  void wait() const {
    if (gate) gate->get_future().wait();
  }
  std::optional<std::string> environment(ai::Provider) const override { return variable; }
  Result<bool> saved(ai::Provider p) const override {
    std::lock_guard l(lock);
    return saved_keys.count(p) > 0;
  }
  Result<std::monostate> save(ai::Provider p, std::string_view key) const override {
    wait();
    std::lock_guard l(lock);
    saved_keys[p] = std::string(key);
    return std::monostate{};
  }
  Result<std::monostate> remove(ai::Provider p) const override {
    std::lock_guard l(lock);
    saved_keys.erase(p);
    return std::monostate{};
  }
};

Message keys(KeysInput::Kind kind, std::string text = {}) {
  KeysInput in{kind};
  in.text = std::move(text);
  in.flag = true;
  return settings::keys_message(std::move(in));
}

// Ticks until the credential work has answered (bounded).
void settle(Rig& rig, Workbench& w) {
  for (int i = 0; i < 500 && w.credential_task; ++i) {
    std::this_thread::sleep_for(2ms);
    rig.tick(w);
  }
  ASSERT_FALSE(w.credential_task);
}

TEST(SettingsKeys, SavingMovesTheTrimmedKeyIntoTheStoreAndKeepsNoCopy) {
  Rig rig;
  auto store = std::make_shared<Keys>();
  store->gate = std::make_shared<std::promise<void>>();
  rig.launch.key_store = store;
  auto w = rig.boot();
  w.update_window(keys(KeysInput::Kind::set_keys_open));
  w.update_window(keys(KeysInput::Kind::save_key));
  EXPECT_FALSE(w.credential_task) << "nothing typed: nothing to save";
  w.update_window(keys(KeysInput::Kind::edit_key, "  sk-test-0123456789  "));
  w.update_window(keys(KeysInput::Kind::save_key));
  ASSERT_TRUE(w.credential_task);
  EXPECT_TRUE(w.key_draft.empty()) << "the typed key went to the job";
  EXPECT_EQ(w.settings_model().keys.status, std::nullopt);
  // While the store works, typing and choosing another provider are ignored.
  w.update_window(keys(KeysInput::Kind::edit_key, "sk-other"));
  EXPECT_TRUE(w.key_draft.empty());
  KeysInput choose{KeysInput::Kind::select_provider};
  choose.provider = ai::Provider::claude;
  w.update_window(settings::keys_message(choose));
  EXPECT_EQ(w.key_provider, ai::Provider::openai);
  EXPECT_EQ(settings::keys_summary(w.settings_model().keys), std::nullopt) << "open card";

  store->gate->set_value();
  settle(rig, w);
  EXPECT_EQ(store->saved_keys[ai::Provider::openai], "sk-test-0123456789");
  EXPECT_EQ(w.key_notice, "API key saved in the OS credential store.");
  EXPECT_EQ(w.credential_status, "A ChatGPT / OpenAI key is saved in the OS credential store.");
  EXPECT_EQ(w.save_prefs().to_value().dump().find("sk-test"), std::string::npos);
  EXPECT_TRUE(w.api_key_entry_open());
}

TEST(SettingsKeys, AnswersForEachRequest) {
  Keys store;
  struct Case {
    KeyRequest request;
    std::optional<std::string> variable;
    std::string typed;
    std::optional<std::string> failure, status, confirmation;
  };
  const std::string none = "No saved key. Enter an API key to enable prompt measurements.";
  const std::string saved = "A Gemini key is saved in the OS credential store.";
  const Case cases[] = {
      {KeyRequest::status, std::nullopt, "", std::nullopt, none, std::nullopt},
      {KeyRequest::save, std::nullopt, "key with space", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, "bad\x01key", "An API key is 1 to 4096 printable characters without spaces.",
       std::nullopt, std::nullopt},
      {KeyRequest::save, std::nullopt, " AIzaKey ", std::nullopt, saved, "API key saved in the OS credential store."},
      {KeyRequest::status, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment. It takes precedence over a saved key.", std::nullopt},
      {KeyRequest::remove, "GEMINI_API_KEY", "", std::nullopt,
       "Using GEMINI_API_KEY from the environment. It takes precedence over a saved key.",
       "Saved API key removed. Environment variables still take precedence."},
      {KeyRequest::remove, std::nullopt, "", std::nullopt, none, "Saved API key removed."},
  };
  for (const Case& c : cases) {
    store.variable = c.variable;
    sys::SecretBuffer key(c.typed);
    const auto a = run_credentials(store, ai::Provider::gemini, c.request, &key);
    EXPECT_EQ(a.failure, c.failure) << c.typed;
    if (!c.failure) {
      EXPECT_EQ(a.status, *c.status) << c.typed;
    }
    EXPECT_EQ(a.confirmation, c.confirmation) << c.typed;
  }
}

TEST(SettingsKeys, ClosingTheSettingsWipesTheTypedKeyAndClosingTheCardItsError) {
  Rig rig;
  rig.launch.key_store = std::make_shared<Keys>();
  auto w = rig.boot();
  w.update_window(keys(KeysInput::Kind::edit_key, "sk-typed"));
  w.key_error = "The credential worker stopped.";
  EXPECT_TRUE(w.settings_model().keys.open());
  KeysInput close{KeysInput::Kind::set_keys_open};
  close.flag = false;
  w.update_window(settings::keys_message(close));
  EXPECT_FALSE(w.key_error);
  EXPECT_FALSE(w.api_key_entry_open());
  EXPECT_EQ(w.key_draft.view(), "sk-typed");
  w.update_window(msg::ShowSettings{false});
  EXPECT_TRUE(w.key_draft.empty());
}


}  // namespace
}  // namespace rudivedava::gui
