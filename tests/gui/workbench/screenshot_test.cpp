// A screenshot run inside the workbench, with the clock stepped by hand and
// the session answered by the test: the scene's words at start-up and once
// the cameras stream, the fixture cameras, when the driver arms and takes a
// picture, the files of a sequence, and how a run ends.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "frame/pixel_format.hpp"
#include "gui/scene/fixtures.hpp"
#include "gui/scene/wake.hpp"
#include "gui/sheet/sheet.hpp"
#include "logins/store/key.hpp"
#include "shot.hpp"
#include "storage/writer.hpp"

namespace rudivedava::gui {
namespace {

namespace fs = std::filesystem;

Image picture(std::uint32_t width = 4, std::uint32_t height = 3) {
  return {width, height, std::make_shared<const std::vector<std::uint8_t>>(std::size_t{width} * height * 4, 200)};
}

TEST(ScreenshotStart, WordsSetTheWindowOrWaitForTheCameras) {
  struct Case {
    const char* scene;
    std::function<bool(const Workbench&)> holds;
    std::vector<std::string> deferred;
  };
  const Case cases[] = {
      {"dark , tags",
       [](const Workbench& w) {
         return w.prefs.appearance == prefs::Appearance::dark && w.prefs.tags.station == "Inspection 2" &&
                w.panel_sections.capture_tags_open;
       },
       {}},
      {"Dark", [](const Workbench& w) { return w.prefs.appearance == prefs::Appearance::system; }, {"Dark"}},
      {"capture",
       [](const Workbench& w) {
         return w.prefs.tab == prefs::Tab::capture && w.prefs.sidebar_open && w.layout->sidebar_open_narrow;
       },
       {}},
      {"video,nosidebar",
       [](const Workbench& w) { return w.prefs.tab == prefs::Tab::forward && !w.prefs.sidebar_open; },
       {}},
      {"peek", [](const Workbench& w) { return w.layout->inspector_open_narrow; }, {}},
      {"help,agents", [](const Workbench& w) { return w.guide_sheet->open && w.guide_sheet->agent; }, {}},
      // The guide shows: the update sheet stays closed behind it.
      {"help,updates",
       [](const Workbench& w) { return w.guide_sheet->open && !w.update_checks->open && w.update_checks->demo; },
       {}},
      {"updates-checking",
       [](const Workbench& w) { return w.update_checks->open && w.update_checks->checking && w.update_checks->demo; },
       {}},
      {"help-more",
       [](const Workbench& w) {
         return w.guide_sheet->open && Inside::guide_model(w).connecting_open &&
                Inside::guide_model(w).connecting_anim == 1;
       },
       {}},
      {"close-error",
       [](const Workbench& w) {
         return w.sheets->close_prompt && w.sheets->close_prompt->error && w.sheets->close_prompt->quit &&
                w.sheets->close_prompt->error->starts_with("Permission denied while replacing the preferences file.");
       },
       {}},
      {"notice-long",
       [](const Workbench& w) {
         return w.notices->shown && w.notices->shown->level == notice::Level::error && w.notices->pinned &&
                animated_value(w.notices->fade, w.now, motion(w)) == 1;
       },
       {}},
      {"stage-zoom,inspector-search",
       [](const Workbench& w) {
         return !w.stage->zoom.fit && w.stage->zoom.scale == 1.5f && w.features_column->feature_search == "gain";
       },
       {}},
      {"forward-stream,inspector-noforward", [](const Workbench& w) { return w.prefs.forward_output.empty(); }, {}},
      // The widest choices, the file name saying what the file holds as a
      // choice made in the panel would.
      {"inspector-widest",
       [](const Workbench& w) {
         return w.prefs.format == "pgm" && w.prefs.output.ends_with(".pgm") && w.prefs.forward_codec == "h265" &&
                w.prefs.quota_action == "delete-oldest";
       },
       {}},
      {"inspector-noforward,forward-stream",
       [](const Workbench& w) { return w.prefs.forward_output == "rtsp://127.0.0.1:8554/line-1"; },
       {}},
      // A GigE camera and a stream, each kept with how it is reached.
      {"side-recent",
       [](const Workbench& w) {
         return w.prefs.recent.size() == 2 && w.prefs.recent[1].detail.find("pass") == std::string::npos &&
                w.prefs.recent[1].detail.starts_with("Media · rtsp://") &&
                w.prefs.recent[0].transport == types::Transport::of("gig_e") &&
                w.prefs.recent[1].transport == types::Transport::of("media");
       },
       {}},
      {"inspector-storage-usage",
       [](const Workbench& w) {
         const auto* known = std::get_if<features::storage_limits::Known>(&w.storage_limits->cache.state);
         return known && known->policy.max_bytes == 10'737'418'240ull && w.storage_limits->cache.usage &&
                w.storage_limits->cache.usage->used_files == 3210;
       },
       {}},
      {"inspector-storage-default",
       [](const Workbench& w) {
         return std::holds_alternative<features::storage_limits::Known>(w.storage_limits->cache.state) &&
                !w.storage_limits->cache.usage;
       },
       {}},
      // Words that need a streaming camera wait, in order.
      {"image-hint,stage-lost,saved,inspector-dirty",
       [](const Workbench& w) { return w.layout->image_only; },
       {"image-hint", "stage-lost", "saved", "inspector-dirty"}},
      {"folder-error,testing",
       [](const Workbench& w) {
         const auto& d = w.pickers->capture;
         return d.manager_open && d.editor && d.editor->form.name == "archive" && !d.editor->errors.empty() &&
                d.editor->test_job;
       },
       {}},
      {"testing", [](const Workbench& w) { return w.pickers->capture.manager_open && !w.pickers->capture.editor; }, {}},
      {"editor",
       [](const Workbench& w) {
         const auto& d = w.pickers->capture;
         return d.manager_open && d.editor && d.editor->form.name.empty() && d.editor->form.folder.empty();
       },
       {}},
      {"destinations",
       [](const Workbench& w) { return w.pickers->capture.manager_open && !w.pickers->capture.editor; },
       {}},
      {"folder-editor",
       [](const Workbench& w) {
         const auto& editor = w.pickers->capture.editor;
         return editor && editor->errors.empty() && !editor->test_job;
       },
       {}},
      // The sheet opens now; its report waits for the cameras.
      {"network-empty",
       [](const Workbench& w) { return w.discovery->network_open && !w.discovery->network_scan_error; },
       {"network-empty"}},
      {"preview-behind",
       [](const Workbench& w) { return animated_value(w.layout->controls_anim, w.now, motion(w)) == 1; },
       {"preview-behind"}},
      {"performance-hint",
       [](const Workbench& w) {
         const auto& state = w.stage->applied_performance.state;
         return state && state->efficient &&
                std::count(state->reasons.begin(), state->reasons.end(), "software rendering") == 1;
       },
       {}},
      // Something else in front keeps the guide closed.
      {"network,agent-setup",
       [](const Workbench& w) { return w.discovery->network_open && !w.guide_sheet->open; },
       {"network"}},
      {"recording,timed",
       [](const Workbench& w) {
         return w.scene.fixture.forwarding_since_ms == 1'792'012'000'000u - 83'000u &&
                w.scene.fixture.forwarding_until_ms == 1'792'012'000'000u - 83'000u + 3'600'000u;
       },
       {"recording-file"}},
      {"by-label",
       [](const Workbench& w) {
         return w.prefs.output == (storage::capture_root() / "{tag:label}" / "{camera}-{datetime}-{seq}.png").string();
       },
       {}},
      {"warning",
       [](const Workbench& w) {
         const auto& d = w.discovery;
         return d->warnings == std::vector<std::string>{"USB discovery: access denied; check the device permissions",
                                                       "Native camera discovery worker stopped"} &&
                d->known_cameras.size() == 1 && d->known_cameras[0].id == "sim:0" && !d->searching;
       },
       {}},
      {"usb-denied",
       [](const Workbench& w) {
         const auto names = [](const std::string& t) {
           return t.find("No permission to open USB3 Vision camera USB3 camera (display fixture) (/dev/bus/usb/002/003)") !=
                  std::string::npos;
         };
         return w.notices->shown && w.notices->shown->level == notice::Level::error && w.notices->pinned &&
                (names(w.notices->shown->text) || (w.notices->shown->detail && names(*w.notices->shown->detail)));
       },
       {}},
      {"analytics",
       [](const Workbench& w) {
         // The charts load from the session once the window runs.
         return gui::analytics::charts_showing(w.measurements->sheet) && !w.analytics_sheet->latest;
       },
       {}},
      {"analytics,agents", [](const Workbench& w) { return !w.guide_sheet->open; }, {}},
      // The panel opens now; its samples wait for the cameras.
      {"analytics-invalid",
       [](const Workbench& w) {
         return w.measurements->sheet.open && w.measurements->sheet.page == gui::analytics::Page::measurements &&
                w.measurements->panel.samples.empty();
       },
       {"analytics-invalid"}},
      {"quick-command-plan,settings-assistant-error",
       [](const Workbench& w) {
         const auto& s = w.assistant->settings;
         const auto p = s.effective();
         const auto stored = s.stored(p);
         return w.settings->shown && s.loaded && s.detached && p.id() == "custom" && stored.model == "example-model" &&
                stored.base_url && stored.base_url->size() == 29 && stored.base_url->starts_with("http://") &&
                s.key.empty() && s.test && s.test->failure &&
                s.test->failure->message == "The provider rejected the request. Check the model and provider settings.";
       },
       {}},
      {"settings-assistant-success",
       [](const Workbench& w) {
         const auto& s = w.assistant->settings;
         const auto p = s.effective();
         return w.settings->shown && s.loaded && s.detached && p.id() == "anthropic" && s.stored(p).saved_key &&
                s.key.empty() && s.test && s.test->passed() && s.ready_for_quick_command();
       },
       {}},
      {"settings-assistant",
       [](const Workbench& w) {
         const auto& s = w.assistant->settings;
         return s.effective().id() == "anthropic" && s.key.size() == 24 && !s.test && s.open;
       },
       {}},
      {"quick-command-task-approval",
       [](const Workbench& w) {
         const auto& a = w.assistant;
         return a->task_sheet_open && a->services_fixed && a->task_sheet.scene && a->task_sheet.approval &&
                a->task_sheet.status.run_id == "r-20261018-143200-abcd";
       },
       {}},
  };
  for (const Case& c : cases) {
    Shot run(request("/tmp/x.png", c.scene));
    EXPECT_TRUE(c.holds(run.w)) << c.scene;
    EXPECT_EQ(run.w.scene.deferred_words, c.deferred) << c.scene;
  }
}

// Each Quick Command word shows the sheet over the window: the window draws
// the assistant's panel as its front sheet, with the Quick Command in it.
TEST(ScreenshotStart, QuickCommandWordsShowTheSheetInTheWindow) {
  for (const char* word : {"quick-command", "quick-command-plan", "quick-command-done", "quick-command-setup",
                           "quick-command-error", "quick-command-invalid", "quick-command-running",
                           "quick-command-thinking", "quick-command-exported", "quick-command-data-consent",
                           "quick-command-setup-restore"}) {
    Shot run(request("/tmp/x.png", std::string("welcome,") + word));
    EXPECT_EQ(front_sheet(run.w), SheetKind::assistant) << word;
    EXPECT_TRUE(run.w.assistant->quick_command.open) << word;
    EXPECT_TRUE(Drawn(run.w).shows("Quick Command")) << word;
  }
}

// The exported plan's command names the installed program and the default
// session, not the build tree or session directory this run started from,
// so the screenshot is the same on every machine.
TEST(ScreenshotStart, TheExportedPlanCommandIsTheSameWhereverTheRunStarts) {
  Shot run(request("/tmp/x.png", "welcome,quick-command-exported"));
  const auto preview = export_preview(run.w.assistant->quick_command.export_path, "/home/user/Rudivedava",
                                      run.w.guide_sheet->agent_context, run.w.session_name);
  ASSERT_TRUE(preview);
  EXPECT_NE(preview->command.find(" /usr/bin/rudivedava "), std::string::npos) << preview->command;
  EXPECT_EQ(preview->command.find("RUDIVEDAVA_SESSION_DIR="), std::string::npos) << preview->command;
}

TEST(ScreenshotStart, TheFixtureIsLaidOverEverySnapshot) {
  {
    Shot run(request("/tmp/x.png", "welcome,side-mixed,side-hub"));
    run.tick();
    EXPECT_EQ(run.w.discovery->known_cameras.size(), 9u) << "six display fixtures and three hub cameras";
    EXPECT_EQ(run.w.discovery->known_cameras[5].id, "usb:EX0042");
  }
  {
    Shot run(request("/tmp/x.png", "welcome,searching"));
    run.tick();
    EXPECT_TRUE(Inside::welcome_model(run.w).searching);
    EXPECT_TRUE(run.w.discovery->known_cameras.empty());
  }
  {
    Shot run(request("/tmp/x.png", "forwarding,dropped"), [](Rig& r) { r.stub->connect("sim:0", true); });
    run.tick();
    const auto* c = Inside::selected_camera(run.w);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->forwarding, "rtsp://operator:s3cret@192.168.1.60:8554/line-1");
    EXPECT_EQ(run.w.snapshot.forwarding_id, scene::kFixtureForwardingId);
    ASSERT_TRUE(c->forwarding_progress);
    EXPECT_EQ(c->forwarding_progress->dropped, 24u);
    EXPECT_TRUE(c->streaming);
  }
}

// The toolbar's middle gives a long notice one line cut to its room; the
// whole text is its tooltip and what a screen reader hears.
TEST(ScreenshotStart, ALongNoticeStaysInsideTheWindow) {
  Shot run(request("/tmp/x.png", "welcome,notice-long"));
  struct Notice final : Operation {
    std::optional<Rect> at;
    void text(std::optional<WidgetId>, const Rect& r, std::string_view t) override {
      if (t.starts_with("Native camera discovery:")) at = r;
    }
  } found;
  Drawn d(run.w);
  d.root->operate(d.tree, d.node, found, *d.ctx);
  ASSERT_TRUE(found.at);
  EXPECT_GE(found.at->x, 0);
  EXPECT_LE(found.at->right(), run.w.layout->window_size.width);
  EXPECT_LT(found.at->height, 30) << "one line";
}

TEST(ScreenshotStart, SignInScenesPrepareTheFormOrTheRememberedSignIns) {
  const std::string camera = logins::key("rtsp://192.168.1.64:554/Streaming/Channels/101");
  const std::map<std::string, std::string> remembered = {
      {camera, "admin"}, {logins::key("onvif:http://192.168.1.65:80/onvif/device_service"), "operator"}};
  struct Case {
    const char* word;
    std::function<void(const Workbench&)> check;
  };
  const Case cases[] = {
      {"sign-in", [&](const Workbench& w) {
         ASSERT_TRUE(w.sign_in->sheet);
         EXPECT_EQ(w.sign_in->sheet->address, camera);
         EXPECT_EQ(w.sign_in->sheet->user, "");
       }},
      {"sign-in-pending", [](const Workbench& w) {
         ASSERT_TRUE(w.sign_in->sheet);
         EXPECT_EQ(w.sign_in->sheet->user, "admin");
         EXPECT_EQ(w.sign_in->sheet->password.view().size(), 16u);
         EXPECT_TRUE(w.sign_in->sheet->signing_in);
       }},
      {"sign-in-rejected", [](const Workbench& w) {
         ASSERT_TRUE(w.sign_in->sheet);
         EXPECT_EQ(w.sign_in->sheet->error, std::string(features::sign_in::kRejected));
         EXPECT_FALSE(w.sign_in->sheet->saved_rejected);
       }},
      {"sign-in-saved-rejected", [](const Workbench& w) {
         ASSERT_TRUE(w.sign_in->sheet);
         EXPECT_TRUE(w.sign_in->sheet->saved_rejected);
         EXPECT_FALSE(w.sign_in->sheet->error);
       }},
      {"dark,signed-in-recent", [&](const Workbench& w) {
         EXPECT_FALSE(w.sign_in->sheet);
         EXPECT_EQ(w.sign_in->saved, remembered);
         EXPECT_EQ(w.prefs.appearance, prefs::Appearance::system) << "the preferences are the defaults";
         ASSERT_EQ(w.prefs.recent.size(), 1u);
         EXPECT_EQ(w.prefs.recent[0].label, "Loading dock");
         EXPECT_EQ(w.prefs.recent[0].detail, "Media · rtsp://192.168.1.64/Streaming/Channels/101");
       }},
      {"settings-sign-ins", [&](const Workbench& w) {
         EXPECT_EQ(w.sign_in->saved, remembered);
         EXPECT_TRUE(w.settings->shown);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Shot run(request("/tmp/x.png", c.word));
    EXPECT_TRUE(run.w.scene.deferred_words.empty());
    c.check(run.w);
    // The stores are not read over the scene's sign-ins.
    features::sign_in::reload(*run.w.sign_in, sign_in_context(run.w));
    run.tick(std::chrono::seconds(1));
    if (!run.w.sign_in->sheet) {
      EXPECT_EQ(run.w.sign_in->saved, remembered);
    }
  }
  // Only asking changes nothing.
  Shot run(request("/tmp/x.png", "welcome"));
  EXPECT_TRUE(Inside::scene_table().knows("sign-in-rejected"));
  EXPECT_FALSE(run.w.sign_in->sheet);
  EXPECT_FALSE(run.w.sign_in->fixed);
  EXPECT_FALSE(Inside::scene_table().knows("sign-in-later"));
}

TEST(ScreenshotStart, WordsOfTheOtherPhaseAreNotTaken) {
  Shot run(request("/tmp/x.png", "welcome"));
  const auto& table = Inside::scene_table();
  const scene::Moment moment{run.w.now, run.w.selection};
  for (const char* live_only :
       {"inspector-dirty", "inspector-capturing", "stage-flash", "stage-lost", "inspector-accepted"})
    EXPECT_TRUE(table.start_up(run.w, live_only, moment)) << live_only << " waits";
  for (const char* startup_only :
       {"side-recent", "side-connecting", "stage-zoom", "destinations-list", "settings", "performance-hint"})
    EXPECT_FALSE(table.live(run.w, startup_only, moment)) << startup_only;
  EXPECT_TRUE(run.sent().empty()) << "nothing was sent";
  EXPECT_FALSE(sheet_picker(run.w));
}

// Every word a scene may name finds the area that takes it; any other is
// left for the live phase, which refuses it by name.
TEST(ScreenshotStart, EveryKnownWordHasAnAreaAndOthersAreRefused) {
  const auto& table = Inside::scene_table();
  for (const char* word : {
           "help", "agents", "logs", "peek", "dark", "light", "capture", "forward", "video", "nosidebar", "image",
           "focus", "exposure", "noscopes", "analytics", "features", "inspector", "noinspector", "tags", "dataset",
           "stalled", "auto", "sheet-down", "welcome", "searching", "side-hub", "side-gige", "side-one", "side-mixed",
           "forwarding", "recording", "timed", "by-label", "warning", "usb-denied", "dropped", "error", "notice",
           "notice-long", "connect-failed", "close-error", "sheet-bottom", "inspector-bottom", "saved", "copied",
           "pending", "starting", "write-error", "kind-scanner", "kind-unknown", "no-first-frame", "recording-file",
           "scheduled", "log-sample", "image-hint", "side-recent", "side-address", "side-unknown", "side-connecting",
           "side-card-failed", "stage-zoom", "stage-controls", "forward-stream", "forward-key", "key-allowed", "inspector-search", "inspector-nomatch",
           "inspector-details", "inspector-storage", "inspector-deletes", "inspector-widest", "stage-lost",
           "stage-error", "stage-reconnecting", "inspector-storage-default", "inspector-storage-usage",
           "inspector-noforward", "inspector-nocapture", "inspector-dirty", "inspector-applying",
           "inspector-accepted", "inspector-connecting", "inspector-switching", "inspector-capturing", "inspector-capture-failed", "network",
           "network-error", "network-empty", "analytics-empty", "analytics-history", "analytics-measurements", "analytics-measurements-populated",
           "analytics-invalid", "settings-credentials", "settings-credential-error", "quick-command",
           "quick-command-plan", "quick-command-done", "quick-command-setup", "quick-command-error",
           "quick-command-invalid", "quick-command-running", "quick-command-thinking", "quick-command-exported",
           "quick-command-data-consent", "quick-command-setup-restore", "settings-assistant",
           "settings-assistant-success", "settings-assistant-error", "quick-command-task-setup",
           "quick-command-task-running", "quick-command-task-approval", "quick-command-task-paused-human",
           "quick-command-task-done", "quick-command-task-limit", "quick-command-task-short", "preview-behind", "performance-hint", "help-more",
           "settings", "agent-setup", "testing", "folder-editor", "folder-error", "capture-custom",
           "destinations-list", "destinations-remove", "destinations", "editor", "stage-flash", "sign-in", "sign-in-pending", "sign-in-rejected",
           "sign-in-saved-rejected", "signed-in-recent", "settings-sign-ins", "updates", "updates-none",
           "updates-failed", "updates-skipped", "updates-current", "updates-managed", "updates-checking", "setups", "setups-empty", "setup-save", "setup-auto", "setup-failed",
           "setup-restore", "setup-confirm", "setup-waiting", "setup-blocked", "setup-mismatch", "catalog"})
    EXPECT_TRUE(table.knows(word)) << word;

  Shot run(request("/tmp/x.png", "welcome,Welcome,no-such-area,dark"));
  EXPECT_EQ(run.w.scene.deferred_words, (std::vector<std::string>{"Welcome", "no-such-area"}));
  ::testing::internal::CaptureStderr();
  Inside::apply_live_words(run.w);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "screenshot scene: no area takes Welcome\nscreenshot scene: no area takes no-such-area\n");
}

// "side-connecting" alone: its held connects are only shown, and the
// scene's fixture camera connects through the session all the same (the
// run used to wait 30 s for a camera its held connect stood in for).
TEST(ScreenshotStart, HeldConnectsLeaveTheFixtureCameraToConnect) {
  Shot run(request("/tmp/x.png", "side-connecting"));
  EXPECT_EQ(run.sent(), std::vector<std::string>{"connect sim:0"});
  EXPECT_EQ(features::connect_bar::held(*run.w.connect_bar), 2u);
}

// The empty word of an unset scene names no area: nothing waits for the
// live phase to report it, and the fixture cameras still connect.
TEST(ScreenshotStart, AnUnsetSceneIsOneEmptyWordAndStillConnectsTheCameras) {
  Shot run(request("/tmp/x.png"));
  EXPECT_TRUE(run.w.scene.deferred_words.empty());
  EXPECT_EQ(run.sent(), std::vector<std::string>{"connect sim:0"});
}

TEST(ScreenshotStart, FixtureCamerasConnectThroughTheSession) {
  {
    Shot run(request("/tmp/x.png", "welcome", 1, 8, 5));
    EXPECT_TRUE(run.sent().empty());
    EXPECT_EQ(run.w.screenshot_run->expected_cameras, 0u);
  }
  {
    Shot run(request("/tmp/x.png", "dark", 1, 8, 40));
    ASSERT_EQ(run.sent().size(), 16u);
    EXPECT_EQ(run.sent().back(), "connect sim:15");
    const auto* connect = std::get_if<session::Connect>(&run.rig.stub->sent.front().fields);
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->timeout_ms, 2000u);
    EXPECT_EQ(run.w.screenshot_run->expected_cameras, 16u);
  }
  {
    // Cameras the session already has are the ones waited for.
    Shot run(request("/tmp/x.png", "dark", 1, 8, 3), [](Rig& r) { r.stub->connect("sim:7", false); });
    EXPECT_TRUE(run.sent().empty());
    EXPECT_EQ(run.w.screenshot_run->expected_cameras, 1u);
  }
}

TEST(ScreenshotStart, HeldOperationsRunForeverAndCountAsIdle) {
  Shot run(request("/tmp/x.png", "welcome,side-connecting,side-connecting"));
  ASSERT_EQ(features::connect_bar::held(*run.w.connect_bar), 4u);
  EXPECT_EQ(features::connect_bar::in_flight(*run.w.connect_bar), 4u);
  run.tick(std::chrono::seconds(1));
  run.tick(std::chrono::seconds(1));
  EXPECT_EQ(features::connect_bar::held(*run.w.connect_bar), 4u);
  EXPECT_EQ(run.w.connect_bar->attempts[1].camera, "rtsp://operator:s3cret@192.168.1.50:8554/line-1?token=abc");
  EXPECT_EQ(Inside::welcome_model(run.w).connecting.size(), 2u);
}

TEST(ScreenshotStart, ASecondSequenceIntoTheSameFolderFailsAtStartUp) {
  Folder folder;
  const fs::path out = folder.path / "shots" / "out.png";
  {
    Shot first(request(out, "welcome", 3));
    EXPECT_TRUE(first.started.empty());
    EXPECT_TRUE(fs::exists(folder.path / "shots" / "out-timing.jsonl"));
  }
  Shot again(request(out, "welcome", 3));
  EXPECT_FALSE(again.started.empty());
  EXPECT_FALSE(again.w.screenshot_run);
  const auto text = again.shot.outcome->take();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Open renderer frame timing: ")) << *text;
  // One frame writes no timing log.
  Shot single(request(folder.path / "one.png", "welcome"));
  EXPECT_FALSE(fs::exists(folder.path / "one-timing.jsonl"));
}

TEST(ScreenshotDriver, ArmsOnlyAfterTheStreamsSettleWithThreeFrames) {
  Shot run(request("/tmp/x.png", "inspector-dirty,no-such-area"));
  connected(run);
  run.stream(3);
  run.tick(std::chrono::milliseconds(1600));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "exactly 1.6 s is not yet";
  run.stream(2);
  run.tick(std::chrono::milliseconds(100));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "two frames are not enough";
  run.stream(3);
  ::testing::internal::CaptureStderr();
  run.tick();
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.w.screenshot_run->armed);
  EXPECT_EQ(run.w.features_column->feature_drafts["ExposureTime"], "15000");
  EXPECT_EQ(err, "screenshot scene: no area takes no-such-area\n");
  EXPECT_TRUE(run.w.scene.deferred_words.empty());
  // Cameras are started once.
  const auto sent = run.sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "start sim:0"), 1);
}

