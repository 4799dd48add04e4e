#pragma once
// What the capture panel's storage limits hear: the section opened or
// closed, the person's limits edited, and the reading of the app-wide
// policy and usage that a thread of the window's set made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "gui/features/storage_limits/policy/policy.hpp"
#include "gui/values/number.hpp"
#include "message_list/message_list.hpp"
#include "storage/policy.hpp"

namespace rudivedava::gui::features::storage_limits {

// One reading: the policy or why it could not be read, and the usage.
struct Reply {
  std::variant<Policy, std::string> policy;
  std::optional<Usage> usage;
};

// The section's header.
struct ToggleStorageSection {};
// What a full store does: "stop" or "delete-oldest".
struct StoragePolicyChoice {
  std::string value;
};
// The age limit's checkbox: 0 off, else on.
struct StorageOnFull {
  std::uint8_t choice = 0;
};
// A limit's number field typed: the disk budget, the file count or the age.
struct LimitText {
  Num kind = Num::quota_gib;
  std::string text;
};
// The reading of the app-wide policy and usage.
struct StoragePolicyRead {
  Reply reply;
};

// The answer to the question a change that deletes files asks first:
// confirmed (the change is made) or cancelled.
struct AnswerDeleting {
  bool confirmed = false;
};

RDV_MESSAGE_LIST(Msg, ToggleStorageSection, StoragePolicyChoice, StorageOnFull, LimitText, StoragePolicyRead,
                 AnswerDeleting);

}  // namespace rudivedava::gui::features::storage_limits
