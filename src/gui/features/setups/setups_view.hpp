#pragma once
// The setups sheet as the window draws it: the saved setups, the save form
// and the review of one setup with its restore.

#include <chrono>
#include <cstdint>

#include "gui/features/setups/setups.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::setups {

// What the view reads besides the sheet.
struct ViewModel {
  const State& state;
  const Context& context;
  float window_width = 1280;
  float height = 640;
  std::uint8_t spinner = 0;        // the spinner's phase, 0..7
  std::chrono::sys_seconds today{};  // for the year of saved dates
  std::chrono::seconds utc_offset{0};
};

// The framed sheet.
ui::Element<Msg> sheet_view(const ViewModel& m, const Palette& palette);
// The review of the selected setup against the camera.
ui::Element<Msg> compare_view(const ViewModel& m, const Palette& palette);
// "Apply to this different camera model".
ui::Element<Msg> other_model_checkbox(bool allow, const Palette& palette);

// A saved date: "Mar 7" this year, "Mar 7, 2025" another year.
std::string saved_date(std::string_view saved_at, std::chrono::sys_seconds today, std::chrono::seconds utc_offset);
// The details line of a listed setup.
std::string details_line(const setup::Summary& s, const session::CameraSnapshot* camera,
                         std::chrono::sys_seconds today, std::chrono::seconds utc_offset);
// The confirmation sentence of the disruptive changes.
std::string confirmation_sentence(const replies::SetupReply& doc);
// "Restoring stops and restarts the stream to change Width and Height."
std::string stream_note(const replies::SetupReply& doc);

}  // namespace rudivedava::gui::features::setups