TEST(ScreenshotDriver, TheRunsOwnStartsHoldItUntilTheirAnswersCome) {
  Shot run(request("/tmp/x.png", "auto"));
  run.rig.stub->connect("sim:0", false);
  run.answer_all();
  const Task starts = run.tick();
  const auto sent = run.sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(std::vector(sent.end() - 2, sent.end()), (std::vector<std::string>{"start sim:0", "auto sim:0"}));
  EXPECT_EQ(run.w.screenshot_run->camera_requests, 2u);
  EXPECT_TRUE(run.w.poll_facts().needs_quick_poll);
  run.stream(3);
  run.tick(std::chrono::seconds(2));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "still waiting for the answers";
  // The start is answered, automatic control refused with the camera's reason.
  run.rig.stub->sent[sent.size() - 2].reply.set_value(json::Value{{"streaming", true}});
  run.rig.stub->sent[sent.size() - 1].reply.set_exception(std::make_exception_ptr(Error("exposure is locked")));
  const auto answers = yielded_all<msg::ScreenshotCameraAnswered>(starts, 2);
  ASSERT_EQ(answers.size(), 2u);
  for (const auto& a : answers) run.w.update_window(a);
  EXPECT_EQ(run.w.screenshot_run->camera_requests, 0u);
  ASSERT_TRUE(run.w.notices->shown);
  EXPECT_EQ(run.w.notices->shown->text, "Could not turn on auto mode: exposure is locked");
  EXPECT_EQ(run.w.notices->shown->level, notice::Level::error);
  run.tick(std::chrono::seconds(2));
  EXPECT_TRUE(run.w.screenshot_run->armed);
}

