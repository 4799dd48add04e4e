// A masked field's own copies of its text leave nothing behind, and view
// passes make none. This binary replaces the global allocation functions so
// that, while a watch is armed, every block handed back is searched for the
// watched text before it goes back to malloc: a copy freed without being
// zeroed is counted, wherever it was made. It can also give the next block a
// page of its own, so that a test can forbid reading it.
#include <malloc.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <gtest/gtest.h>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/text_input/text_field.hpp"

namespace {

std::atomic<bool> armed{false};
char needle[64];
std::size_t needle_size = 0;
std::atomic<int> found{0};

void search(void* block) noexcept {
  if (block == nullptr || !armed.load(std::memory_order_relaxed)) return;
  if (::memmem(block, ::malloc_usable_size(block), needle, needle_size) != nullptr) found.fetch_add(1);
}

std::atomic<bool> own_page{false};
std::size_t page_size = 0;

void* allocate(std::size_t n) {
  if (own_page.exchange(false)) {
    page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (n <= page_size)
      if (void* p = std::aligned_alloc(page_size, page_size)) return p;
    throw std::bad_alloc();
  }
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
      auto field = std::make_unique<TextField<Msg>>(text_field<Msg>("", ""));
      field->with_secret(std::make_shared<const sys::SecretBuffer>(secret)).with_on_input(std::make_shared<std::function<Msg(const std::string&)>>(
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
      field->with_secret(std::make_shared<const sys::SecretBuffer>(published->back()->view()));
      diff(*field, *state);
      operate(*field, *state, op, ctx);

      clipboard.contents = std::string(secret);
      state->editor.select(0, state->editor.value.size());
      take(update(*field, *state, KeyPress{std::string("v"), PhysicalKey::key_v, {.control = true}, "", false}, ctx));
      wipe(*clipboard.contents);  // the desktop's copy is not the field's
      clipboard.contents.reset();

      ASSERT_TRUE(state->record.set_value);
      if (auto m = (*state->record.set_value)(std::string("new-text"))) published->push_back(std::move(*m));
      field->with_secret(std::make_shared<const sys::SecretBuffer>("new-text"));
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

// A window redraws a secure field over and over: each pass makes the view
// again from the feature's handle, diffs, lays out, draws, operates and
// publishes it. None may read the secret's bytes, let alone copy them: they
// sit on a page made unreadable for the passes, so a read stops the test.
// What is drawn and published is the mask, one bullet per character.
TEST(MaskedText, RedrawsNeverReadTheSecret) {
  using Msg = std::string;
  constexpr std::string_view secret = "pässwörd-Kx81";  // 13 characters in 15 bytes
  const std::string mask = [] {
    std::string m;
    for (int i = 0; i < 13; ++i) m += "\u2022";
    return m;
  }();
  sys::SecretBuffer bytes;
  own_page = true;
  bytes.append(secret);
  char* const page = bytes.data();
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(page) % page_size, 0u);
  const sys::SecretHandle handle = std::make_shared<const sys::SecretBuffer>(std::move(bytes));

  fake::Shaper shaper;
  ui::Context ctx{shaper, style::theme_for(false, false, false)};
  auto make = [&] {
    auto f = text_field<Msg>("API key", "").with_label("API key").with_secret(handle);
    f.with_on_input(std::make_shared<std::function<Msg(const std::string&)>>([](const std::string& t) { return t; }));
    return std::make_unique<TextField<Msg>>(std::move(f));
  };
  ui::Tree tree;
  auto field = make();
  ui::Node node = ui::layout_root(*field, tree, {300, 100}, ctx);  // counts the characters, once
  auto& state = std::any_cast<TextFieldState<Msg>&>(tree.state);
  state.editor.set_focus(ctx.now);
  state.editor.select(2, 9);

  fake::Renderer drawn;
  std::vector<platform::Node> published;
  ASSERT_EQ(::mprotect(page, page_size, PROT_NONE), 0);
  for (int pass = 0; pass < 50; ++pass) {
    field = make();
    node = ui::layout_root(*field, tree, {300, 100}, ctx);
    drawn.commands.clear();
    field->draw(tree, node, ctx, drawn);
    Operation refresh;
    field->operate(tree, node, refresh, ctx);
    published = ui::accessibility_nodes<Msg>(*field, tree, node);
  }
  ASSERT_EQ(::mprotect(page, page_size, PROT_READ | PROT_WRITE), 0);

  EXPECT_EQ(drawn.texts(), std::vector<std::string>{mask});
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].role, platform::Role::password_input);
  EXPECT_EQ(published[0].value, mask);
  std::string runs;
  for (const auto& run : published[0].children) runs += run.value;
  EXPECT_EQ(runs, mask) << "the text interface reads the mask";
  ASSERT_TRUE(published[0].text_selection);
  EXPECT_EQ(field->secret.get(), handle.get()) << "the view holds the feature's bytes, not its own";
}

}  // namespace
}  // namespace rudivedava::gui::text_input
