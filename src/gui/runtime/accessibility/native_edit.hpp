#pragma once
// A native edit in the window's message: the envelope an edit of a text
// field travels in to the window's update, which drops it once stale.

#include <memory>

#include "gui/message/message.hpp"
#include "gui/toolkit/text_input/native_input.hpp"

namespace rudivedava::gui::text_input {

// The message of an edit handler, wrapped so that the window's update can
// tell whether it is still current.
Message wrap_edit(const std::shared_ptr<NativeInput>& native, Message message);

// Its counterpart in the window's update: while the edit is current, its
// message goes to `handle` and the edit is marked applied; a stale edit is
// dropped. Returns whether the message was handled.
template <class Handle>
bool unwrap_edit(msg::NativeEdit& edit, Handle&& handle) {
  if (!edit.native || !edit.native->is_current(edit.revision)) return false;
  const auto native = edit.native;
  const auto revision = edit.revision;
  handle(edit.message.take());
  native->mark_applied(revision);
  return true;
}

}  // namespace rudivedava::gui::text_input