TEST(ScreenshotDriver, AStartTheSessionRefusesIsSaidAtOnceAndHoldsNothing) {
  Shot run(request("/tmp/x.png"));
  run.rig.stub->connect("sim:0", false);
  run.answer_all();
  run.rig.stub->refuse = "the session is closing";
  run.tick();
  EXPECT_EQ(run.w.screenshot_run->camera_requests, 0u);
  ASSERT_TRUE(run.w.notices->shown);
  EXPECT_EQ(run.w.notices->shown->text, "Could not start the stream: the session is closing");
}

TEST(ScreenshotDriver, OneFrameIsTakenAfterADrawAndWrittenByItsWriter) {
  Shot run(request("", "welcome"));
  run.shot.output = run.folder.path / "deep" / "welcome.png";
  run.w.screenshot_run->output = run.shot.output;
  run.tick(std::chrono::milliseconds(1700));  // starts the (no) cameras
  run.tick(std::chrono::milliseconds(1700));
  ASSERT_TRUE(run.w.screenshot_run->armed);
  EXPECT_TRUE(run.tick().empty()) << "no draw since arming";
  run.w.stage->draws->drawn();
  EXPECT_EQ(published(run.tick()), std::vector<std::string>{"ScreenshotReady"});
  EXPECT_TRUE(run.w.screenshot_run->in_flight);
  run.w.update_window(msg::ScreenshotReady{picture().pixels, 4, 3});
  for (int i = 0; i < 200 && run.w.screenshot_run; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.tick();
  }
  ASSERT_FALSE(run.w.screenshot_run);
  EXPECT_EQ(run.shot.outcome->take(), std::nullopt);
  EXPECT_TRUE(fs::exists(run.shot.output));
}

