#pragma once
// A long list's kept rows read across view passes: which content each lazy
// row holds (the same content across two passes: the row was not made
// again), and what a view shows and reads (its texts in their colours, its
// accessible tree without the node numbers each tree gives its own), to
// hold a view laid out over kept rows against one made from nothing.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui/platform/fake/fake.hpp"
#include "gui/toolkit/ui/kept.hpp"
#include "gui/toolkit/ui/lazy.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::testing {

// The content each kept row of the view's lazy columns holds, by the row's key.
using KeptContents = std::map<std::uint64_t, const void*>;

template <class Msg>
void kept_rows(const ui::Widget<Msg>& e, const ui::Tree& t, KeptContents& out) {
  if (const auto* list = dynamic_cast<const ui::LazyColumn<Msg>*>(&e)) {
    const auto& keys = ui::LazyColumn<Msg>::made_keys(t);
    const auto rows = list->children();
    for (std::size_t i = 0; i < rows.size() && i < keys.size(); ++i)
      if (dynamic_cast<const ui::Kept<Msg>*>(rows[i].get()) && !rows[i]->children().empty())
        out[keys[i]] = rows[i]->children()[0].get();
    return;
  }
  const auto children = e.children();
  for (std::size_t i = 0; i < children.size() && i < t.children.size(); ++i) kept_rows(*children[i], t.children[i], out);
}

template <class Msg>
KeptContents kept_rows(const ui::Widget<Msg>& root, const ui::Tree& tree) {
  KeptContents out;
  kept_rows(root, tree, out);
  return out;
}

// The rows present after a pass that were made in it: new, or holding
// other content than before.
inline std::size_t made_anew(const KeptContents& before, const KeptContents& after) {
  std::size_t n = 0;
  for (const auto& [key, content] : after) {
    const auto was = before.find(key);
    if (was == before.end() || was->second != content) ++n;
  }
  return n;
}

struct Shown {
  std::vector<std::pair<std::string, Color>> texts;
  std::vector<platform::Node> nodes;
};

inline void unnumbered(std::vector<platform::Node>& nodes) {
  for (auto& n : nodes) {
    n.id = 0;
    n.labelled_by.clear();
    unnumbered(n.children);
  }
}

template <class Msg>
Shown shown(const ui::Widget<Msg>& root, const ui::Tree& tree, const ui::Node& node, ui::Context& ctx) {
  Shown s;
  s.nodes = ui::accessibility_nodes(root, tree, node);
  unnumbered(s.nodes);
  platform::fake::Renderer r;
  ctx.viewport = ui::everywhere;
  root.draw(tree, node, ctx, r);
  for (const auto& t : r.all<platform::fake::draw::Text>()) s.texts.emplace_back(t.text, t.color);
  return s;
}

}  // namespace rudivedava::gui::testing
