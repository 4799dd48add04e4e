#pragma once
// One option of a drop-down list: a value text and a label text, both fixed
// texts of the program.

#include <string>

namespace rudivedava::gui {

struct Choice {
  std::string value;
  std::string label;
  friend bool operator==(const Choice&, const Choice&) = default;
};

}  // namespace rudivedava::gui
