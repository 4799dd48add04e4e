// The device XML rewrite: relocation, device ports, the transport-layer
// block, the acquisition command table and the refusals.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fixtures/error_of.hpp"
#include "simulation/server/gige/gige.hpp"
#include "sys/sha256.hpp"

using namespace rudivedava;
using namespace rudivedava::simulation::server::gige;
using rdv_fixtures::error_of;

namespace {

constexpr std::string_view kSource =
    R"(<RegisterDescription VersionGuid="00000000-0000-0000-0000-000000000000" xmlns="http://www.genicam.org/GenApi/Version_1_1">)"
    R"(<Category Name="Root"><pFeature>Width</pFeature></Category>)"
    R"(<Integer Name="Width"><pValue>WidthReg</pValue></Integer>)"
    R"(<IntReg Name="WidthReg"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode><Endianess>LittleEndian</Endianess></IntReg>)"
    R"(<Command Name="AcquisitionStart"><pValue>AcqReg</pValue><CommandValue>1</CommandValue></Command>)"
    R"(<Command Name="AcquisitionStop"><pValue>AcqReg</pValue><CommandValue>0</CommandValue></Command>)"
    R"(<IntReg Name="AcqReg"><Address> 0x130 </Address><Length>4</Length></IntReg>)"
    R"(</RegisterDescription>)";

std::string with_guid(std::string xml) {
  auto hex = sys::sha256_hex(xml).substr(0, 32);
  auto guid = fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                          hex.substr(20, 12));
  xml.replace(xml.find("00000000-0000-0000-0000-000000000000"), 36, guid);
  return xml;
}

}  // namespace

TEST(WireXml, RelocatesPortsAndAddsTheTransportLayer) {
  WiredXml w = wire_xml(kSource);
  std::string unstamped =
      R"(<RegisterDescription VersionGuid="00000000-0000-0000-0000-000000000000" xmlns="http://www.genicam.org/GenApi/Version_1_1">)"
      R"(<Category Name="Root"><pFeature>Width</pFeature><pFeature>TransportLayerControl</pFeature></Category>)"
      R"(<Integer Name="Width"><pValue>WidthReg</pValue></Integer>)"
      R"(<IntReg Name="WidthReg"><Address>65792</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>)"
      R"(<Command Name="AcquisitionStart"><pValue>AcqReg</pValue><CommandValue>1</CommandValue></Command>)"
      R"(<Command Name="AcquisitionStop"><pValue>AcqReg</pValue><CommandValue>0</CommandValue></Command>)"
      R"(<IntReg Name="AcqReg"><Address>65840</Address><Length>4</Length><pPort>Device</pPort></IntReg>)"
      R"(<Port Name="Device"/><Category Name="TransportLayerControl">)";
  // The stamp is the digest of the rewritten text with the old guid in place.
  std::string before = w.xml;
  before.replace(34, 36, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(w.xml, with_guid(before));
  EXPECT_TRUE(before.starts_with(unstamped)) << before;
  const std::string end = R"(<Endianess>BigEndian</Endianess></IntReg></RegisterDescription>)";
  EXPECT_TRUE(before.ends_with(end));
  // The transport-layer block is inserted whole: 975 bytes.
  EXPECT_EQ(before.size(), unstamped.size() - 39 + 975 + 22);
  ASSERT_EQ(w.commands.size(), 1u);
  EXPECT_EQ(w.commands.at(0x10130), (AcquisitionValues{1, 0}));
}

TEST(WireXml, DeviceReadyXmlGainsNothingAtTheEnd) {
  constexpr std::string_view ready =
      R"(<X><Port Name="Device"/><Integer Name="GevSCPD"/><Command Name="AcquisitionStart"><pValue>R</pValue><CommandValue>5</CommandValue></Command>)"
      R"(<IntReg Name="R"><Address>0xEFFFF</Address><pPort>Device</pPort></IntReg></X>)";
  WiredXml w = wire_xml(ready);
  EXPECT_EQ(w.xml, R"(<X><Port Name="Device"/><Integer Name="GevSCPD"/><Command Name="AcquisitionStart"><pValue>R</pValue><CommandValue>5</CommandValue></Command>)"
                   R"(<IntReg Name="R"><Address>1048575</Address><pPort>Device</pPort></IntReg></X>)");
  EXPECT_EQ(w.commands.at(0xFFFFF), (AcquisitionValues{5, 0}));
}

TEST(WireXml, Refusals) {
  const std::string tail = R"(<Port Name="Device"/><Integer Name="Gev"/></R>)";
  struct Case {
    std::string xml;
    std::string error;
  } cases[] = {
      {"<R><IntReg Name=\"a\"><Address>0xF0000</Address></IntReg>" + tail, "source register address exceeds virtual camera memory"},
      {"<R><IntReg Name=\"a\"><Address>0x</Address></IntReg>" + tail, "cannot parse integer from empty string"},
      {"<R><IntReg Name=\"a\"><Address>12a</Address></IntReg>" + tail, "invalid digit found in string"},
      {"<R><IntReg Name=\"a\"><Address>99999999999999999999</Address></IntReg>" + tail, "number too large to fit in target type"},
      {"<R><Command Name=\"AcquisitionStart\"/>" + tail, "acquisition command has no register"},
      {"<R><Command Name=\"AcquisitionStart\"><pValue>Q</pValue></Command>" + tail, "acquisition register missing"},
      {"<R><Command Name=\"AcquisitionStop\"><pValue>Q</pValue></Command><IntReg Name=\"Q\"><pPort>Device</pPort></IntReg>" + tail,
       "acquisition register address missing"},
      {"<R><Command Name=\"AcquisitionStop\"><pValue>Q</pValue></Command><IntReg Name=\"Q\"><Address>4</Address><pPort>Device</pPort></IntReg>" + tail,
       "acquisition command value missing"},
      {"<R><IntReg Name=\"a\"/>" + tail, "register closing tag missing"},
      {"<R><IntReg Name=\"a\"><pPort>Device</pPort></IntReg></R>", "camera XML root missing"},
      {"<!DOCTYPE R [<!ENTITY e \"x\">]><R/>", "camera XML must not declare a document type"},
      {"<R><a></R>", "camera XML is not well-formed: mismatched tag at line 1, column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { (void)wire_xml(c.xml); }), c.error) << c.xml;
  // "+" is allowed in front of the digits.
  EXPECT_EQ(wire_xml("<R><IntReg Name=\"a\"><Address>+16</Address><pPort>Device</pPort></IntReg>" + tail).xml.find("65552") != std::string::npos, true);
}