TEST(ScreenshotDriver, ASequenceWritesNumberedFramesAndSortedTimingLines) {
  Folder folder;
  Shot run(request(folder.path / "shots" / "out.png", "", 3));
  connected(run);
  run.stream(3);
  int grabs = 0;
  for (int step = 0; step < 2000 && run.w.screenshot_run; ++step) {
    run.rig.clock += std::chrono::milliseconds(5);
    run.rig.stub->state.cameras[0].frames += 1;
    run.w.stage->draws->drawn();
    const auto names = published(run.tick());
    if (!names.empty() && names[0] == "ScreenshotReady") {
      ++grabs;
      run.w.update_window(msg::ScreenshotReady{picture().pixels, 4, 3});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_FALSE(run.w.screenshot_run);
  EXPECT_EQ(run.shot.outcome->take(), std::nullopt);
  EXPECT_EQ(grabs, 3);
  for (const char* f : {"out-0000.png", "out-0001.png", "out-0002.png"}) EXPECT_TRUE(fs::exists(folder.path / "shots" / f)) << f;
  std::ifstream log(folder.path / "shots" / "out-timing.jsonl");
  std::vector<json::Value> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i]["index"], i);
    EXPECT_EQ(lines[i]["file"], fmt::format("out-{:04}.png", i));
    EXPECT_TRUE(lines[i]["camera_frames"].contains("sim:0"));
  }
  // Frames follow the cadence: 125 ms apart at 8 frames per second.
  EXPECT_GE(lines[2]["staged_ms"].get<double>(), 250.0);
}

