/*
 * Builds the labels that undo entries carry: plain gives one without a merge key, while
 * number_label words and keys a number field by its kind, so repeated edits of one field can fold
 * together.
 */
#include "gui/local_history/edit_label/edit_label.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace rudivedava::gui::local_history {

namespace {

// The number fields' names in labels, by kind.
std::string_view num_label(Num kind) {
  switch (kind) {
    case Num::count: return "capture count";
    case Num::timeout: return "capture timeout";
    case Num::delay: return "schedule delay";
    case Num::interval: return "schedule interval";
    case Num::fps: return "video frame rate";
    case Num::file_mib: return "recording file limit";
    case Num::quota_gib: return "storage space limit";
    case Num::quota_files: return "storage file limit";
    case Num::retention_days: return "retention age";
  }
  // Reached when a kind matches no case; the label then reads "Edit number".
  return "number";
}

}  // namespace

EditLabel plain(std::string label) { return {std::move(label), std::nullopt}; }

EditLabel number_label(Num kind) {
  return {fmt::format("Edit {}", num_label(kind)), fmt::format("number:{}", num_name(kind))};
}

}  // namespace rudivedava::gui::local_history
