#pragma once
// The analytics sheet as the rest of the window sees it: whether it is open
// and which of its two pages shows.

#include <cstdint>

namespace rudivedava::gui::analytics {

enum class Page : std::uint8_t {
  charts,        // the session's figures over time
  measurements,  // prompt measurements
};

struct Sheet {
  bool open = false;
  Page page = Page::charts;
};

// The sheet shows its charts.
bool charts_showing(const Sheet& sheet);

}  // namespace rudivedava::gui::analytics
