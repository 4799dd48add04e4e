#pragma once
// What the setups sheet hears: opening and closing, its mode, the fields of
// the save form, the review and restore of one setup, deleting it, and the
// answers of its store jobs and of the camera operations it sends.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "json/json.hpp"
#include "message_list/message_list.hpp"
#include "replies/setup.hpp"
#include "setup/store.hpp"

namespace rudivedava::gui::features::setups {

// What the sheet shows: the saved setups, the save form, or the review of
// one setup against the camera.
enum class Mode : std::uint8_t { List = 0, Save = 1, Compare = 2 };

// The saved setups as listed, with the folder they are in.
struct Listing {
  std::filesystem::path folder;
  std::vector<setup::Summary> setups;
  bool operator==(const Listing&) const = default;
};

// Opens the sheet in a mode; none closes it.
struct Open {
  std::optional<Mode> mode;
};
struct Show {
  Mode mode = Mode::List;
};
struct Scrolled {
  bool scrolled = false;
};
// The list job's answer: the listing, or its error text.
struct Listed {
  std::variant<Listing, std::string> result;
};
struct NameChanged {
  std::string text;
};
struct NoteChanged {
  std::string text;
};
struct Save {
  bool replace = false;
};
// The save job's answer.
struct Saved {
  struct Done {
    std::string name;
    std::uint64_t values = 0;
    bool operator==(const Done&) const = default;
  };
  // The store refused: a setup of that name exists; its own message.
  struct NameTaken {
    std::string message;
    bool operator==(const NameTaken&) const = default;
  };
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Done, NameTaken, Failed> result;
};
struct Select {
  std::string setup;
};
struct AllowOtherModel {
  bool allow = false;
};
struct Restore {};
struct ConfirmRestore {};
struct CancelConfirm {};
struct ConfirmDelete {
  bool ask = false;
};
struct Delete {};
// The delete job's answer: the name the store removed, or the error text.
struct Deleted {
  std::variant<std::string, Saved::Failed> result;
};
struct ToggleSkipped {};
struct ToggleMatched {};
// The camera's answers to the reading, the comparison and the restore.
struct ReadAnswered {
  std::string camera;  // the camera it was sent to
  Result<json::Value> reply;
};
struct Compared {
  std::string camera;  // the camera it was sent to
  Result<replies::SetupReply> reply;
};
struct Restored {
  std::string camera;  // the camera it was sent to
  Result<replies::SetupReply> reply;
};

RDV_MESSAGE_LIST(Msg, Open, Show, Scrolled, Listed, NameChanged, NoteChanged, Save, Saved, Select, AllowOtherModel,
                 Restore, ConfirmRestore, CancelConfirm, ConfirmDelete, Delete, Deleted, ToggleSkipped, ToggleMatched,
                 ReadAnswered, Compared, Restored);

}  // namespace rudivedava::gui::features::setups
