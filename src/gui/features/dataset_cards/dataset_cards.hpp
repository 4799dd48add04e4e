#pragma once
// The capture panel's tags and dataset cards: the six tags typed, and the
// dataset's actions — file dialogs asked through the platform, the
// session's open, close and export, which answer as the feature's own
// messages, and what a failed one leaves on the card.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dataset/status.hpp"
#include "gui/completion/completion.hpp"
#include "gui/features/capture_panel/view/cards.hpp"
#include "gui/features/dataset_cards/dataset_cards_view.hpp"
#include "gui/features/dataset_cards/messages/dataset_cards_messages.hpp"
#include "gui/features/events/events.hpp"
#include "gui/notice/notice.hpp"
#include "gui/platform/shell.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/task/basic_task.hpp"
#include "message_list/message_list.hpp"
#include "storage/policy.hpp"

namespace rudivedava::gui::reveal {
class Opener;
}

namespace rudivedava::gui::features::dataset_cards {

struct State {
  std::optional<std::string> action_error;  // the card's last failed action
  bool busy = false;                         // an open, close or export is under way
  // The session's automatic dataset while none is open, as its last answer
  // to the catalogue switch gave it, and whether that file was there then
  // (the first save adds to it rather than creating it); why that switch
  // failed.
  std::optional<std::string> auto_path, auto_error;
  bool auto_exists = false;
};

// What the feature reads of the window.
struct Context {
  const std::optional<dataset::DatasetStatus>& dataset;  // the session's open dataset
  const prefs::Prefs& prefs;
  bool tags_open = false, dataset_open = false;  // the cards' sections
  const reveal::Opener* opener = nullptr;        // none: no file manager can show files
  platform::WindowId window = 0;                 // the parent of the file dialogs
  std::tm local{};                               // the local time now, for the names made
  // The app-wide storage policy an export runs under, as the storage panel
  // last read it, or why it is not known.
  std::variant<storage::StoragePolicy, std::string> export_policy = std::string("not read yet");
  // Why the session's automatic dataset could not be opened on a save.
  std::optional<std::string> auto_error;
};

// What the cards tell the window: an operation went out (what was said
// about the last one goes), a notice of what came of an open, close or
// export, a card's section opened or closed, the preferences they change.
RDV_MESSAGE_LIST(Event, events::Notice, events::Withdraw, events::Section, events::Prefs);

struct Update {
  BasicTask<Msg> task;
  events::Events<Event> events;
};

Update update(State& state, const Msg& message, const Context& context, const completion::Sender& sender);

// Whether an operation the feature sent to the session is unanswered: the
// window reads the session as a client meanwhile, which keeps its refresh
// fast.
bool busy(const State& state);

// The catalogue switch as the preferences keep it, told to a session that
// has no dataset open: at a window's start and after a close (an open or a
// close clears the session's automatic catalogue), so that a ticked switch
// never shows over a session that catalogues nothing.
BasicTask<Msg> resume_auto(State& state, const Context& context, const completion::Sender& sender);

// ---- names ----
// The file name New proposes: "dataset-YYYYMMDD.duckdb".
std::string new_dataset_name(const std::tm& local);
// A chosen file without an extension (no dot after its name's first
// character) gets ".duckdb"; any other is kept.
std::string with_dataset_extension(std::string path);
// The folder an export makes: "{base}-export-YYYYMMDD-HHMMSS", one path
// component whatever the dataset is called ("/" and NUL become "_", "."
// and ".." and an empty name become "dataset").
std::string export_folder_name(std::string_view base, const std::tm& local);
// Where a dialog starts: the file's folder, else the capture root.
std::string start_folder(const std::optional<std::string>& file);
// The local time of the wall clock now.
std::tm local_now();

// The six tag texts in the cards' order.
capture::TagTexts tag_texts(const prefs::Tags& tags);

// The cards' model.
capture::CardsModel model(const State& state, const Context& context);

}  // namespace rudivedava::gui::features::dataset_cards
