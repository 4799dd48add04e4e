/*
 * Tags an edit's message with its field's pending revision, which unwrap_edit later checks.
 */
#include "gui/runtime/accessibility/native_edit.hpp"

namespace rudivedava::gui::text_input {

Message wrap_edit(const std::shared_ptr<NativeInput>& native, Message message) {
  if (!native) return message;
  const auto revision = native->pending_revision();
  // With nothing pending, the message goes out bare and skips that check.
  if (!revision) return message;
  return msg::NativeEdit{std::move(message), native, *revision};
}

}  // namespace rudivedava::gui::text_input
