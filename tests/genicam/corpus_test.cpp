// Every description in the fixture corpus: it parses, lists its features
// within a bounded number of register reads, every writable feature accepts
// its own current value, and the same text inside a ZIP archive gives the
// same map.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "fake_io.hpp"
#include "fixtures/files.hpp"
#include "genicam/description.hpp"
#include "genicam/evaluator.hpp"

using namespace rudivedava;
using genicam::Evaluator;
using rdv_test::FakeIo;
using rdv_test::failure;
using rdv_test::read;

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(RDV_FIXTURES_DIR) / "genicam" / "corpus";

// Directory iteration has no fixed order, so the sort keeps runs and their trace output alike.
// Only names ending in exactly ".xml" count, which leaves out the ".memory" files beside them.
std::vector<fs::path> corpus() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kCorpus)) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Register contents from the fixture's ".memory" file: "address: hex bytes".
void load_memory(FakeIo& io, const fs::path& xml) {
  // camera.xml is paired with camera.memory in the same directory. If that file can't be opened,
  // the loop below never runs and every register reads as zero.
  std::ifstream in(fs::path(xml).replace_extension(".memory"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string address;
    fields >> address;
    std::vector<std::uint8_t> bytes;
    // Extracted as an unsigned number, because reading straight into an 8-bit type would take one
    // character instead of a hex value.
    unsigned byte;
    while (fields >> std::hex >> byte) bytes.push_back(static_cast<std::uint8_t>(byte));
    // The address token still carries its colon, as in "0x120:", and stoull stops there. A space
    // must follow the colon, or the first byte would be swallowed into the address token and lost.
    io.poke(std::stoull(address, nullptr, 16), bytes);
  }
}

std::vector<std::uint8_t> zip_of(const std::string& name, const std::string& text) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close drops the archive's reference to this source. The extra one taken here keeps the
  // written bytes readable afterwards, and the zip_source_free at the end releases it.
  zip_source_keep(archive);
  zip_t* z = zip_open_from_source(archive, ZIP_TRUNCATE, &error);
  // The last argument 0 leaves ownership of the text with the caller. libzip reads it during
  // zip_close, so it has to stay alive until then.
  zip_source_t* file = zip_source_buffer(z, text.data(), text.size(), 0);
  zip_file_add(z, name.c_str(), file, ZIP_FL_OVERWRITE);
  zip_close(z);
  zip_source_open(archive);
  zip_source_seek(archive, 0, SEEK_END);
  auto size = static_cast<std::size_t>(zip_source_tell(archive));
  zip_source_seek(archive, 0, SEEK_SET);
  std::vector<std::uint8_t> bytes(size);
  zip_source_read(archive, bytes.data(), size);
  zip_source_close(archive);
  zip_source_free(archive);
  zip_error_fini(&error);
  return bytes;
}

// A value as the text a person would type to set it again.
std::string typed(const json::Value& v) {
  // Dumping a string would add JSON quotes, so Mono8 would be set as "Mono8" with the quotes as
  // part of the value.
  if (v.is_string()) return v.get<std::string>();
  return json::dump(v);
}

// Nodes are paired through the name index, so their storage order may differ. The size assertions
// come before the indexing they protect. A failed ASSERT leaves only this helper, and the calling
// test goes on.
void expect_same_map(const Evaluator& a, const Evaluator& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.nodes()[a.by_name()[i]];
    const auto& y = b.nodes()[b.by_name()[i]];
    ASSERT_EQ(x.name, y.name);
    EXPECT_EQ(x.kind, y.kind) << x.name;
    ASSERT_EQ(x.elements.size(), y.elements.size()) << x.name;
    for (std::size_t k = 0; k < x.elements.size(); ++k) {
      EXPECT_EQ(x.elements[k].name, y.elements[k].name);
      EXPECT_EQ(x.elements[k].text, y.elements[k].text);
      ASSERT_EQ(x.elements[k].attributes.size(), y.elements[k].attributes.size());
      for (std::size_t j = 0; j < x.elements[k].attributes.size(); ++j) {
        EXPECT_EQ(x.elements[k].attributes[j].name, y.elements[k].attributes[j].name);
        EXPECT_EQ(x.elements[k].attributes[j].value, y.elements[k].attributes[j].value);
      }
    }
  }
}

}  // namespace

TEST(NodeMapCorpus, EveryFixture) {
  const auto files = corpus();
  // Without a minimum, an empty corpus would pass with nothing checked.
  ASSERT_GE(files.size(), 3u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::string text = rdv_fixtures::file_text(path);
    Evaluator map = Evaluator::parse(text);
    FakeIo io;
    load_memory(io, path);
    const auto features = map.features(io);
    ASSERT_FALSE(features.empty());
    // Each feature reads its own registers a few times, never exponentially often.
    EXPECT_LE(io.reads, 16 * features.size());
    for (const auto& f : features) {
      // A command has no current value to give back, and a feature that failed to read has none
      // either, so neither can take part in the round trip.
      if (!f.writable || !f.value || f.is_command()) continue;
      EXPECT_EQ(failure([&] { map.validate_set(io, f.name, typed(*f.value)); }), "(accepted)") << f.name;
    }
    // Listing and validating must leave the device untouched. load_memory goes through poke, which
    // isn't logged, so one entry here means a real write.
    EXPECT_TRUE(io.writes.empty());

    Evaluator zipped = Evaluator::parse(genicam::decode_xml(zip_of(path.filename().string(), text)));
    expect_same_map(map, zipped);
    FakeIo zipped_io;
    load_memory(zipped_io, path);
    EXPECT_EQ(zipped.features(zipped_io), features);
  }
}