// Between frames a sequence sleeps on a wake of its own and takes its next
// frame no sooner than nine tenths of a period after the last, then only
// when the preview shows a new frame, and always after three halves.
TEST(ScreenshotDriver, ASequenceTakesItsNextFrameWhenDueAndWakesItselfForIt) {
  Folder folder;
  Shot run(request(folder.path / "out.png", "", 3, 8));  // a period of 125 ms
  connected(run);
  run.stream(3);
  run.tick(std::chrono::milliseconds(1700));
  run.w.stage->picture.frame_id = 40;
  ASSERT_TRUE(run.w.screenshot_run->armed);
  // Each capture: a draw after the request, the picture taken and handed over.
  const auto capture = [&] {
    run.w.stage->draws->drawn();
    ASSERT_EQ(published(run.tick()), std::vector<std::string>{"ScreenshotReady"});
    run.w.update_window(msg::ScreenshotReady{picture().pixels, 4, 3});
    ASSERT_FALSE(run.w.screenshot_run->armed);
  };
  capture();

  const Task early = run.tick(std::chrono::milliseconds(100));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "0.8 of a period";
  EXPECT_TRUE(yielded<msg::SessionChanged>(early, 50)) << "the run wakes itself for its next frame";
  run.tick(std::chrono::milliseconds(18));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "0.94 of a period, the same preview frame";
  run.w.stage->picture.frame_id = 41;
  run.tick();
  ASSERT_TRUE(run.w.screenshot_run->armed) << "0.94 of a period, a new preview frame";
  capture();

  run.tick(std::chrono::milliseconds(150));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "1.2 periods, the same preview frame";
  run.tick(std::chrono::milliseconds(38));
  EXPECT_TRUE(run.w.screenshot_run->armed) << "1.5 periods, whatever the frame";
}

TEST(ScreenshotWake, YieldsTheTickAtItsInstantOrAtOnceWhenItHasPassed) {
  auto threads = std::make_shared<runtime::Threads>(std::chrono::seconds(2));
  const auto at = Instant::clock::now() + std::chrono::milliseconds(60);
  const Task later = scene::wake_at(threads, at, Message(msg::SessionChanged{}));
  EXPECT_TRUE(yielded<msg::SessionChanged>(later));
  EXPECT_GE(Instant::clock::now(), at);
  const auto before = Instant::clock::now();
  EXPECT_TRUE(yielded<msg::SessionChanged>(
      scene::wake_at(threads, before - std::chrono::seconds(1), Message(msg::SessionChanged{}))));
  EXPECT_LT(Instant::clock::now() - before, std::chrono::milliseconds(500)) << "a past instant wakes at once";
}

TEST(ScreenshotDriver, AFrameThatCannotBeWrittenEndsTheSequence) {
  Folder folder;
  fs::create_directories(folder.path / "out-0000.png");  // a folder where the frame goes
  Shot run(request(folder.path / "out.png", "welcome", 2));
  for (int step = 0; step < 2000 && run.w.screenshot_run; ++step) {
    run.rig.clock += std::chrono::milliseconds(5);
    run.w.stage->draws->drawn();
    const auto names = published(run.tick());
    if (!names.empty() && names[0] == "ScreenshotReady") run.w.update_window(msg::ScreenshotReady{picture().pixels, 4, 3});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_FALSE(run.w.screenshot_run);
  const auto text = run.shot.outcome->take();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("Save renderer screenshot: ")) << *text;
  EXPECT_NE(text->find("out-0000.png"), std::string::npos) << *text;
}

TEST(ScreenshotDriver, GivesUpAfterTheRunsAllowance) {
  struct Case {
    std::uint32_t frames, fps;
    std::chrono::milliseconds allowance;
  };
  for (const Case& c : {Case{1, 8, std::chrono::milliseconds(30000)}, Case{3, 8, std::chrono::milliseconds(30750)},
                        Case{3, 2, std::chrono::milliseconds(31500)}}) {
    Folder folder;
    Shot run(request(folder.path / "out.png", "dark", c.frames, c.fps));
    run.tick(c.allowance);
    ASSERT_TRUE(run.w.screenshot_run) << c.frames << " at " << c.fps;
    const Task end = run.tick(std::chrono::nanoseconds(1));
    EXPECT_FALSE(run.w.screenshot_run);
    EXPECT_FALSE(end.empty());
    EXPECT_EQ(run.shot.outcome->take(),
              "Renderer screenshot timed out waiting for 1 camera(s) and a complete painted frame");
  }
}

