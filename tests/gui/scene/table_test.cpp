// The table of a scene's words: which areas take a word in which phase, in
// what order, and what is left for the live phase.
#include "gui/scene/table.hpp"

#include <gtest/gtest.h>

namespace rudivedava::gui::scene {
namespace {

// A window of two areas that note what their handlers did.
struct Window {
  std::vector<std::string> own, panel;
};

constexpr Entry<Window> kOwn[] = {
    {"first", Phase::start_up, [](Window& w, const Moment&) { w.own.push_back("first"); }},
    {"later", Phase::live, [](Window& w, const Moment& m) { w.own.push_back(m.live ? "later live" : "later early"); }},
    {"shared", Phase::both,
     [](Window& w, const Moment& m) { w.own.push_back(m.live ? "shared live" : "shared start-up"); }},
};
constexpr Entry<std::vector<std::string>> kPanel[] = {
    {"shared", Phase::start_up, [](std::vector<std::string>& p, const Moment&) { p.push_back("shared"); }},
    {"first", Phase::start_up,
     [](std::vector<std::string>& p, const Moment& m) { p.push_back(m.selection.value_or("none")); }},
};

Table<Window> table() {
  Table<Window> t;
  t.add(kOwn);
  t.add(std::span<const Entry<std::vector<std::string>>>(kPanel), [](Window& w) -> std::vector<std::string>& { return w.panel; });
  return t;
}

TEST(SceneTable, EachAreaTakesAWordInItsPhaseAndTheRestWaits) {
  const Table<Window> t = table();
  struct Case {
    const char* word;
    bool waits;                                      // left for the live phase
    std::vector<std::string> own, panel;             // after start-up
    bool taken_live;                                 // some area takes it then
    std::vector<std::string> own_live, panel_live;  // after the live phase too
  };
  const Case cases[] = {
      {"first", false, {"first"}, {"sim:0"}, false, {"first"}, {"sim:0"}},
      {"later", true, {}, {}, true, {"later live"}, {}},
      {"shared", true, {"shared start-up"}, {"shared"}, true, {"shared start-up", "shared live"}, {"shared"}},
      // Words are compared byte for byte; a word no area takes waits, and
      // the live phase does not take it either.
      {"First", true, {}, {}, false, {}, {}},
      // The empty word of an unset scene names nothing: it is not left
      // for the live phase to report.
      {"", false, {}, {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    Window w;
    const Moment moment{{}, "sim:0"};
    EXPECT_EQ(t.start_up(w, c.word, moment), c.waits);
    EXPECT_EQ(w.own, c.own);
    EXPECT_EQ(w.panel, c.panel);
    EXPECT_EQ(t.live(w, c.word, moment), c.taken_live);
    EXPECT_EQ(w.own, c.own_live);
    EXPECT_EQ(w.panel, c.panel_live);
    EXPECT_EQ(t.knows(c.word), !c.own_live.empty() || !c.panel_live.empty());
  }
  // A word two areas take is listed once.
  EXPECT_EQ(t.words(), (std::vector<std::string_view>{"first", "later", "shared"}));
}

TEST(SceneTable, AWordNoAreaTakesIsRefusedByName) {
  EXPECT_EQ(refusal("no-such-area"), "screenshot scene: no area takes no-such-area\n");
  EXPECT_EQ(refusal(""), "screenshot scene: no area takes \n");
}

}  // namespace
}  // namespace rudivedava::gui::scene
