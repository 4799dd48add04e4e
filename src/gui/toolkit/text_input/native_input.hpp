#pragma once
// The handle through which the accessibility service edits and selects a
// text field's text. An edit cannot change the field directly (the text
// belongs to the view's model), so the handle records what the service last
// saw, turns a request into the complete new text and the caret after it,
// lets the window's update drop edit messages that went stale, and holds
// further requests back until the field is idle. Positions are grapheme
// indices; one lock guards the state.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/platform/accessibility.hpp"
#include "gui/toolkit/text_input/wiped.hpp"
#include "sys/shared_secret.hpp"

namespace rudivedava::gui::text_input {

// Byte offsets where the text's grapheme clusters start, then its length.
std::vector<std::size_t> grapheme_boundaries(std::string_view text);
std::size_t grapheme_count(std::string_view text);

struct PendingEdit {
  WipedString old_value;
  WipedString new_value;
  std::uint64_t revision = 0;
  std::size_t cursor = 0;
  bool applied = false;
  bool seen = false;
};

// The caret or selection of the toolkit's text input, and its preedit.
struct EditorState {
  std::size_t anchor = 0;  // == head for a caret
  std::size_t head = 0;
  bool has_preedit = false;

  bool is_caret() const { return anchor == head; }
};

struct NativeState {
  bool in_flight = false;
  std::uint64_t in_flight_revision = 0;
  std::uint8_t selection_kind = 2;  // 0 caret, 1 range, 2 not synchronised yet
  std::size_t selection_start = 0;
  std::size_t selection_end = 0;
  WipedString value;
  sys::SecretHandle secret;  // a secure field's text instead of `value`, shared, not copied
  std::deque<platform::Request> requests;  // the bridge keeps at most kMaxRequests
  std::optional<PendingEdit> pending_edit;
  std::uint64_t revision = 0;
  bool selection_pending = false;
};

// The field's text it records, its pending edit and the texts of queued
// requests are zeroed when replaced or dropped.
class NativeInput {
 public:
  static constexpr std::size_t kMaxRequests = 64;

  // Places the caret after a taken edit, then records the text and selection.
  void sync(std::string_view value, EditorState& editor);
  // The same for a secure field, given its text's handle and length in
  // characters: its bytes are read only to place the caret after an edit.
  void sync(const sys::SecretHandle& secret, std::size_t length, EditorState& editor);
  // The complete new text of a request: the whole value, or the selection replaced.
  enum class Edit : std::uint8_t { set_value, replace_selection };
  std::string prepare(std::string_view text, Edit edit);
  bool is_current(std::uint64_t revision) const;
  void mark_applied(std::uint64_t revision);
  void begin_selection();
  void finish_selection();
  void cancel();
  // The next queued request, with its revision, once the field is idle.
  std::optional<std::pair<platform::Request, std::uint64_t>> take_request();
  // Queues a request for a busy field; false when the queue is full.
  bool queue(const platform::Request& request);
  bool busy() const;
  // A request that came back: handled only when it is the one in flight.
  bool accept_returned(std::uint64_t revision);
  // A released request the channel refused goes back to the front.
  void put_back(const platform::Request& request);

  NativeState snapshot() const;
  // The revision of the edit waiting to be applied, if any.
  std::optional<std::uint64_t> pending_revision() const;
  ~NativeInput();

 private:
  void place(std::string_view value, std::size_t length, EditorState& editor);

  mutable std::mutex mutex_;
  NativeState state_;
};

}  // namespace rudivedava::gui::text_input
