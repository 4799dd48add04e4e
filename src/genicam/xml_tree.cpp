// Reading a register description into its element tree through pugixml:
// the exact reading, for the texts the one-pass reader leaves to it.

#include "genicam/xml_tree.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "error/error.hpp"
#include "genicam/value.hpp"

namespace rudivedava::genicam::detail {

void invalid_xml(std::string reason) { throw Error(std::move(reason)).context("invalid GenICam XML"); }

std::string_view TextArena::store(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (auto p : parts) size += p.size();
  if (size == 0) return {};
  if (size > left_) {
    std::size_t block = std::max<std::size_t>(16384, size);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
    next_ = blocks_.back().get();
    left_ = block;
  }
  char* out = next_;
  for (auto p : parts) {
    std::memcpy(out, p.data(), p.size());
    out += p.size();
  }
  std::string_view stored(next_, size);
  next_ += size;
  left_ -= size;
  return stored;
}

const XmlAttribute* XmlTree::attribute(std::uint32_t i, std::string_view qualified) const {
  for (const auto& a : attributes(i)) {
    if (a.name == qualified) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> duplicate_attribute(std::span<const XmlAttribute> attributes) {
  std::optional<std::string_view> smallest;
  if (attributes.size() <= 8) {
    for (std::size_t i = 1; i < attributes.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const std::string_view name = attributes[i].name;
        if (name == attributes[j].name && (!smallest || name < *smallest)) smallest = name;
      }
    }
    return smallest;
  }
  std::vector<std::string_view> names;
  names.reserve(attributes.size());
  for (const auto& a : attributes) names.push_back(a.name);
  std::sort(names.begin(), names.end());
  if (auto dup = std::adjacent_find(names.begin(), names.end()); dup != names.end()) smallest = *dup;
  return smallest;
}

namespace {

constexpr unsigned kParseFlags =
    // Fragment mode keeps text outside the root, so that it can be refused.
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype | pugi::parse_fragment;

bool is_text(const pugi::xml_node& n) {
  auto t = n.type();
  return t == pugi::node_pcdata || t == pugi::node_cdata;
}

std::string_view pugixml_local_name(const pugi::xml_node& n) { return local_name(n.name()); }

// The first run of text children, trimmed; `simple` tells whether the
// element holds nothing but text.
std::string_view pugixml_text(const pugi::xml_node& n, bool& simple, TextArena& arena) {
  simple = true;
  auto child = n.first_child();
  if (!child) return {};
  if (!is_text(child)) {
    simple = false;
    return {};
  }
  auto next = child.next_sibling();
  if (!next) return trim(child.value());
  if (!is_text(next)) {
    simple = false;
    return trim(child.value());
  }
  std::string run;
  for (; child && is_text(child); child = child.next_sibling()) run += child.value();
  simple = !child;
  return arena.store({trim(run)});
}

std::uint32_t add_pugixml_element(const pugi::xml_node& n, std::uint32_t position, XmlTree& tree,
                                  TextArena& arena) {
  const auto index = static_cast<std::uint32_t>(tree.elements.size());
  const auto first = static_cast<std::uint32_t>(tree.attribute_list.size());
  // pugixml encodes a character reference beyond U+10FFFF or to a surrogate
  // as bytes that are not UTF-8; such a reference names no character.
  for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
    if (!valid_utf8(a.value())) invalid_xml("character reference to an invalid code point");
    tree.attribute_list.push_back(XmlAttribute{a.name(), a.value()});
  }
  bool simple = true;
  const std::string_view text = pugixml_text(n, simple, arena);
  if (!valid_utf8(text)) invalid_xml("character reference to an invalid code point");
  const std::string_view name = n.name();
  tree.elements.push_back(XmlElement{name.data(), text.data(), static_cast<std::uint32_t>(name.size()),
                                     static_cast<std::uint32_t>(text.size()), first,
                                     static_cast<std::uint32_t>(tree.attribute_list.size()) - first, index + 1,
                                     position, static_cast<std::uint32_t>(local_name(name).data() - name.data()),
                                     simple});
  return index;
}

// The places of the elements of `text` in document order (see XmlElement),
// from a reading that keeps white-space text; a text pugixml refuses gives
// whatever it read before the error, which the caller then reports.
std::vector<std::uint32_t> element_places(std::string text) {
  pugi::xml_document doc;
  doc.load_buffer_inplace(text.data(), text.size(), kParseFlags | pugi::parse_ws_pcdata, pugi::encoding_utf8);
  std::vector<std::uint32_t> places;
  std::uint32_t place = 0;
  const pugi::xml_node root = doc.document_element();
  for (auto n = doc.first_child(); n && n != root; n = n.next_sibling()) {
    if (n.type() == pugi::node_comment || n.type() == pugi::node_pi) ++place;
  }
  // Pre-order over every node inside the root; adjacent texts share a place.
  pugi::xml_node n = root;
  while (n) {
    if (is_text(n)) {
      if (!is_text(n.previous_sibling())) ++place;
    } else {
      ++place;
      if (n.type() == pugi::node_element) places.push_back(place);
      if (auto child = n.first_child()) {
        n = child;
        continue;
      }
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return places;
}

}  // namespace

void read_with_pugixml(char* text, std::size_t size, XmlTree& tree, TextArena& arena) {
  pugi::xml_document doc;
  // Places count white space between markup, which element texts drop, so
  // a second reading that keeps it numbers the elements. Only documents the
  // one-pass reader declines come here.
  std::vector<std::uint32_t> places = element_places(std::string(text, size));
  pugi::xml_parse_result r = doc.load_buffer_inplace(text, size, kParseFlags, pugi::encoding_utf8);
  if (!r) invalid_xml(fmt::format("{} at byte {}", r.description(), r.offset));
  std::size_t roots = 0;
  for (auto n = doc.first_child(); n; n = n.next_sibling()) {
    switch (n.type()) {
      case pugi::node_doctype: invalid_xml("document type declarations are not allowed");
      case pugi::node_element: ++roots; break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (!trim(n.value()).empty()) invalid_xml("text outside the root element");
        break;
      default: break;
    }
  }
  if (roots != 1) invalid_xml("the document must have exactly one root element");
  const pugi::xml_node root = doc.document_element();
  if (pugixml_local_name(root) != "RegisterDescription") throw Error("expected GenICam RegisterDescription root");

  // Pre-order, each open element with the next of its children to look at.
  struct Open {
    pugi::xml_node next;
    std::uint32_t element;
  };
  auto place = [&](std::uint32_t element) { return element < places.size() ? places[element] : 0; };
  std::vector<Open> open;
  open.push_back(Open{root.first_child(), add_pugixml_element(root, place(0), tree, arena)});
  while (!open.empty()) {
    Open& top = open.back();
    while (top.next && top.next.type() != pugi::node_element) top.next = top.next.next_sibling();
    if (!top.next) {
      tree.elements[top.element].end = static_cast<std::uint32_t>(tree.elements.size());
      open.pop_back();
      continue;
    }
    const pugi::xml_node child = top.next;
    top.next = child.next_sibling();
    const auto index = static_cast<std::uint32_t>(tree.elements.size());
    add_pugixml_element(child, place(index), tree, arena);
    open.push_back(Open{child.first_child(), index});
  }
}

}  // namespace rudivedava::genicam::detail
