// The tags and dataset cards' update on their own state: what each message
// sends, keeps and says, the preferences it hands back, and the card's
// error and busy state across an operation's answer.
#include "gui/features/dataset_cards/dataset_cards.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "dataset/command.hpp"
#include "fixtures/file_manager.hpp"
#include "fixtures/temp_dir.hpp"
#include "gui/actions/actions.hpp"
#include "gui/features/published.hpp"
#include "gui/platform/fake/fake.hpp"

namespace rudivedava::gui::features::dataset_cards {
namespace {

// A session that keeps what was sent; its replies never come (the tests
// hand the answers in as messages).
struct Stub final : session::Client {
  // The operation's word is enough for most tests. The typed fields are kept as well, so a test
  // can look inside the request with std::get.
  struct Sent {
    std::string op;
    session::Fields fields;
  };
  std::mutex lock;
  std::vector<Sent> sent;
  // The promises are kept for as long as the stub lives. A std::promise destroyed without a value
  // gives its future a broken_promise error, which would look like an answer from the session.
  std::deque<std::promise<json::Value>> replies;
  // When set, submitting throws this text before anything is recorded, so a refused request leaves
  // the list of sent ones empty.
  std::optional<std::string> refuse;
  // The update must not wait for the session, so a blocking request fails the test at once.
  json::Value request(const session::SessionCommand&, const session::Call&) override { throw Error("not used"); }
  std::future<json::Value> submit(const session::SessionCommand& command, const session::Call&) override {
    std::lock_guard l(lock);
    if (refuse) throw Error(*refuse);
    sent.push_back({std::string(command.row().traits.word), command.fields()});
    return replies.emplace_back().get_future();
  }
};

// The sections as the window's events name them. The messages use the feature's own Section type,
// so a test sends one and looks for the other.
constexpr auto kTags = events::Section::Which::capture_tags;
constexpr auto kDataset = events::Section::Which::dataset;

// Everything one update needs, with defaults for a quiet card: no dataset open, both sections
// unfolded, a readable policy and no opener. Tests change a member before the call, and the
// context is built afresh from the members for each message.
struct Fixture {
  std::shared_ptr<Stub> stub = std::make_shared<Stub>();
  // Built from the stub, so it has to be declared after it: members are initialised in the order
  // of their declaration.
  completion::Sender sender{stub, session::SessionActor::process(session::ProcessRole::desktop),
                            std::make_shared<runtime::Threads>(std::chrono::seconds(2))};
  std::optional<dataset::DatasetStatus> dataset;
  prefs::Prefs prefs;
  State state;
  // Holds either the policy or the reason it could not be read. The second form makes an export
  // fail before it is sent.
  std::variant<storage::StoragePolicy, std::string> policy = storage::StoragePolicy::defaults();
  std::optional<std::string> auto_error;  // the session's
  // The two flags say that the tags card and the dataset card are unfolded. The null is the
  // opener, so a test about the file manager sets one on its own copy of the context.
  Context context() const { return {dataset, prefs, true, true, nullptr, 7, at_1425(), policy, auto_error}; }
  // The preferences once the window keeps what the update raised; none
  // when it changed none.
  std::optional<prefs::Prefs> kept(const Update& u) const { return events::kept(u.events, prefs); }
  // 20 December 2026, 14:25:01 local time.
  static std::tm at_1425() {
    // The struct is cleared first and then filled in its own units: years count from 1900, so 2026
    // is stored as 126, and months count from 0, so December is 11.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 20;
    t.tm_hour = 14;
    t.tm_min = 25;
    t.tm_sec = 1;
    return t;
  }
  // The preferences are not written back here. Two messages in a row both start from the same
  // preferences unless the test changes them in between.
  Update operator()(Msg m) { return update(state, m, context(), sender); }
};

Result<json::Value> failed(std::string text) { return unexpected(Error(std::move(text))); }

TEST(DatasetCardsUpdate, EachMessageSendsKeepsAndSaysItsPart) {
  // The fields after the message are what must hold once the update has returned. "underway"
  // stands for a Withdraw event, expected in the rows where an operation starts.
  struct Case {
    const char* what;
    std::function<void(Fixture&)> before;
    Msg message;
    std::vector<std::string> sent;
    bool busy;
    std::optional<std::string> action_error;
    bool underway = false;
    std::optional<std::string> said = std::nullopt;  // the notice's title
  };
  // The operation's answers arrive while the card is busy, so those rows start with this. It lets
  // them show that the answer ends the busy state, whether it brought success or failure.
  const auto busy = [](Fixture& f) { f.state.busy = true; };
  const auto erred = [](Fixture& f) { f.state.action_error = "locked"; };
  // Rows that look alike differ in what happens to an old error. Closing clears it, a checkbox
  // leaves it, and a press refused because the card is busy leaves it too. In the export row, 3
  // captures and 1 note make 4 rows, the 2 copied files are the images, and "out" is the last part
  // of the output path.
  const std::vector<Case> cases{
      {"a chosen file is opened", nullptr, DatasetChosen{DatasetKind::open, "/d/a.duckdb"}, {"dataset_open"}, true, {},
       true},
      {"a chosen new file is created", nullptr, DatasetChosen{DatasetKind::create, "/d/a.duckdb"}, {"dataset_open"},
       true, {}, true},
      {"a chosen folder is exported to", nullptr, DatasetChosen{DatasetKind::export_, "/d/out"}, {"dataset_export"},
       true, {}, true},
      {"a cancelled dialog sends nothing", nullptr, DatasetChosen{DatasetKind::open, std::nullopt}, {}, false, {}},
      {"one operation at a time", busy, DatasetChosen{DatasetKind::open, "/d/a.duckdb"}, {}, true, {}},
      {"Close clears the last error", erred, DatasetAction{DatasetKind::close}, {"dataset_close"}, true, {}, true},
      {"nothing but the checkboxes while busy", [](Fixture& f) {
         // Busy and an old error are set together, to show that the ignored press does not wipe
         // the error on its way out.
         f.state.busy = true;
         f.state.action_error = "locked";
       }, DatasetAction{DatasetKind::close}, {}, true, "locked"},
      {"a checkbox is no action: the error stays", erred, DatasetAction{DatasetKind::export_images, false}, {}, false,
       "locked"},
      {"Show in file manager without a file manager does nothing", erred,
       DatasetAction{DatasetKind::show_in_file_manager}, {}, false, {}},
      {"a refusal to send is said at once",
       [](Fixture& f) { f.stub->refuse = "the session is shutting down"; }, DatasetAction{DatasetKind::close}, {},
       false, {}, false, "Could not close the dataset: the session is shutting down"},
      {"a failed open stays on the card and is said, the ticked catalogue switch told again", busy,
       DatasetOpened{failed("dataset file already exists")}, {"dataset_set_auto"}, false, "dataset file already exists",
       false, "Could not open the dataset: dataset file already exists"},
      {"a failed export stays on the card and is said", busy, DatasetExported{failed("disk full")}, {}, false,
       "disk full", false, "Could not export the dataset: disk full"},
      {"the card words the session's advice as the window's controls", busy,
       DatasetExported{failed("Storage full: export without them (--media none), raise --max-space or --max-files, "
                              "or remove old captures")},
       {}, false,
       "Storage full: turn off Include captured images, raise Use up to or Keep at most in Storage & retention, or "
       "remove old captures",
       false,
       "Could not export the dataset: Storage full: turn off Include captured images, raise Use up to or Keep at most "
       "in Storage & retention, or remove old captures"},
      {"a close that worked ends the action, the ticked catalogue switch told again", busy,
       DatasetClosed{json::Value::object()}, {"dataset_set_auto"}, false, {}, false, "Dataset closed"},
      {"an open that worked says so", busy, DatasetOpened{json::Value::object()}, {}, false, {}, false,
       "Dataset opened"},
      {"an export counts its rows and images", busy,
       DatasetExported{json::Value::parse(R"({"tables":{"captures":3,"notes":1},"media":{"copied":2,"skipped":0},"output":"/d/out"})")},
       {}, false, {}, false, "Exported 4 rows and 2 images to out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row, so neither the state nor the list of sent operations carries
    // over.
    Fixture f;
    if (c.before) c.before(f);
    const Update u = f(c.message);
    std::vector<std::string> sent;
    for (const auto& s : f.stub->sent) sent.push_back(s.op);
    EXPECT_EQ(sent, c.sent);
    // This holds for the messages in this table. Choosing New, Open or Export also returns a task
    // without sending, because it opens a dialog first, and that has its own test below.
    EXPECT_EQ(u.task.empty(), c.sent.empty()) << "a task exactly when something was sent";
    EXPECT_EQ(f.state.busy, c.busy);
    EXPECT_EQ(f.state.action_error, c.action_error);
    EXPECT_EQ(events::raised<events::Withdraw>(u.events), c.underway);
    // No notice comes back as null and is turned into an empty optional, so a row that expects
    // silence is compared in the same way as one that expects a text.
    const auto* notice = events::find<events::Notice>(u.events);
    EXPECT_EQ(notice ? std::optional(notice->text) : std::nullopt, c.said);
    // The view's model must report the same busy state as the update's, since the card's buttons
    // are disabled from the model.
    EXPECT_EQ(model(f.state, f.context()).busy, c.busy);
  }
}

// A finished export shows its folder in the file manager, its README the
// file shown; a failed one or an answer without a folder shows nothing.
TEST(DatasetCardsUpdate, AFinishedExportShowsItsFolder) {
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  const reveal::Opener opener(threads, std::nullopt, reveal::Desktop{service, {}});
  // A failure, a success without an output folder, and a success with one. The first two must not
  // reach the file manager, so the single path expected after the loop comes from the third, with
  // README.md added to its folder.
  for (const auto& reply :
       {Result<json::Value>(failed("disk full")), Result<json::Value>(json::Value::parse(R"({"tables":{}})")),
        Result<json::Value>(json::Value::parse(R"({"output":"/d/out/line3-export-20261220-142501"})"))}) {
    Fixture f;
    f.state.busy = true;
    Context c = f.context();
    c.opener = &opener;
    update(f.state, DatasetExported{reply}, c, f.sender);
  }
  EXPECT_EQ(service->shown(1), std::vector<std::filesystem::path>{"/d/out/line3-export-20261220-142501/README.md"});

  // An export nothing can show is said in the window, once the reveal's
  // thread has found so; the card keeps no error.
  rdv_fixtures::TempDir dir;
  auto absent = std::make_shared<rdv_fixtures::FileManager>();
  absent->running = false;
  // Two ways of showing are closed off at once: the file manager is not running, and the path
  // given to the opener lies in a fresh temporary folder where nothing has been created.
  const reveal::Opener broken(threads, (dir / "missing").string(), reveal::Desktop{absent, {}});
  Fixture f;
  f.state.busy = true;
  Context c = f.context();
  c.opener = &broken;
  // The answer has an output folder but no table or media counts, so the notice reads just
  // "Exported". The attempt to show the folder goes on in the returned task.
  const Update u = update(f.state, DatasetExported{json::Value::parse(R"({"output":"/d/out/x"})")}, c, f.sender);
  std::vector<std::string> said;
  for (const auto& e : u.events)
    if (const auto* n = std::get_if<events::Notice>(&e)) said.push_back(n->text);
  // Takes the message that the task publishes once the reveal has failed. It has to be fed back
  // through the update, as the window would do, because the second notice is made there.
  const auto answer = fixtures::published(u.task);
  ASSERT_TRUE(answer);
  for (const auto& e : update(f.state, *answer, c, f.sender).events)
    if (const auto* n = std::get_if<events::Notice>(&e)) said.push_back(n->text);
  EXPECT_EQ(said, (std::vector<std::string>{"Exported", "Could not show the dataset export"}))
      << "the export is said, then that it could not be shown";
  // The export itself worked, so a failure to show its folder must not appear as an error of the
  // dataset.
  EXPECT_EQ(f.state.action_error, std::nullopt);
}

// Show in file manager shows the open dataset's file; when nothing can
// show it, the window says so with the reason, and the card keeps no error.
TEST(DatasetCardsUpdate, ShowInFileManagerShowsTheDatasetOrSaysWhyNot) {
  rdv_fixtures::TempDir dir;
  runtime::Threads threads;
  auto service = std::make_shared<rdv_fixtures::FileManager>();
  const reveal::Opener desktop(threads, std::nullopt, reveal::Desktop{service, {}});
  auto absent = std::make_shared<rdv_fixtures::FileManager>();
  absent->running = false;
  const reveal::Opener broken(threads, (dir / "missing").string(), reveal::Desktop{absent, {}});
  Fixture f;
  f.dataset = dataset::DatasetStatus{};
  f.dataset->path = "/d/line3.duckdb";
  Context c = f.context();
  c.opener = &desktop;
  // A reveal that works is silent: the window opening is the feedback. The path is then read from
  // the file manager that received it.
  EXPECT_FALSE(events::find<events::Notice>(update(f.state, DatasetAction{DatasetKind::show_in_file_manager}, c, f.sender).events));
  EXPECT_EQ(service->shown(1), std::vector<std::filesystem::path>{"/d/line3.duckdb"});

  c.opener = &broken;
  // The first update can only start the reveal. The failure comes later as a message, so the
  // notice is looked for in two steps: absent now, present after the second update.
  const Update u = update(f.state, DatasetAction{DatasetKind::show_in_file_manager}, c, f.sender);
  EXPECT_FALSE(events::find<events::Notice>(u.events)) << "the reveal answers from its own thread";
  const auto failure = fixtures::published(u.task);
  ASSERT_TRUE(failure);
  // Kept in a variable because the notice found below points into its events. The pointer would
  // dangle if the update were a temporary.
  const Update shown = update(f.state, *failure, c, f.sender);
  const auto* said = events::find<events::Notice>(shown.events);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->text, "Could not show the dataset");
  ASSERT_TRUE(said->detail);
  // Only the beginning is compared. The rest is the reason, which depends on how the reveal
  // failed.
  EXPECT_TRUE(said->detail->starts_with("nothing can show /d/line3.duckdb: ")) << *said->detail;
  EXPECT_EQ(said->level, notice::Level::error);
  EXPECT_EQ(f.state.action_error, std::nullopt) << "said in the window, not kept on the card";
  // Showing a file is done by the window's own process, so the session is sent nothing.
  EXPECT_TRUE(f.stub->sent.empty());

  // A file manager that refuses only after the card asked, with nothing set
  // to open folders either: said when it refuses.
  auto refusing = std::make_shared<rdv_fixtures::FileManager>();
  const reveal::Opener late(threads, (dir / "missing").string(), reveal::Desktop{refusing, {}});
  c.opener = &late;
  const Update asked = update(f.state, DatasetAction{DatasetKind::show_in_file_manager}, c, f.sender);
  EXPECT_FALSE(events::find<events::Notice>(asked.events));
  // The request must have reached the file manager before the refusal is given. This order makes
  // it the case of a late refusal and not that of an absent service.
  ASSERT_EQ(refusing->shown(1).size(), 1u);
  refusing->refuse("no such service");
  const auto answer = fixtures::published(asked.task);
  ASSERT_TRUE(answer);
  const Update later = update(f.state, *answer, c, f.sender);
  // The pointer is used again and now refers to the events of the later update, which stays alive
  // to the end of the test.
  said = events::find<events::Notice>(later.events);
  ASSERT_TRUE(said);
  EXPECT_EQ(said->text, "Could not show the dataset");
  ASSERT_TRUE(said->detail);
  EXPECT_NE(said->detail->find("refused it (no such service)"), std::string::npos) << *said->detail;
}

TEST(DatasetNames, NewFilesAndExportFolders) {
  const std::tm at = Fixture::at_1425();
  EXPECT_EQ(new_dataset_name(at), "dataset-20261220.duckdb");
  // An extension is added only where there is none: "survey" gets one and "survey.db" keeps its
  // own. The leading dot in ".hidden" does not start an extension, so ".duckdb" is added there,
  // while in "line.1.duckdb" the last part counts.
  const std::pair<const char*, const char*> files[] = {
      {"/data/survey", "/data/survey.duckdb"}, {"/data/survey.db", "/data/survey.db"},
      {"/data/.hidden", "/data/.hidden.duckdb"}, {"/data/line.1.duckdb", "/data/line.1.duckdb"},
  };
  for (const auto& [chosen, opened] : files) EXPECT_EQ(with_dataset_extension(chosen), opened) << chosen;
  // The dataset's name becomes one folder name, so it must not be able to point elsewhere. Slashes
  // and the null character turn into underscores, which makes "../../etc" the harmless
  // ".._.._etc". An empty name, "." and ".." are replaced by "dataset". The string with a null
  // needs its length, 3, or it would end after the "a".
  const std::pair<std::string, const char*> folders[] = {
      {"Line 3", "Line 3-export-20261220-142501"},
      {"", "dataset-export-20261220-142501"},
      {".", "dataset-export-20261220-142501"},
      {"..", "dataset-export-20261220-142501"},
      {"../../etc", ".._.._etc-export-20261220-142501"},
      {std::string("a\0b", 3), "a_b-export-20261220-142501"},
  };
  for (const auto& [base, folder] : folders) EXPECT_EQ(export_folder_name(base, at), folder) << base;
  // The dialog starts in the folder of the given file. Without a folder part or without a file it
  // starts in the capture root, which is asked for here because it differs between machines.
  EXPECT_EQ(start_folder(std::string("/data/line1.duckdb")), "/data");
  EXPECT_EQ(start_folder(std::string("line1.duckdb")), storage::capture_root().string()) << "no folder part";
  EXPECT_EQ(start_folder(std::nullopt), storage::capture_root().string());
}

TEST(DatasetCardsUpdate, WhatIsSentCarriesTheChosenFileAndTheExportsFolderAndPolicy) {
  Fixture f;
  // The path is typed without an extension and must arrive with one, so the name is completed
  // after the dialog and before the request.
  f(DatasetChosen{DatasetKind::create, "/data/line1"});
  const auto& open = std::get<session::DatasetOpen>(f.stub->sent.at(0).fields);
  EXPECT_EQ(open.path, "/data/line1.duckdb");
  EXPECT_EQ(open.mode, dataset::OpenMode::create);

  struct Case {
    const char* name;  // of the open dataset; none open when null
    const char* output;
  };
  // A null name means that no dataset is open, and an empty one that the open dataset has no name.
  // Both lead to "dataset" as the base of the folder name.
  const Case cases[] = {
      {"Line 3", "/Users/x/Exports/Line 3-export-20261220-142501"},
      {"", "/Users/x/Exports/dataset-export-20261220-142501"},
      {nullptr, "/Users/x/Exports/dataset-export-20261220-142501"},
  };
  for (const auto& c : cases) {
    Fixture g;
    // Images are switched off against the default, so the media value checked below shows that the
    // preference was really read.
    g.prefs.dataset_export_images = false;
    // Both values are set by the test so that the comparison of the whole policy below can tell
    // this one from the defaults.
    storage::StoragePolicy app;
    app.on_full = "delete-oldest";
    app.max_files = 50;
    g.policy = app;
    if (c.name) {
      g.dataset = dataset::DatasetStatus{};
      g.dataset->path = "/data/line3.duckdb";
      g.dataset->name = c.name;
    }
    g(DatasetChosen{DatasetKind::export_, "/Users/x/Exports"});
    const auto& e = std::get<session::DatasetExport>(g.stub->sent.at(0).fields);
    EXPECT_EQ(e.output, c.output);
    EXPECT_EQ(e.media, dataset::MediaExport::none);
    EXPECT_EQ(e.storage, app) << "the app-wide policy the storage panel read";
  }

  // A policy that could not be read refuses the export with its reason.
  Fixture h;
  // The variant now holds the reason in place of a policy. The export has to stop before it is
  // sent, since it would otherwise go out without limits to respect.
  h.policy = std::string("storage file limit must be 1..100000");
  const Update refused = h(DatasetChosen{DatasetKind::export_, "/Users/x/Exports"});
  EXPECT_TRUE(h.stub->sent.empty());
  const auto* notice = events::find<events::Notice>(refused.events);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->detail.value_or("").find("storage file limit must be 1..100000"), std::string::npos)
      << notice->text;
  // Nothing is under way after the refusal, so the card must not stay busy: no answer would ever
  // come to release it.
  EXPECT_FALSE(h.state.busy);
}

TEST(DatasetCardsUpdate, TagsAndCheckboxesComeBackAsThePreferencesToKeep) {
  Fixture f;
  f.prefs.tags.lot = "A7";
  // Tags are addressed by their place, counted from 0, and 1 is the line. The spaces around the
  // text must survive, or the field would change under the person's cursor while typing.
  auto kept = f.kept(f(CaptureTagText{" L1 ", 1}));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->tags.line, " L1 ") << "kept as typed";
  EXPECT_EQ(kept->tags.lot, "A7") << "the other tags as they were";
  // The six tags have the places 0 to 5, so 6 is the first one past the end. It must raise no
  // change at all, not write to some other tag.
  EXPECT_FALSE(f.kept(f(CaptureTagText{"ignored", 6}))) << "no such tag";
  // The fixture's preferences still hold their defaults, because the earlier changes were only
  // returned. Turning the switch off is therefore a real change.
  kept = f.kept(f(DatasetAction{DatasetKind::auto_catalog, false}));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->dataset_auto) << "on by default, turned off";
  kept = f.kept(f(DatasetAction{DatasetKind::export_images, false}));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->dataset_export_images);
  EXPECT_FALSE(f.kept(f(DatasetOpened{})));
}