TEST(NodeMapCorpus, CameraFixtureBehaves) {
  const fs::path path = kCorpus / "camera.xml";
  Evaluator map = Evaluator::parse(rdv_fixtures::file_text(path));
  FakeIo io;
  load_memory(io, path);
  struct Case {
    const char* feature;
    const char* value;
  };
  // Expected values are JSON text: strings in quotes, floats with a decimal point. An unreadable
  // feature gives its bare error text, so both outcomes fit one table.
  const Case reads[] = {
      {"DeviceVendorName", "\"Rudivedava\""}, {"DeviceReady", "1"},      {"DeviceTemperature", "31"},
      {"Width", "640"},                       {"PixelFormat", "\"Mono8\""}, {"PayloadSize", "307200"},
      {"ExposureTime", "10000.0"},            {"Gain", "100"},           {"Gamma", "1.0"},
      {"BlackLevel", "16"},                   {"ReverseX", "true"},      {"UserValue", "42"},
      {"GevSCPSPacketSize", "1500"},          {"TriggerMode", "\"Off\""}, {"TriggerSoftware", "feature is unavailable"},
      {"DeviceReset", "DeviceReset is write-only"},
  };
  for (const auto& c : reads) EXPECT_EQ(read(map, io, c.feature), c.value) << c.feature;

  EXPECT_EQ(map.selectors("Gain"), (std::vector<std::string>{"GainSelector"}));
  // The steps from here on share one device, and each set changes what later lines expect. Gain
  // read 100 before and now reads 200 without being written, because the selector changes which
  // value it shows.
  map.set(io, "GainSelector", "Red");
  EXPECT_EQ(read(map, io, "Gain"), "200");
  EXPECT_EQ(failure([&] { map.set(io, "Width", "1300"); }),
            "cannot set Width to \"1300\": Width violates Max=1280; enter 1280 or less");
  // PayloadSize follows Width: 307200 at 640 is 480 per unit of width, and 480 * 1280 = 614400.
  map.set(io, "Width", "1280");
  EXPECT_EQ(read(map, io, "PayloadSize"), "614400");
  EXPECT_EQ(map.choices(io, "PixelFormat"), (std::vector<std::string>{"Mono8", "BayerRG8"}));
  // Mono12 is a known choice that choices() leaves out while it is unavailable, so the refusal
  // gives that reason rather than calling the name unknown.
  EXPECT_EQ(failure([&] { map.set(io, "PixelFormat", "Mono12"); }),
            "cannot set PixelFormat to \"Mono12\": PixelFormat choice Mono12 is currently unavailable: "
            "feature is unavailable");
  map.set(io, "ExposureTime", "2500");
  // The register holds a tenth of the value, 2500 / 10 = 250, with the most significant byte
  // first.
  EXPECT_EQ(io.peek(0x120, 4), (std::vector<std::uint8_t>{0, 0, 0, 250}));
  map.set(io, "GevSCPSPacketSize", "9000");
  // 9000 is 0x2328, again most significant byte first.
  EXPECT_EQ(io.peek(0xD04, 4), (std::vector<std::uint8_t>{0, 0, 0x23, 0x28}));

  // The device refuses a width: its error report names the reason.
  io.poke(0x154, {0, 0, 0, 1});
  EXPECT_EQ(failure([&] { map.set(io, "Width", "512"); }),
            "cannot set Width to \"512\": camera reported Device busy: The device is busy; try again.");
  // Cleared so that the next refusal of Width comes from the lock and not from this report.
  io.poke(0x154, {0, 0, 0, 0});

  map.set(io, "TLParamsLocked", "1");
  EXPECT_EQ(failure([&] { map.set(io, "Width", "512"); }), "cannot set Width to \"512\": Width is locked");
  // validate_set judges the value alone, so it accepts what set has just refused because of the
  // lock.
  EXPECT_EQ(failure([&] { map.validate_set(io, "Width", "512"); }), "(accepted)");

  // TriggerSoftware was unavailable while TriggerMode was Off, so this has to come before execute.
  map.set(io, "TriggerMode", "On");
  map.execute(io, "TriggerSoftware");
  EXPECT_EQ(io.peek(0x148, 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
  // The fake device never clears the command register by itself, so the wait runs out. The poke
  // below plays the device finishing, after which the wait succeeds.
  EXPECT_FALSE(map.wait_done(io, "TriggerSoftware", std::chrono::milliseconds(10)));
  io.poke(0x148, {0, 0, 0, 0});
  EXPECT_TRUE(map.wait_done(io, "TriggerSoftware", std::chrono::seconds(1)));
}
