/*
 * Mirrors a field's text and selection under one lock and carries edits and queued requests
 * through revisions. prepare records a pending edit, mark_applied flags it by revision, and the
 * next sync places the caret and marks it seen. take_request then drops that edit and releases one
 * queued request, which stays in flight until accept_returned, put_back or cancel clears it.
 */
#include "gui/toolkit/text_input/native_input.hpp"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <vector>

namespace rudivedava::gui::text_input {

namespace {

// Making a character break iterator costs far more than walking a field's
// text with one, and every view pass syncs every text field: each thread
// keeps one and hands it each text in turn.
icu::BreakIterator* character_breaks() {
  // The lambda runs once per thread, so a failed creation leaves null for that thread's lifetime.
  // The caller borrows the pointer and must set its own text before walking.
  thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return it.get();
}

void wipe_text(platform::Request& request) noexcept {
  if (request.text) wipe(*request.text);
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// The result holds one more entry than there are clusters: "a\r\nb" gives 0, 1, 3, 4 and empty
// text gives a single 0. Callers rely on that when they subtract one from the size.
std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  std::vector<std::size_t> out;
  // In ASCII text every character is a cluster of its own except a line
  // feed after a carriage return, which joins it.
  if (is_ascii(text)) {
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (i == 0 || text[i] != '\n' || text[i - 1] != '\r') out.push_back(i);
    out.push_back(text.size());
    return out;
  }
  icu::BreakIterator* it = character_breaks();
  if (!it) {
    for (std::size_t i = 0; i <= text.size(); ++i) out.push_back(i);
    return out;
  }
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // The iterator refers to this string instead of copying it, so the string has to outlive the
  // loop below.
  it->setText(u);
  // Map UTF-16 boundaries back to UTF-8 bytes.
  std::size_t byte = 0;
  std::int32_t unit = 0;
  for (std::int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
    while (unit < b) {
      const UChar32 c = u.char32At(unit);
      unit += U16_LENGTH(c);
      // The byte width follows from the code point: "aé" with a precomposed é gives 0, 1, 3, while
      // a character above U+FFFF advances two units and four bytes.
      byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    // Malformed input is decoded as U+FFFD, which counts as three bytes here even if it replaced
    // one, so the offset is capped at the real length.
    out.push_back(std::min(byte, text.size()));
  }
  if (out.empty()) out.push_back(0);
  return out;
}

std::size_t grapheme_count(std::string_view text) { return grapheme_boundaries(text).size() - 1; }

void NativeInput::sync(std::string_view value, EditorState& editor) {
  std::lock_guard lock(mutex_);
  place(value, grapheme_count(value), editor);
  // The secret takes precedence in prepare, so it must be cleared for the plain value to be used.
  state_.secret.reset();
  state_.value = value;
}

void NativeInput::sync(const sys::SecretHandle& secret, std::size_t length, EditorState& editor) {
  std::lock_guard lock(mutex_);
  place(secret ? secret->view() : std::string_view(), length, editor);
  state_.value.clear();
  state_.secret = secret;
}

// Expects the caller to hold the lock.
void NativeInput::place(std::string_view value, std::size_t n, EditorState& editor) {
  if (auto& edit = state_.pending_edit; edit && edit->applied && !edit->seen) {
    // The caret moves if the model took the new text or changed it to something else, capped to
    // the resulting length. For an edit from "ab" to "abc" with cursor 3, a value still reading
    // "ab" leaves the caret alone.
    if (value == edit->new_value || value != edit->old_value) {
      editor.anchor = editor.head = std::min(edit->cursor, n);
      editor.has_preedit = false;
    }
    edit->seen = true;  // a model that kept the old text leaves the caret alone
  }
  const std::size_t a = std::min(editor.anchor, n);
  const std::size_t b = std::min(editor.head, n);
  if (a != b) {
    state_.selection_kind = 1;
    // Kept in anchor and head order, so a backward selection has start above end; prepare sorts
    // them.
    state_.selection_start = a;
    state_.selection_end = b;
  } else {
    state_.selection_kind = 0;
    state_.selection_start = b;
  }
}

// Leaves the recorded value untouched, since the new text arrives through a later sync. A further
// call replaces the pending edit, and the older revision stops being current.
std::string NativeInput::prepare(std::string_view text, Edit edit) {
  const bool replace_selection = edit == Edit::replace_selection;
  std::lock_guard lock(mutex_);
  const std::string_view old = state_.secret ? state_.secret->view() : state_.value.view();
  const auto bounds = grapheme_boundaries(old);
  const std::size_t n = bounds.size() - 1;
  // Before the first sync there is no known caret, so insertion happens at the end.
  const std::size_t caret = state_.selection_kind == 2 ? n : std::min(state_.selection_start, n);
  std::string next;
  std::size_t cursor = 0;
  if (!replace_selection) {
    next = std::string(text);
    cursor = grapheme_count(text);
  } else {
    std::size_t lo = caret, hi = caret;
    if (state_.selection_kind == 1) {
      lo = std::min(std::min(state_.selection_start, state_.selection_end), n);
      hi = std::min(std::max(state_.selection_start, state_.selection_end), n);
    }
    // Built in one block of its final size, so no partial copy is left.
    const std::string_view before = old.substr(0, bounds[lo]), after = old.substr(bounds[hi]);
    next.reserve(before.size() + text.size() + after.size());
    next.append(before).append(text);
    // Counted on the joined text because an insertion can merge with what precedes it: a combining
    // accent after "e" still leaves one grapheme. Replacing graphemes 1 to 3 of "hello" with "a"
    // gives "halo" and cursor 2.
    const std::size_t head = grapheme_count(next);
    next.append(after);
    // The following text can merge too, so the cursor is held within the final count.
    cursor = std::min(head, grapheme_count(next));
  }
  ++state_.revision;
  state_.pending_edit = PendingEdit{WipedString(old), WipedString(std::string_view(next)), state_.revision, cursor,
                                    false, false};
  return next;
}

// Turns false once the edit is applied, so a repeated message with the same revision is refused.
bool NativeInput::is_current(std::uint64_t revision) const {
  std::lock_guard lock(mutex_);
  return state_.pending_edit && state_.pending_edit->revision == revision && !state_.pending_edit->applied;
}

void NativeInput::mark_applied(std::uint64_t revision) {
  std::lock_guard lock(mutex_);
  if (state_.pending_edit && state_.pending_edit->revision == revision) state_.pending_edit->applied = true;
}

// Holds take_request back until finish_selection or cancel.
void NativeInput::begin_selection() {
  std::lock_guard lock(mutex_);
  state_.selection_pending = true;
}

void NativeInput::finish_selection() {
  std::lock_guard lock(mutex_);
  state_.selection_pending = false;
}

void NativeInput::cancel() {
  std::lock_guard lock(mutex_);
  state_.pending_edit.reset();
  state_.selection_pending = false;
  // A request returning after this is refused by accept_returned. The revision counter is not
  // reset, so earlier numbers cannot match later work.
  state_.in_flight = false;
  for (auto& request : state_.requests) wipe_text(request);
  state_.requests.clear();
}

std::optional<std::pair<platform::Request, std::uint64_t>> NativeInput::take_request() {
  std::lock_guard lock(mutex_);
  if (state_.selection_pending) return std::nullopt;
  if (state_.pending_edit) {
    // A seen edit is dropped here and not in sync, so busy stays true until this call or cancel.
    if (!state_.pending_edit->seen) return std::nullopt;
    state_.pending_edit.reset();
  }
  if (state_.in_flight || state_.requests.empty()) return std::nullopt;
  platform::Request request = state_.requests.front();
  // The request is copied out first; the queue's own text is then zeroed before its entry is
  // released.
  wipe_text(state_.requests.front());
  state_.requests.pop_front();
  // Edits and requests draw on the same counter, so their revisions differ.
  ++state_.revision;
  state_.in_flight = true;
  state_.in_flight_revision = state_.revision;
  return std::pair{std::move(request), state_.revision};
}

bool NativeInput::queue(const platform::Request& request) {
  std::lock_guard lock(mutex_);
  if (state_.requests.size() >= kMaxRequests) return false;
  state_.requests.push_back(request);
  return true;
}

bool NativeInput::busy() const {
  std::lock_guard lock(mutex_);
  return state_.pending_edit || state_.selection_pending || state_.in_flight || !state_.requests.empty();
}

// Clears the flag on the first match, so a second return of the same revision gives false.
bool NativeInput::accept_returned(std::uint64_t revision) {
  std::lock_guard lock(mutex_);
  if (!state_.in_flight || state_.in_flight_revision != revision) return false;
  state_.in_flight = false;
  return true;
}

// Going to the front preserves the order, and the next release gets a new revision.
void NativeInput::put_back(const platform::Request& request) {
  std::lock_guard lock(mutex_);
  state_.requests.push_front(request);
  state_.in_flight = false;
}

NativeState NativeInput::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::optional<std::uint64_t> NativeInput::pending_revision() const {
  std::lock_guard lock(mutex_);
  if (!state_.pending_edit) return std::nullopt;
  return state_.pending_edit->revision;
}

// Takes no lock, so no other thread may still be using the object.
NativeInput::~NativeInput() {
  for (auto& request : state_.requests) wipe_text(request);
}

}  // namespace rudivedava::gui::text_input
