#include "transport/simulator/family.hpp"

#include "transport/simulator/replay/replay.hpp"
#include "transport/simulator/simulator.hpp"

namespace rudivedava::transport::simulator {

namespace {

class Family final : public camera::SimulatorFamily {
 public:
  void validate_selector_shape(std::string_view selector) const override {
    simulator::validate_selector_shape(selector);
  }
  std::vector<std::string> replay_source_files(std::string_view path) const override {
    std::vector<std::string> out;
    for (const auto& f : replay::source_files(std::string(path))) out.push_back(f.string());
    return out;
  }
  types::CameraInfo info_named(std::string_view selector) const override { return simulator::info_named(selector); }
  std::unique_ptr<types::Backend> open(std::string_view id, types::Duration timeout) const override {
    return simulator::open(id, timeout);
  }
};

}  // namespace

std::shared_ptr<const camera::SimulatorFamily> family() { return std::make_shared<const Family>(); }

}  // namespace rudivedava::transport::simulator
