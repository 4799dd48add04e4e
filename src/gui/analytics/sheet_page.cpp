/*
 * A closed sheet shows no charts, whatever page it holds.
 */
#include "gui/analytics/sheet_page.hpp"

namespace rudivedava::gui::analytics {

bool charts_showing(const Sheet& sheet) { return sheet.open && sheet.page == Page::charts; }

}  // namespace rudivedava::gui::analytics
