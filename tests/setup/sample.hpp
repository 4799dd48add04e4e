/*
 * Builds fixed test input: a setup whose only variable part is its name, and a pair of source
 * families that answer questions about cameras without opening one. sample_setup() takes its
 * camera from sample_camera(), so two calls with the same name give equal setups, and a test can
 * compare what a store returns with a fresh call.
 */
#pragma once
// A small valid setup and a reading to build variants from.

#include "camera/families.hpp"
#include "setup/setup.hpp"

namespace rudivedava::scratch {

// The two families setups ask: "hub:" selectors are hub cameras, whatever
// their records say, and records of transport media are media sources.
inline camera::SourceFamilies setup_families() {
  struct Hubs : camera::SourceFamily {
    camera::Claim claims(std::string_view, camera::Step) const override { return camera::Claim::none; }
    camera::Claim owns(const types::CameraInfo&) const override { return camera::Claim::none; }
    camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
      // A test that tries to open a camera through this family gets an Error instead of a
      // connection.
      throw Error("not opened here");
    }
    void describe(std::string_view selector, camera::SelectorFacts& facts) const override {
      if (selector.starts_with("hub:")) facts.frame_class = camera::FrameClass::hub;
    }
  };
  struct Media : camera::SourceFamily {
    camera::Claim claims(std::string_view, camera::Step) const override { return camera::Claim::none; }
    camera::Claim owns(const types::CameraInfo& record) const override {
      // Ownership follows the record's transport alone, so vendor, model and serial play no part.
      return record.transport == types::Transport::of("media") ? camera::Claim::form : camera::Claim::none;
    }
    camera::Connection open(const types::CameraInfo&, const camera::OpenRequest&) const override {
      throw Error("not opened here");
    }
    void describe(const types::CameraInfo&, camera::CameraFacts& facts) const override {
      facts.capabilities.media_source = true;
    }
  };
  return camera::SourceFamilies({std::make_shared<const Hubs>(), std::make_shared<const Media>()});
}

inline setup::SavedCamera sample_camera() {
  setup::SavedCamera c;
  c.transport = types::Transport::of("gig_e");
  c.vendor = "Acme";
  c.model = "X1";
  c.serial = "7";
  c.kind = camera_profile::CameraKind::area_scan;
  return c;
}

inline setup::Setup sample_setup(std::string name = "line-2") {
  setup::Setup s;
  s.name = std::move(name);
  s.saved_at = "2024-03-05T06:07:08Z";
  s.camera = sample_camera();
  // The four entries hold an unsigned integer, a floating-point number, a boolean and a string,
  // and two of them carry a selector. Tests that check the number of values in a listing expect
  // four.
  s.values = {
      {"ExposureTime", {std::uint64_t{5000}}, {}},
      {"Gain", {1.5}, {{"GainSelector", "DigitalAll"}}},
      {"ReverseX", {false}, {}},
      {"LineSource", {std::string("Timer1")}, {{"LineSelector", "Line2"}}},
  };
  return s;
}

}  // namespace rudivedava::scratch