TEST(DatasetCardsUpdate, ASectionToggleAsksTheWindowToFlipThatCardOnly) {
  Fixture f;  // both cards open
  const Update tags = f(ToggleSection{Section::tags});
  // Both cards are open in the fixture, so flipping one asks for false. An empty optional for the
  // other means that no event names it, which is different from asking for it to stay as it is.
  EXPECT_EQ(events::section(tags.events, kTags), false);
  EXPECT_EQ(events::section(tags.events, kDataset), std::nullopt);
  const Update dataset = f(ToggleSection{Section::dataset});
  EXPECT_EQ(events::section(dataset.events, kDataset), false);
  EXPECT_EQ(events::section(dataset.events, kTags), std::nullopt);
  EXPECT_TRUE(tags.task.empty() && dataset.task.empty());
  EXPECT_TRUE(f.stub->sent.empty());
}

// "Fill in {}" opens the tags card (open already or not) and moves the
// focus to the tag's field; an index past the six does nothing.
TEST(DatasetCardsUpdate, FillingInATagOpensItsCardAtItsField) {
  Fixture f;
  // Both starting positions are tried because this is not a toggle: a card already open must stay
  // open, and flipping it would hide the field that is about to get the focus.
  for (bool open : {false, true}) {
    f.prefs = {};
    const Update u = update(f.state, FillInTag{4}, {f.dataset, f.prefs, open, false, nullptr, 7}, f.sender);
    EXPECT_EQ(events::section(u.events, kTags), true) << open;
    EXPECT_EQ(events::section(u.events, kDataset), std::nullopt);
    EXPECT_EQ(u.task.operations().size(), 1u) << "the focus moves to the lot's field";
  }
  // Past the last tag there is no field to focus, so neither the section event nor the task may
  // appear.
  const Update past = f(FillInTag{6});
  EXPECT_EQ(events::section(past.events, kTags), std::nullopt);
  EXPECT_TRUE(past.task.empty());
  EXPECT_TRUE(f.stub->sent.empty());
}