// Where the named text and the sheet's body are in the drawn window.
struct Where final : Operation {
  std::string_view wanted;
  std::optional<Rect> at, body;
  explicit Where(std::string_view w) : wanted(w) {}
  void text(std::optional<WidgetId>, const Rect& r, std::string_view t) override {
    if (t == wanted && !at) at = r;
  }
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size, Point,
                  const std::function<void(Point)>&) override {
    if (id == sheet_body_id) body = viewport;
  }
};

// Arms a "welcome" run: no cameras to wait for.
void armed(Shot& run) {
  run.tick(std::chrono::milliseconds(1700));
  run.tick(std::chrono::milliseconds(1700));
  ASSERT_TRUE(run.w.screenshot_run->armed);
}

TEST(ScreenshotDriver, PreparationsAreIssuedOnePerStepBeforeThePicture) {
  Shot run(request("/tmp/x.png", "welcome,settings-sign-ins,sheet-down,inspector-bottom"));
  armed(run);
  run.w.stage->draws->drawn();
  // Scrolled into view, the scroll ends of the inspector and side panel,
  // the sheet moved down; then the picture.
  std::vector<std::size_t> operations;
  for (int step = 0; step < 3; ++step) {
    const Task t = run.tick();
    operations.push_back(t.operations().size());
    EXPECT_TRUE(published(t).empty()) << step;
  }
  EXPECT_EQ(operations, (std::vector<std::size_t>{1, 2, 1}));
  EXPECT_EQ(published(run.tick()), std::vector<std::string>{"ScreenshotReady"});
}

// The sheet's body as drawn: how far it is scrolled from its start, and how
// far it can be.
struct Body final : Operation {
  std::optional<Point> offset, max;
  void scrollable(std::optional<WidgetId> id, const Rect& viewport, Size content, Point at,
                  const std::function<void(Point)>&) override {
    if (id != sheet_body_id) return;
    offset = at;
    max = Point{std::max(0.0f, content.width - viewport.width), std::max(0.0f, content.height - viewport.height)};
  }
};

// A task sheet showing an approval anchors its body at its end: the
// scene's moves of the body still go where they say, from its start.
TEST(ScreenshotDriver, TheSheetMovesGoWhereTheySayOnABodyAnchoredAtItsEnd) {
  for (const bool bottom : {true, false}) {
    SCOPED_TRACE(bottom ? "sheet-bottom" : "sheet-down");
    Shot run(request("/tmp/x.png", std::string("welcome,quick-command-task-approval,") +
                                        (bottom ? "sheet-bottom" : "sheet-down")));
    run.w.layout->window_size = {1280, 520};
    armed(run);
    Drawn d(run.w);
    const auto body = [&] {
      Body b;
      d.root->operate(d.tree, d.node, b, *d.ctx);
      return b;
    };
    const Body before = body();
    ASSERT_TRUE(before.offset && before.max);
    ASSERT_GT(before.max->y, 150) << "the body is taller than its room";
    for (int step = 0; step < 4; ++step)
      run.tick().run_operations([&](Operation& op) { d.root->operate(d.tree, d.node, op, *d.ctx); });
    const Body after = body();
    EXPECT_EQ(after.offset->y, bottom ? after.max->y : std::min(before.offset->y + 150, after.max->y));
  }
}

TEST(ScreenshotDriver, TheSignInsSceneShowsTheSettingsOnTheirSignIns) {
  Shot run(request("/tmp/x.png", "welcome,settings-sign-ins"));
  armed(run);
  Drawn d(run.w);
  const auto where = [&] {
    Where w("Camera sign-ins");
    d.root->operate(d.tree, d.node, w, *d.ctx);
    return w;
  };
  const Where before = where();
  ASSERT_TRUE(before.at && before.body);
  ASSERT_GT(before.at->bottom(), before.body->bottom()) << "the section starts out of view";
  const Task reveal = run.tick();
  reveal.run_operations([&](Operation& op) { d.root->operate(d.tree, d.node, op, *d.ctx); });
  const Where after = where();
  EXPECT_GE(after.at->y, after.body->y);
  EXPECT_LE(after.at->bottom(), after.body->bottom());
  EXPECT_TRUE(d.shows("Signed in as operator")) << "the saved sign-ins are listed";
}

TEST(ScreenshotDriver, WaitsWhileTheAnalyticsChartsHaveNothingToShow) {
  Shot run(request("/tmp/x.png", "welcome"));
  run.w.measurements->sheet.open = true;
  run.w.analytics_sheet->requested_at = run.rig.clock + std::chrono::hours(1);  // no load of its own
  run.w.analytics_sheet->pending = true;
  run.tick(std::chrono::milliseconds(1700));
  run.tick(std::chrono::milliseconds(1700));
  EXPECT_FALSE(run.w.screenshot_run->armed) << "the charts are still loading";
  run.w.analytics_sheet->pending = false;
  run.w.analytics_sheet->error = "analytics are unavailable: this window's session keeps none";
  run.tick();
  EXPECT_TRUE(run.w.screenshot_run->armed) << "a failed load shows its error";

  // "analytics-history" charts figures of its own, drawn for the window, so
  // a run with a streaming camera completes.
  Shot charts(request("/tmp/x.png", "analytics-history"));
  connected(charts);
  // The drawing the connecting tick started answered into that task, which
  // the helper ran for its camera answers only; this tick asks again.
  charts.w.analytics_sheet->pending = false;
  charts.w.analytics_sheet->requested_layout.reset();
  charts.stream(3);
  const Task drawing = charts.tick(std::chrono::milliseconds(1700));
  EXPECT_FALSE(charts.w.screenshot_run->armed) << "the charts are being drawn";
  const auto drawn = yielded<msg::AnalyticsCharts>(drawing);
  ASSERT_TRUE(drawn);
  charts.w.update_window(*drawn);
  ASSERT_TRUE(charts.w.analytics_sheet->charts);
  EXPECT_EQ(charts.w.analytics_sheet->chart_snapshot->collected_at_ms, scene::kFixtureUnixMs);
  charts.tick();
  EXPECT_TRUE(charts.w.screenshot_run->armed);
}

TEST(ScreenshotDriver, APictureWithoutARunIsDropped) {
  Rig rig;
  Workbench w = rig.boot();
  EXPECT_TRUE(w.update_window(msg::ScreenshotReady{picture().pixels, 4, 3}).empty());
}

