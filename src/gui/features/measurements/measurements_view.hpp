#pragma once
// The prompt-measurement tab as the window draws it: the provider, model,
// interval and measurement fields, the collection's state and its control,
// the key card's way in, and the session's measurement history with its
// chart and newest samples. It reads the feature's state only.

#include <string>

#include "gui/features/measurements/measurements.hpp"
#include "gui/style/style.hpp"
#include "gui/toolkit/ui/ui.hpp"

namespace rudivedava::gui::features::measurements {

ui::Element<Msg> view(const State& state, const Context& context, const Palette& palette);

// "0.450 meters", or the value alone without a unit; "Unknown" without a value.
std::string value_text(const MeasurementSample& s);
// "{time} · {camera} · {provider} / {model}" and the confidence when known.
std::string sample_line(const MeasurementSample& s);

}  // namespace rudivedava::gui::features::measurements
