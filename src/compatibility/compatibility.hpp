#pragma once
// The fixed guide to the camera families the program reaches: connection,
// selector and discovery command of each, and step-by-step guidance for a
// camera model that needs an indirect route.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "json/record.hpp"

namespace rudivedava::compatibility {

// How a camera model that needs an indirect route is reached, step by step.
struct Guidance {
  std::string model;
  bool verified_with_this_model = false;
  std::string supported_route;
  std::string direct_usb_tether;
  std::optional<std::string> source;  // none: no maker's address is confirmed
  std::vector<std::string> instructions;
  bool operator==(const Guidance&) const = default;
};

// One camera family: how it connects, an example selector (none when the
// route has none of its own), how it is found and what works.
struct Route {
  std::string family;
  std::string connection;
  std::optional<std::string> selector;
  std::string discover;
  std::string features;
  bool operator==(const Route&) const = default;
};

struct Guide {
  std::optional<Guidance> guidance;
  std::optional<std::string> model;
  std::string principle;
  std::vector<Route> routes;
  bool operator==(const Guide&) const = default;
};

const json::Record<Guidance>& record_of(const Guidance*);
const json::Record<Route>& record_of(const Route*);
const json::Record<Guide>& record_of(const Guide*);

// The guide for an optional camera model text; never fails, touches nothing.
Guide guide_for(std::optional<std::string_view> model);
// Its document.
json::Value guide(std::optional<std::string_view> model);

}  // namespace rudivedava::compatibility
