// A masked field's own copies of its text leave nothing behind. This binary
// replaces the global allocation functions so that, while a watch is armed,
// every block handed back is searched for the watched text before it goes
// back to malloc: a copy freed without being zeroed is counted, wherever it
// was made.
#include <malloc.h>
#include <string.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/text_input/text_field.hpp"

namespace {

std::atomic<bool> armed{false};
char needle[64];
std::size_t needle_size = 0;
std::atomic<int> found{0};

void search(void* block) noexcept {
  if (block == nullptr || !armed.load(std::memory_order_relaxed)) return;
  if (::memmem(block, ::malloc_usable_size(block), needle, needle_size) != nullptr) found.fetch_add(1);
}

void* allocate(std::size_t n) {
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { search(p), std::free(p); }
void operator delete[](void* p) noexcept { search(p), std::free(p); }
void operator delete(void* p, std::size_t) noexcept { search(p), std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { search(p), std::free(p); }

namespace rudivedava::gui::text_input {
namespace {

using namespace platform;

// Counts the freed blocks that still held the text while it lives.
struct Watch {
  explicit Watch(std::string_view secret) {
    std::memcpy(needle, secret.data(), secret.size());
    needle_size = secret.size();
    found = 0;
    armed = true;
  }
  ~Watch() { armed = false; }
  int leaks() const { return found.load(); }
};

bool holds(const void* bytes, std::size_t size, std::string_view secret) {
  return ::memmem(bytes, size, secret.data(), secret.size()) != nullptr;
}

// Every case runs with a text short enough to sit inside the string object
// and one long enough to take a block of its own.
constexpr std::string_view kShort = "Pw-7Kq!z", kLong = "correct-horse-battery-staple-0417";

TEST(MaskedText, TheWatchFindsAnUnzeroedCopy) {
  for (std::string_view secret : {std::string_view("plain-Kx81"), std::string_view("plain-copy-of-a-long-secret-Kx81")}) {
    Watch watch(secret);
    delete new std::string(secret);
    EXPECT_EQ(watch.leaks(), 1) << secret;
  }
}

TEST(MaskedText, MovedFromAndReplacedCopiesKeepNoByteOfIt) {
  for (std::string_view secret : {kShort, kLong}) {
    SCOPED_TRACE(std::string(secret.substr(0, 2)));
    WipedString a(secret);
    WipedString b(std::move(a));
    EXPECT_FALSE(holds(&a, sizeof a, secret)) << "move construction";
    EXPECT_TRUE(a.empty());
    WipedString c;
    c = std::move(b);
    EXPECT_FALSE(holds(&b, sizeof b, secret)) << "move assignment";
    // A shorter text reuses the block: the old tail goes too.
    c = "x";
    EXPECT_FALSE(holds(c.data(), c.str().capacity(), secret)) << "replaced";

    Value v(secret);
    Value w(std::move(v));
    EXPECT_FALSE(holds(&v, sizeof v, secret));
    EXPECT_EQ(v.size(), 0u) << "a moved-from value is empty, not broken";
    EXPECT_EQ(w.text(), secret);

    EditorModel m;
    m.set_value(secret);
    m.set_value("y");
    EXPECT_FALSE(holds(m.value.text().data(), m.value.text().capacity(), secret));
  }
}

// A field's life as the window lives it: made from the value, diffed and
// operated, typed into, pasted into, edited by the accessibility service,
// rebuilt with another value, then dropped.
TEST(MaskedText, ASecureFieldFreesNoCopyOfItsText) {
  // Messages that zero what they carry, as the window's own do.
  using Msg = std::shared_ptr<const WipedString>;
  for (std::string_view secret : {kShort, kLong}) {
    SCOPED_TRACE(std::string(secret.substr(0, 2)));
    fake::Shaper shaper;
    fake::Clipboard clipboard;
    auto published = std::make_unique<std::vector<Msg>>();
    {
      Watch watch(secret);
      auto field = std::make_unique<TextField<Msg>>(text_field<Msg>("", secret));
      field->with_secure(true).with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
          [](const std::string& t) { return std::make_shared<const WipedString>(t); }));
      auto state = std::make_unique<TextFieldState<Msg>>();
      const EditorContext ctx{shaper, &clipboard, {}, {0, 0, 240, 27}};
      struct Ignore final : Operation {} op;
      diff(*field, *state);
      operate(*field, *state, op, ctx);
      state->editor.set_focus({});
      state->editor.caret(state->editor.value.size());

      auto take = [&](Outcome<Msg> out) {
        for (auto& m : out.published) published->push_back(std::move(m));
      };
      take(update(*field, *state, KeyPress{std::string("x"), PhysicalKey::unidentified, {}, "x", false}, ctx));
      ASSERT_FALSE(published->empty());
      field->value = published->back()->view();
      diff(*field, *state);
      operate(*field, *state, op, ctx);

      clipboard.contents = std::string(secret);
      state->editor.select(0, state->editor.value.size());
      take(update(*field, *state, KeyPress{std::string("v"), PhysicalKey::key_v, {.control = true}, "", false}, ctx));
      wipe(*clipboard.contents);  // the desktop's copy is not the field's
      clipboard.contents.reset();

      ASSERT_TRUE(state->record.set_value);
      if (auto m = (*state->record.set_value)(std::string("new-text"))) published->push_back(std::move(*m));
      field->value = "new-text";
      diff(*field, *state);
      operate(*field, *state, op, ctx);
      EXPECT_EQ(state->record.node.value, "••••••••") << "the tree gets the mask only";

      state.reset();
      field.reset();
      published->clear();
      EXPECT_EQ(watch.leaks(), 0);
    }
  }
}

}  // namespace
}  // namespace rudivedava::gui::text_input
