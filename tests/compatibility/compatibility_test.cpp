/*
 * Pins the compatibility guide as a JSON document, first without a camera model and then with one.
 * The tests compare key lists, chosen texts and the start of the dumped form, so a renamed, added
 * or reordered key fails here. A model that the guide knows fills the guidance object; otherwise
 * guidance is null while the list of routes is still given.
 */
#include <gtest/gtest.h>

#include "compatibility/compatibility.hpp"

using namespace rudivedava;

namespace {
// Returns the names in the object's own iteration order, so a comparison with a list checks order
// as well as presence.
std::vector<std::string> keys(const json::Value& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}
}  // namespace

TEST(CompatibilityGuide, WithoutModel) {
  json::Value g = compatibility::guide(std::nullopt);
  EXPECT_EQ(keys(g), (std::vector<std::string>{"guidance", "model", "principle", "routes"}));
  EXPECT_TRUE(g["guidance"].is_null());
  EXPECT_TRUE(g["model"].is_null());
  EXPECT_EQ(g["principle"],
            "Discover transports and report capabilities; an unsupported vendor control is a clear error, not a "
            "fabricated success.");
  const json::Value& routes = g["routes"];
  // An assertion that ends the test, because the lines below index routes up to 7.
  ASSERT_EQ(routes.size(), 8u);
  const std::vector<std::string> five = {"connection", "discover", "family", "features", "selector"};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(keys(routes[i]), five) << i;
  // The last route has no selector key at all, rather than a null one.
  EXPECT_EQ(keys(routes[7]), (std::vector<std::string>{"connection", "discover", "family", "features"}));
  EXPECT_EQ(routes[0]["family"], "GigE Vision");
  EXPECT_EQ(routes[0]["selector"], "gige:192.168.1.10");
  EXPECT_EQ(routes[5]["features"].get<std::string>().find("hub add-\xe2\x80\xa6;") != std::string::npos, true);
  EXPECT_EQ(routes[7]["family"], "DSLR / mirrorless / action cameras");
  // The document text keeps the key order of every object.
  EXPECT_TRUE(json::dump(g).starts_with(R"({"guidance":null,"model":null,"principle":)"));
  EXPECT_TRUE(json::dump(routes[0]).starts_with(R"({"connection":"Ethernet","discover":"rudivedava discover",)"));
}

TEST(CompatibilityGuide, ModelGuidance) {
  // The three spellings differ in case and in the text around the model number, yet reach the same
  // entry; the outer model field repeats the caller's spelling unchanged.
  for (const char* model : {"GX85", "lumix dc-gx80k", "Panasonic GX800"}) {
    json::Value g = compatibility::guide(std::string_view(model));
    EXPECT_EQ(g["model"], model);
    ASSERT_TRUE(g["guidance"].is_object()) << model;
    const json::Value& guidance = g["guidance"];
    EXPECT_EQ(keys(guidance), (std::vector<std::string>{"direct_usb_tether", "instructions", "model", "source",
                                                         "supported_route", "verified_with_this_model"}));
    EXPECT_EQ(guidance["model"], "Panasonic Lumix DMC-GX85 / GX80");
    EXPECT_EQ(guidance["instructions"].size(), 3u);
    EXPECT_EQ(guidance["verified_with_this_model"], false);
    // No confirmed address is known, so none is offered.
    EXPECT_TRUE(guidance["source"].is_null());
  }
  // A shorter number does not match. An empty model still counts as given, so it comes back as ""
  // and not as null.
  for (const char* model : {"GX8", ""}) {
    json::Value g = compatibility::guide(std::string_view(model));
    EXPECT_TRUE(g["guidance"].is_null()) << model;
    EXPECT_EQ(g["model"], model);
  }
}
