#pragma once
// An inspector of 5,000 features (or as many as asked) with long names and
// help texts, every category expanded ("Expand all": 80 rows each, or every
// row listed), as the Features column shows it in a 1920×1080 window.

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gui/features/features_column/catalogue.hpp"
#include "gui/features/features_column/features_column_view.hpp"
#include "gui/message/message.hpp"
#include "gui/toolkit/ui/map.hpp"
#include "gui/toolkit/ui/widgets.hpp"

namespace rdv_gui_bench::inspector {

using namespace rudivedava;
using namespace rudivedava::gui;

constexpr std::size_t kFeatures = 5000;
constexpr auto kKind = camera_profile::CameraKind::line_scan;  // the kind with the most categories

// The features, the one at `at` (the 11th by default) holding `changed`
// as its value.
inline std::vector<genicam::FeatureInfo> features(int changed, std::size_t at = 10, std::size_t count = kFeatures) {
  // Names spread over the kind's categories by their prefixes.
  static constexpr std::array<std::string_view, 16> kPrefixes{
      "LineRate", "LinePitch", "EncoderDivider", "TriggerDelay", "Width", "OffsetX", "PixelFormat", "BinningVertical",
      "AcquisitionFrameRate", "ExposureTime", "Gain", "DeviceTemperature", "GevSCPSPacketSize", "SensorShutter",
      "ChunkTimestamp", "UserSetDefault"};
  std::vector<genicam::FeatureInfo> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    genicam::FeatureInfo f;
    f.name = fmt::format("{}ExtendedControlWithAVeryLongDescriptiveName{}", kPrefixes[i % kPrefixes.size()], i);
    f.display_name = f.name;
    f.kind = "Float";
    f.value = i == at ? static_cast<double>(changed) : static_cast<double>(i);
    f.writable = true;
    f.min = 0;
    f.max = 1e6;
    f.unit = "ms";
    f.description = fmt::format(
        "Sets the {} of the camera's processing stage {}. Values outside the range the device reports are refused; "
        "changes take effect with the next frame and are kept until the camera is reset or powered off.",
        f.name, i);
    out.push_back(std::move(f));
  }
  return out;
}

struct Column {
  bool full = false;  // every category listed in full, past its first 80 rows
  std::size_t count = kFeatures;
  std::vector<genicam::FeatureInfo> list = features(0, 10, count);
  features::features_column::FeatureIndex index = features::features_column::FeatureIndex::build(list, kKind);
  features::features_column::PanelModel model(const std::vector<genicam::FeatureInfo>& fs) const {
    features::features_column::PanelModel m;
    m.features = fs;
    m.index = &index;
    m.kind = kKind;
    m.connected = true;
    m.selected_camera = "sim:0";
    for (const auto& [name, members] : index.groups) {
      m.open_categories.emplace(name);
      if (full) m.shown_more.emplace(name);
    }
    return m;
  }
  ui::Element<Message> view(const std::vector<genicam::FeatureInfo>& fs) const {
    auto page = ui::row<Message>();
    page->width = ui::Length::fixed(1920);
    page->height = ui::Length::fixed(1080);
    page->main_lengths = {ui::Length::fill(), ui::Length::shrink()};
    page->push(std::make_unique<ui::Space<Message>>(ui::Length::fill(), ui::Length::fill()));
    page->push(ui::map(features::features_column::column_view(model(fs)), features_column_msg));
    return page;
  }
};

}  // namespace rdv_gui_bench::inspector
