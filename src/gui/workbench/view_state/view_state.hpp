#pragma once
// The window's view settings that are plain values (the settings record,
// the panels' typed number texts, the layout's switches, the zoom, the
// open sections), as the undo history snapshots them and writes them back.
// The settings whose change does more (the appearance, interface size,
// performance, the simulator switch, live view on connect, the connect
// address, the chosen destinations, the auto exposure balance), the typed
// feature texts and the picture tools are put back by their owners.

#include <string>

#include "gui/camera_view/refresh.hpp"
#include "gui/features/features_column/catalogue.hpp"
#include "gui/local_history/local_history.hpp"
#include "gui/prefs/prefs.hpp"
#include "gui/values/number.hpp"

namespace rudivedava::gui::local_history {

// Where the window keeps them.
struct PlainSettings {
  prefs::Prefs& prefs;
  const std::string& connect_address;  // as typed, sign-in details and all
  TypedFields& capture_typed;
  TypedFields& video_typed;
  TypedFields& limits_typed;
  bool& on_schedule;
  bool& forward_chosen;        // recording to an address rather than a file
  std::string& other_output;   // the output the other choice keeps
  bool& sidebar_open_narrow;
  bool& inspector_open_narrow;
  bool& image_only;
  bool& activity_open;
  camera_view::Zoom& zoom;
  bool& camera_details_open;
  features::features_column::OpenSections& sections;
};

// Their values in the snapshot; the connect address without a user name
// or password.
void plain_view(const PlainSettings& settings, Snapshot& into);
// Every plain value the two snapshots disagree on, written as `to` has it;
// the others stay as they are now. True when the zoom changed.
bool put_back_plain(PlainSettings& settings, const Snapshot& from, const Snapshot& to);

}  // namespace rudivedava::gui::local_history