TEST(ScreenshotLive, WordsThatNeedACameraActOnTheSelectedOne) {
  Shot run(request("/tmp/x.png", "saved,pending,write-error,copied,no-first-frame"));
  connected(run);
  run.stream(3);
  run.tick(std::chrono::milliseconds(1700));
  ASSERT_TRUE(run.w.screenshot_run->armed);
  Workbench& w = run.w;
  EXPECT_EQ(w.capture_panel->captures_by_camera["sim:0"], 24u) << "23 from the word and the capture itself";
  // The refused write's notice replaced the capture's and is kept.
  ASSERT_TRUE(w.notices->shown);
  EXPECT_TRUE(w.notices->pinned);
  EXPECT_EQ(w.features_column->feature_errors["ExposureTime"], "5 is below the minimum of 10");
  EXPECT_TRUE(features::features_column::stopping(*w.features_column, std::string("sim:0")));
  ASSERT_TRUE(w.copied_and_dismissed->copied);
  EXPECT_EQ(w.copied_and_dismissed->copied->first, "rudivedava --session gui status");
  EXPECT_TRUE(w.scene.picture_frozen);
  EXPECT_EQ(w.status_strip->stalled_fixture_camera, "sim:0");
  // Its last frame stays 8 s behind, frames arriving or not (a run
  // freezes the window once armed: without it, snapshots come again).
  EXPECT_EQ(w.now - w.status_strip->liveness.at("sim:0").last_frame_at, 8s);
  w.screenshot_run.reset();
  run.rig.stub->state.cameras[0].frames += 5;
  run.tick(100ms);
  EXPECT_EQ(w.now - w.status_strip->liveness.at("sim:0").last_frame_at, 8s);
  // Frames arriving never reach the stage.
  types::Frame f;
  f.width = 64;
  f.height = 48;
  f.frame_id = 9;
  f.pixel_format = frame::pfnc::Mono8;
  f.data.assign(64 * 48, 90);
  run.rig.stub->frame = session::LatestFrame{9, types::share(std::move(f)), std::nullopt};
  w.stage->cadence->draw_pending = true;
  w.update_window(stage_msg(features::stage::FrameReady{}));
  run.tick(100ms);
  EXPECT_FALSE(w.stage->picture.stage_frame);
}

TEST(ScreenshotLive, ALostStreamAgesEveryOtherCameraAndLosesFramesOnEverySnapshot) {
  Shot run(request("/tmp/x.png", "stage-lost"), [](Rig& r) {
    for (const char* id : {"sim:0", "sim:line", "sim:thermal"}) {
      session::CameraSnapshot c;
      c.info.id = id;
      r.stub->state.cameras.push_back(c);
    }
    r.stub->state.active_camera = "sim:0";
  });
  run.answer_starts(run.tick());
  run.stream(3);
  run.tick(1700ms);
  ASSERT_TRUE(run.w.screenshot_run->armed);
  const auto ages = [&] {
    std::vector<std::chrono::nanoseconds> out;
    for (const char* id : {"sim:0", "sim:line", "sim:thermal"})
      out.push_back(run.w.now - run.w.status_strip->liveness.at(id).last_frame_at);
    return out;
  };
  const std::vector<std::chrono::nanoseconds> held = {2s, 40s, 2s};
  EXPECT_EQ(ages(), held);
  EXPECT_EQ(run.w.stage->losses.at("sim:0").count, 2u) << "shown in the frame taken now";
  run.tick(300ms);
  EXPECT_EQ(ages(), held) << "on every pass, not only when a snapshot comes";
  const auto counts = [&] {
    std::vector<std::uint64_t> out;
    for (const auto& c : run.w.snapshot.cameras) out.push_back(c.lost + c.dropped);
    return out;
  };
  const auto before = counts();
  run.w.screenshot_run.reset();  // unfrozen: later snapshots come in
  run.stream(4);
  run.tick(100ms);
  EXPECT_EQ(ages(), held) << "new frames do not refresh a lost stream";
  const auto after = counts();
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], 2 * (i + 2)) << "lost and dropped, camera " << i;
}

TEST(ScreenshotLive, ReportPreviewAndWriteWordsFillInTheirState) {
  Shot run(request("/tmp/x.png", "network-error,preview-behind,inspector-accepted"));
  EXPECT_TRUE(run.w.discovery->network_open);
  EXPECT_FALSE(run.w.discovery->network_scan_error) << "the error waits for the live phase";
  connected(run);
  run.stream(3);
  run.tick(1700ms);
  ASSERT_TRUE(run.w.screenshot_run->armed);
  Workbench& w = run.w;
  ASSERT_TRUE(w.snapshot.network_scan);
  const rudivedava::network::NetworkScan& scan = *w.snapshot.network_scan;
  ASSERT_EQ(scan.interfaces.size(), 1u);
  ASSERT_EQ(scan.cameras.size(), 1u);
  const rudivedava::network::NetworkCamera& camera = scan.cameras[0];
  EXPECT_EQ(camera.camera.id, "gige:demo-laboratory-camera");
  EXPECT_EQ(camera.camera.transport, types::Transport::of("gig_e"));
  EXPECT_EQ(camera.health, rudivedava::network::Health::unreachable);
  EXPECT_FALSE(camera.reachable);
  EXPECT_EQ(camera.host_address, scan.interfaces[0].address);
  EXPECT_EQ(scan.scanned_at_ms, 1'792'012'000'000u);
  ASSERT_TRUE(w.discovery->network_scan_error);
  EXPECT_TRUE(w.discovery->network_scan_error->starts_with("The network scan worker stopped"));
  // The preview keeps 9 of the camera's 30 frames a second, on later snapshots too.
  ASSERT_TRUE(w.stage->keeping_up.keeping.count("sim:0"));
  EXPECT_TRUE(w.stage->keeping_up.keeping["sim:0"].behind);
  EXPECT_EQ(w.stage->keeping_up.keeping["sim:0"].rate, 9);
  w.screenshot_run.reset();  // unfrozen: later snapshots come in
  run.tick(100ms);
  ASSERT_TRUE(Inside::selected_camera(w));
  EXPECT_EQ(Inside::selected_camera(w)->fps, 30);
  EXPECT_EQ(performance::preview_label(&w.stage->keeping_up.keeping["sim:0"], Inside::selected_camera(w)->fps),
            "Preview 9 of 30 fps");
  EXPECT_EQ(w.features_column->feature_fades.marks.at("ExposureTime"), w.now - 100ms)
      << "marked when the words were applied";

  // "network-empty" opens the report without one.
  Shot empty(request("/tmp/x.png", "network-empty"));
  connected(empty);
  empty.stream(3);
  empty.tick(1700ms);
  ASSERT_TRUE(empty.w.screenshot_run->armed);
  EXPECT_TRUE(empty.w.discovery->network_open);
  EXPECT_FALSE(empty.w.snapshot.network_scan);
}

// A screenshot never catches the strip's alert on its way: it stands at its
// end on the first pass that shows the stream reconnecting.
TEST(ScreenshotLive, TheStripsAlertStandsAtItsEndAtOnce) {
  Shot run(request("/tmp/x.png", "stage-reconnecting"));
  connected(run);
  run.stream(3);
  float alert = 0;
  for (int pass = 0; pass < 200 && alert == 0; ++pass) {
    run.tick(10ms);
    alert = Inside::strip_context(run.w).alert;
  }
  EXPECT_EQ(alert, 1);
}