TEST(DatasetCardsUpdate, NewOpenAndExportAskForAFileFirstAndTheAnswerComesBackAsAMessage) {
  struct Case {
    DatasetKind kind;
    platform::FileDialog::Kind dialog;
    const char* title;
    std::string file;
    std::string directory;
    bool filtered;
  };
  // New and Open start in the folder of the remembered dataset, so "/remembered/survey.duckdb"
  // gives "/remembered". Export starts beside the open one, so "/data/line1.duckdb" gives "/data".
  // Only New suggests a file name, made from the date, and a folder dialog takes no filter.
  const std::vector<Case> cases{
      {DatasetKind::create, platform::FileDialog::Kind::save_file, "New dataset", "dataset-20261220.duckdb", "/remembered", true},
      {DatasetKind::open, platform::FileDialog::Kind::open_file, "Open dataset", "", "/remembered", true},
      {DatasetKind::export_, platform::FileDialog::Kind::choose_folder, "Export dataset into folder", "", "/data", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Fixture f;
    f.dataset = dataset::DatasetStatus{};
    f.dataset->path = "/data/line1.duckdb";
    f.prefs.dataset_path = "/remembered/survey.duckdb";
    platform::fake::Shell shell;
    auto& dialogs = static_cast<platform::fake::Dialogs&>(shell.dialogs());
    // The answer is queued before the task runs, because the fake dialog replies from this list
    // when it is asked.
    dialogs.answers.push_back("/data/chosen");
    const Update u = f(DatasetAction{c.kind});
    // At this point the update has only returned a task. The session hears of the operation when
    // the chosen path comes back as a message.
    EXPECT_TRUE(f.stub->sent.empty()) << "nothing goes before the file is chosen";
    std::vector<Msg> got;
    u.task.run(shell, [&](Msg m) { got.push_back(std::move(m)); });
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].kind, c.dialog);
    EXPECT_EQ(dialogs.asked[0].title, c.title);
    EXPECT_EQ(dialogs.asked[0].file_name, c.file);
    EXPECT_EQ(dialogs.asked[0].directory, c.directory);
    if (c.filtered) {
      ASSERT_EQ(dialogs.asked[0].filters.size(), 1u);
      EXPECT_EQ(dialogs.asked[0].filters[0].name, "Dataset");
      EXPECT_EQ(dialogs.asked[0].filters[0].extensions, std::vector<std::string>{"duckdb"});
    } else {
      EXPECT_TRUE(dialogs.asked[0].filters.empty());
    }
    ASSERT_EQ(got.size(), 1u);
    const auto* chosen = std::get_if<DatasetChosen>(&got[0]);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->kind, c.kind);
    // The path comes back exactly as chosen, without an extension. Completing it is left to the
    // update that handles this message.
    EXPECT_EQ(chosen->path, "/data/chosen");
  }
  EXPECT_EQ(name_of(DatasetChosen{}), "DatasetChosen");
}

