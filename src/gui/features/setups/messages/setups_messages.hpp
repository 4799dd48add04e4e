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
  static constexpr std::string_view name = "Open";
  std::optional<Mode> mode;
};
struct Show {
  static constexpr std::string_view name = "Show";
  Mode mode = Mode::List;
};
struct Scrolled {
  static constexpr std::string_view name = "Scrolled";
  bool scrolled = false;
};
// The list job's answer: the listing, or its error text.
struct Listed {
  static constexpr std::string_view name = "Listed";
  std::variant<Listing, std::string> result;
};
struct NameChanged {
  static constexpr std::string_view name = "NameChanged";
  std::string text;
};
struct NoteChanged {
  static constexpr std::string_view name = "NoteChanged";
  std::string text;
};
struct Save {
  static constexpr std::string_view name = "Save";
  bool replace = false;
};
// The save job's answer.
struct Saved {
  static constexpr std::string_view name = "Saved";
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
  static constexpr std::string_view name = "Select";
  std::string setup;
};
struct AllowOtherModel {
  static constexpr std::string_view name = "AllowOtherModel";
  bool allow = false;
};
struct Restore {
  static constexpr std::string_view name = "Restore";
};
struct ConfirmRestore {
  static constexpr std::string_view name = "ConfirmRestore";
};
struct CancelConfirm {
  static constexpr std::string_view name = "CancelConfirm";
};
struct ConfirmDelete {
  static constexpr std::string_view name = "ConfirmDelete";
  bool ask = false;
};
struct Delete {
  static constexpr std::string_view name = "Delete";
};
// The delete job's answer: the name the store removed, or the error text.
struct Deleted {
  static constexpr std::string_view name = "Deleted";
  std::variant<std::string, Saved::Failed> result;
};
struct ToggleSkipped {
  static constexpr std::string_view name = "ToggleSkipped";
};
struct ToggleMatched {
  static constexpr std::string_view name = "ToggleMatched";
};
// The camera's answers to the reading, the comparison and the restore.
struct ReadAnswered {
  static constexpr std::string_view name = "ReadAnswered";
  std::string camera;  // the camera it was sent to
  Result<json::Value> reply;
};
struct Compared {
  static constexpr std::string_view name = "Compared";
  std::string camera;  // the camera it was sent to
  Result<replies::SetupReply> reply;
};
struct Restored {
  static constexpr std::string_view name = "Restored";
  std::string camera;  // the camera it was sent to
  Result<replies::SetupReply> reply;
};

using Msg = std::variant<Open, Show, Scrolled, Listed, NameChanged, NoteChanged, Save, Saved, Select, AllowOtherModel,
                         Restore, ConfirmRestore, CancelConfirm, ConfirmDelete, Delete, Deleted, ToggleSkipped,
                         ToggleMatched, ReadAnswered, Compared, Restored>;

// The alternative's name ("Open"), for logs and test failures.
std::string_view name_of(const Msg& m);

}  // namespace rudivedava::gui::features::setups
