#pragma once
// Renders a picture with rsvg-convert into the build tree, where a person
// can look at it after the tests ran.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures/run.hpp"

inline void rasterise(const std::string& svg, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(RDV_BINARY_DIR) / "tests" / "analytics" / "pictures";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / (name + ".svg"), std::ios::binary) << svg;
  const auto png = (dir / (name + ".png")).string();
  const auto r = rdv_fixtures::run({"rsvg-convert", "-o", png, (dir / (name + ".svg")).string()});
  EXPECT_EQ(r.status, 0) << name << ": " << r.err;
  EXPECT_GT(std::filesystem::file_size(png), 1000u) << name;
}