// The catalogue switch: without an open dataset the session is told; with
// one open only the automatic file itself, never chosen by the person, is
// closed when the switch goes off.
TEST(DatasetCardsUpdate, TheCatalogueSwitchReachesTheSessionOrClosesTheAutomaticFile) {
  // Asked for at run time because the location depends on the machine. The table below cannot hold
  // it, so an empty string in the "open" column stands for it.
  const std::string automatic = dataset::automatic_path().string();
  struct Case {
    const char* what;
    const char* open;        // the open dataset's file; none when null
    const char* remembered;  // the dataset path the person chose
    bool on;
    std::optional<std::string> sent;  // the operation's word
    bool busy;
  };
  // The two rows with the automatic file open and the switch going off differ only in the
  // remembered path. Without one the file is closed, and with one it stays open, because the
  // person chose it. Turning the switch on while a dataset is open changes the flag alone.
  const Case cases[] = {
      {"on, nothing open: the session makes its file on the first save", nullptr, nullptr, true, "dataset_set_auto", false},
      {"off, nothing open: the session stops", nullptr, "/d/a.duckdb", false, "dataset_set_auto", false},
      {"on while a dataset is open: only the flag", "/d/a.duckdb", nullptr, true, std::nullopt, false},
      {"off while the automatic file is open: it closes", "", nullptr, false, "dataset_close", true},
      {"off, the automatic file chosen by the person: it stays", "", "/x/rudivedava.duckdb", false, std::nullopt, false},
      {"off while another file is open: it stays", "/d/a.duckdb", nullptr, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    if (c.open) {
      f.dataset = dataset::DatasetStatus{};
      f.dataset->path = *c.open ? c.open : automatic;
    }
    if (c.remembered) f.prefs.dataset_path = c.remembered;
    // Starts from the opposite value, so the message is a real change and there are preferences to
    // keep in every row.
    f.prefs.dataset_auto = !c.on;
    const Update u = f(DatasetAction{DatasetKind::auto_catalog, c.on});
    const auto kept = f.kept(u);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dataset_auto, c.on) << "the flag is kept whatever is sent";
    // The window handles the events in order, so the new flag has to come first and not wait
    // behind whatever the close raises.
    EXPECT_TRUE(std::holds_alternative<events::Prefs>(u.events.front())) << "kept before what a close says";
    ASSERT_EQ(f.stub->sent.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      EXPECT_EQ(f.stub->sent[0].op, *c.sent);
      // Only the request that sets the switch carries a flag. A close has other fields, so the
      // pointer is null and the check is skipped.
      if (const auto* set = std::get_if<session::DatasetSetAuto>(&f.stub->sent[0].fields)) {
        EXPECT_EQ(set->enabled, c.on);
      }
    }
    EXPECT_EQ(u.task.empty(), !c.sent);
    EXPECT_EQ(f.state.busy, c.busy) << "only a close holds the card";
  }

  // The session's answer is what the card shows until the first save.
  Fixture f;
  // The session names the file it would use, though it has not been made yet. The card shows this
  // as pending until a dataset is really open.
  f(DatasetAutoSet{json::Value{{"auto_path", "/h/Rudivedava/rudivedava.duckdb"}}});
  auto m = model(f.state, f.context());
  EXPECT_EQ(m.automatic, capture::AutoState::pending);
  EXPECT_EQ(m.auto_file, "/h/Rudivedava/rudivedava.duckdb");
  EXPECT_FALSE(m.auto_file_exists) << "an answer that does not say counts as a new file";
  f(DatasetAutoSet{json::Value{{"auto_path", "/h/Rudivedava/rudivedava.duckdb"}, {"auto_exists", true}}});
  EXPECT_TRUE(model(f.state, f.context()).auto_file_exists);
  // A null path means that the session keeps no automatic file. The card must then also ignore the
  // claim that the file exists, since there is no file it could refer to.
  f(DatasetAutoSet{json::Value{{"auto_path", nullptr}, {"auto_exists", true}}});
  EXPECT_EQ(model(f.state, f.context()).automatic, capture::AutoState::off);
  EXPECT_FALSE(model(f.state, f.context()).auto_file_exists);
  f(DatasetAutoSet{failed("the session worker disconnected")});
  m = model(f.state, f.context());
  EXPECT_EQ(m.automatic, capture::AutoState::unavailable);
  EXPECT_EQ(m.auto_error, "the session worker disconnected");
  // Here the request does not leave at all, so no answer will come to carry the error. The update
  // has to store it itself, and it replaces the earlier one.
  f.stub->refuse = "the session is shutting down";
  f(DatasetAction{DatasetKind::auto_catalog, true});
  EXPECT_EQ(model(f.state, f.context()).auto_error, "the session is shutting down") << "a refusal to send is shown too";

  // The session could not open the file on the first save: the card says
  // so, with the file it tried, until the switch is set again.
  Fixture g;
  g(DatasetAutoSet{json::Value{{"auto_path", "/h/Rudivedava/rudivedava.duckdb"}}});
  // This error reaches the card through the context, not as the answer to a message. It must win
  // over the pending state stored from the earlier answer, while the path from that answer is kept
  // so the card can name the file.
  g.auto_error = "/h/Rudivedava/rudivedava.duckdb is not a dataset";
  m = model(g.state, g.context());
  EXPECT_EQ(m.automatic, capture::AutoState::unavailable);
  EXPECT_EQ(m.auto_error, "/h/Rudivedava/rudivedava.duckdb is not a dataset");
  EXPECT_EQ(m.auto_file, "/h/Rudivedava/rudivedava.duckdb");
  // Now both errors are present. The stored one, from setting the switch, is shown before the
  // session's, because it is about the person's latest action.
  g(DatasetAutoSet{failed("the session worker disconnected")});
  EXPECT_EQ(model(g.state, g.context()).auto_error, "the session worker disconnected") << "the switch's own failure first";
}