TEST(ScreenshotLive, SamplesAndTheStreamFaultStayOnEverySnapshot) {
  Shot run(request("/tmp/x.png", "scheduled,log-sample,stage-reconnecting"));
  connected(run);
  run.stream(3);
  run.tick(std::chrono::milliseconds(1700));
  ASSERT_TRUE(run.w.screenshot_run->armed);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(run.w.snapshot.jobs.size(), 1u);
    EXPECT_EQ(run.w.snapshot.jobs[0].id, 3u);
    EXPECT_EQ(run.w.snapshot.jobs[0].count, 120u);
    EXPECT_EQ(features::status_strip::model(*run.w.status_strip, Inside::strip_context(run.w)).scheduled.size(), 1u)
        << "the strip shows it with the camera";
    EXPECT_EQ(run.w.snapshot.jobs[0].next_at_ms - run.w.snapshot.jobs[0].first_at_ms, 1'122'000u);
    ASSERT_EQ(run.w.snapshot.logs.size(), 3u);
    EXPECT_EQ(run.w.snapshot.logs[0].level, "warn");
    const auto problem =
        features::copied_and_dismissed::camera_problem(*run.w.copied_and_dismissed, run.w.snapshot.cameras, "sim:0");
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->size(), 138u);
    EXPECT_TRUE(problem->starts_with("Stream lost; reconnecting to rtsp://<redacted>@"));
    // A fresh snapshot from the session gets them again, once.
    run.w.screenshot_run.reset();
    run.tick();
  }
  // A job under way of its own is shown instead of the sample.
  scheduling::CaptureJob own;
  own.id = 9;
  own.status = scheduling::JobStatus::running;
  run.rig.stub->state.jobs = {own};
  run.tick();
  ASSERT_EQ(run.w.snapshot.jobs.size(), 1u);
  EXPECT_EQ(run.w.snapshot.jobs[0].id, 9u);
}

// "catalog" shows the dataset card open on the automatic dataset's
// catalogue; a dataset the session really holds is shown instead.
TEST(ScreenshotLive, TheCatalogShowsTheAutomaticDatasetUntilTheSessionHoldsOne) {
  Shot run(request("/tmp/x.png", "catalog"));
  connected(run);
  run.stream(3);
  run.tick(1700ms);
  EXPECT_TRUE(run.w.panel_sections.dataset_open);
  const auto card = [&] {
    return capture::dataset_summary(features::dataset_cards::model(*run.w.dataset_cards, cards_context(run.w)));
  };
  EXPECT_EQ(card(), "rudivedava.duckdb · 1k captures · 12 recordings");
  run.tick();
  EXPECT_EQ(card(), "rudivedava.duckdb · 1k captures · 12 recordings") << "on every snapshot";
  dataset::DatasetStatus own;
  own.path = "/data/line3.duckdb";
  own.captures = 4;
  run.rig.stub->state.dataset = own;
  run.w.screenshot_run.reset();  // a fresh snapshot from the session
  run.tick();
  EXPECT_EQ(card(), "line3.duckdb · 4 captures · 0 recordings");
}

TEST(ScreenshotLive, TheMeasurementPanelShowsSixSamplesAndTheirChart) {
  Shot run(request("/tmp/x.png", "analytics-invalid"));
  connected(run);
  run.stream(3);
  run.tick(1700ms);
  ASSERT_TRUE(run.w.screenshot_run->armed);
  const features::measurements::Panel& panel = run.w.measurements->panel;
  ASSERT_EQ(panel.samples.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const auto& s = panel.samples[i];
    EXPECT_EQ(s.timestamp_ms, 1'792'012'000'000u + 30'000u * i);
    EXPECT_EQ(s.frame_id, i);
    EXPECT_EQ(s.definition.id, "ribbon-length");
    EXPECT_EQ(s.provider, ai::Provider::openai);
    EXPECT_EQ(s.model, "gpt-6-luna") << "the panel's provider's default model";
    EXPECT_EQ(s.validate(), std::nullopt);
    if (i == 2) {
      EXPECT_FALSE(s.result.value);
      EXPECT_FALSE(s.result.confidence);
      EXPECT_EQ(s.result.note, "The calibration marker is obscured; the image does not support a measurement.");
    } else {
      ASSERT_TRUE(s.result.value);
      EXPECT_NEAR(*s.result.value, 0.45 + 0.03 * static_cast<double>(i), 1e-9);
      EXPECT_EQ(s.result.confidence, 0.92);
    }
  }
  ASSERT_TRUE(panel.chart);
  EXPECT_NE(panel.chart->text->find("<svg"), std::string::npos);
  EXPECT_EQ(panel.chart_look, Inside::measurements_context(run.w).look) << "drawn for the window as it is";
  EXPECT_FALSE(panel.chart_error);
  // The store is not read over the fixture on the next tick.
  run.w.screenshot_run.reset();
  run.tick(100ms);
  EXPECT_FALSE(panel.chart_running);
  EXPECT_EQ(panel.samples.size(), 6u);
}

TEST(ScreenshotLive, TheKeysCardShowsATypedKeyAndTheStoresRefusal) {
  Shot run(request("/tmp/x.png", "welcome,settings-credential-error"));
  EXPECT_TRUE(run.w.settings->shown) << "opened at start-up";
  ASSERT_EQ(run.w.scene.deferred_words, std::vector<std::string>{"settings-credential-error"});
  armed(run);
  EXPECT_TRUE(run.w.settings->keys_requested);
  EXPECT_EQ(run.w.settings->provider, ai::Provider::gemini);
  EXPECT_EQ(run.w.settings->draft.view().size(), 21u);
  EXPECT_EQ(run.w.settings->error, "The OS credential store could not save this key.");
  Drawn d(run.w);
  EXPECT_TRUE(d.shows("The OS credential store could not save this key.")) << "the card stays open on its error";
}

TEST(ScreenshotLive, TheCameraCanBeShownAsAnotherKind) {
  Shot run(request("/tmp/x.png", "kind-scanner,starting"));
  connected(run);
  run.stream(3);
  ::testing::internal::CaptureStderr();
  run.tick(std::chrono::milliseconds(1700));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(run.w.screenshot_run->armed);
  const auto* c = Inside::selected_camera(run.w);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->info.transport, types::Transport::of("scanner"));
  EXPECT_EQ(c->info.model, "Document scanner (display fixture)");
  EXPECT_FALSE(c->streaming);
  ASSERT_EQ(c->features->size(), 3u);
  const auto& resolution = (*c->features)[1];
  EXPECT_EQ(resolution.name, "ScanResolution");
  EXPECT_EQ(resolution.min, 75.0);
  EXPECT_EQ(resolution.max, 600.0);
  EXPECT_EQ(resolution.inc, 1.0);
  EXPECT_EQ(resolution.unit, "dpi");
  EXPECT_FALSE(run.w.snapshot.streaming);
  EXPECT_TRUE(features::features_column::starting(*run.w.features_column, std::string("sim:0")));
  EXPECT_TRUE(run.w.scene.picture_frozen) << "frames still sent after the stage was cleared stay off it";

  // Without a selected camera the word changes nothing, and is still taken.
  Shot none(request("/tmp/x.png", "welcome,kind-unknown"));
  none.tick(std::chrono::milliseconds(1700));
  ::testing::internal::CaptureStderr();
  none.tick(std::chrono::milliseconds(1700));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(none.w.screenshot_run->armed);
}

TEST(ScreenshotLive, TheRecordingFixtureNamesItsFirstFile) {
  Shot run(request("/tmp/x.png", "welcome,recording"));
  EXPECT_EQ(run.w.scene.deferred_words, std::vector<std::string>{"recording-file"});
  run.tick(std::chrono::milliseconds(1700));
  run.tick(std::chrono::milliseconds(1700));
  ASSERT_TRUE(run.w.last_recording_file);
  EXPECT_EQ(run.w.last_recording_file->find("####"), std::string::npos);
  EXPECT_NE(run.w.last_recording_file->find("0001"), std::string::npos) << *run.w.last_recording_file;
}

}  // namespace
}  // namespace rudivedava::gui