// A ticked switch is told to the session when nothing is open: at a
// window's start and after a close (the session clears its automatic
// catalogue on every open and close).
TEST(DatasetCardsUpdate, ATickedSwitchIsToldAgainAtStartAfterACloseAndAfterAFailedOpen) {
  struct Case {
    const char* what;
    bool ticked, open;
    bool told;
  };
  const Case starts[] = {{"ticked, nothing open", true, false, true},
                         {"ticked, a dataset open", true, true, false},
                         {"not ticked", false, false, false}};
  for (const auto& c : starts) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.prefs.dataset_auto = c.ticked;
    if (c.open) f.dataset = dataset::DatasetStatus{};
    // The returned task is the only sign of the request on this side, so it must be empty exactly
    // when nothing was sent to the stub.
    EXPECT_EQ(resume_auto(f.state, f.context(), f.sender).empty(), !c.told);
    EXPECT_EQ(f.stub->sent.size(), c.told ? 1u : 0u);
  }
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed);
    Fixture f;
    f.prefs.dataset_auto = true;
    // The snapshot lags behind the answer. The update must go by the close that has just succeeded
    // and tell the session again, although the context still lists a dataset.
    f.dataset = dataset::DatasetStatus{};  // the snapshot still shows it
    f.state.busy = true;
    f.state.auto_path = "/h/Rudivedava/rudivedava.duckdb";
    const Update u = f(DatasetClosed{closed ? Result<json::Value>(json::Value::object()) : failed("locked")});
    ASSERT_EQ(f.stub->sent.size(), closed ? 1u : 0u);
    if (closed) {
      EXPECT_EQ(f.stub->sent[0].op, "dataset_set_auto");
    }
    // After a failed close the dataset is still open and nothing has been cleared, so the stored
    // path must survive.
    EXPECT_EQ(f.state.auto_path.has_value(), !closed) << "a close clears the session's automatic file";
  }
  // The session drops its automatic file before any open or create: one
  // that failed leaves nothing open, and the card's "on the first save"
  // holds only once the session is told again.
  struct Opened {
    const char* what;
    bool ticked, worked;
    bool told;
  };
  // The failed open without a tick matters as much as the ticked one: telling the session then
  // would switch on cataloguing that the person turned off. After an open that worked there is a
  // dataset to write to, so nothing is sent.
  const Opened opens[] = {{"a failed open, ticked", true, false, true},
                          {"a failed open, not ticked", false, false, false},
                          {"an open that worked", true, true, false}};
  for (const auto& c : opens) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.prefs.dataset_auto = c.ticked;
    f.state.busy = true;
    const Update u = f(DatasetOpened{c.worked ? Result<json::Value>(json::Value::object()) : failed("not a dataset")});
    ASSERT_EQ(f.stub->sent.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(f.stub->sent[0].op, "dataset_set_auto");
    }
    EXPECT_EQ(u.task.empty(), !c.told);
    // Telling the session again must not count as a new action that clears the error, or the
    // reason for the failed open would vanish at once.
    EXPECT_EQ(f.state.action_error.has_value(), !c.worked) << "the failure stays on the card";
  }
}

}  // namespace
}  // namespace rudivedava::gui::features::dataset_cards
