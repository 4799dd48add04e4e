/*
 * Builds the GenICam register description, an XML document, that a simulated camera of a given
 * pattern kind presents. One template holds what the kinds have in common, and description_xml
 * copies it and fills its $ placeholders with text chosen by kind. Small helpers write the XML for
 * features that only some kinds have, either backed by a register or fixed in the document.
 * Inserted blocks start with a line break and end without one, so an empty block leaves no blank
 * line. No state is kept between calls. The register addresses, lengths and byte order written
 * here are a contract with whatever answers reads and writes on the Device port.
 */
#include <fmt/format.h>

#include "transport/simulator/simulator.hpp"

namespace rudivedava::transport::simulator {

namespace {

// One document for every kind; the $ placeholders are filled per kind.
constexpr std::string_view kTemplate = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="$Model" VendorName="Rudivedava" StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="6f1c2b6e-5d0a-4b8e-9a37-2d1c0e7b9f41" VersionGuid="b2a4e8d0-3c71-4f55-8e19-7a6d5c4b3a20" xmlns="http://www.genicam.org/GenApi/Version_1_1" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.genicam.org/GenApi/Version_1_1 http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd">
  <Category Name="Root" NameSpace="Standard">
    <pFeature>DeviceControl</pFeature>
    <pFeature>ImageFormatControl</pFeature>
    <pFeature>AcquisitionControl</pFeature>$SpecialCategory
  </Category>
  <Category Name="DeviceControl" NameSpace="Standard">
    <pFeature>DeviceScanType</pFeature>
  </Category>
  <Category Name="ImageFormatControl" NameSpace="Standard">
    <pFeature>Width</pFeature>
    <pFeature>Height</pFeature>
    <pFeature>PixelFormat</pFeature>
  </Category>
  <Category Name="AcquisitionControl" NameSpace="Standard">
    <pFeature>AcquisitionMode</pFeature>$AnalogCategory
    <pFeature>$RateFeature</pFeature>
    <pFeature>AcquisitionStart</pFeature>
    <pFeature>AcquisitionStop</pFeature>
  </Category>
  <Enumeration Name="DeviceScanType" NameSpace="Standard">
    <ImposedAccessMode>RO</ImposedAccessMode>
    <EnumEntry Name="Areascan" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Linescan" NameSpace="Standard"><Value>1</Value></EnumEntry>
    <Value>$ScanType</Value>
  </Enumeration>
  <Integer Name="Width" NameSpace="Standard">
    <Description>Image width in pixels. Stop acquisition before changing.</Description>
    <pValue>WidthReg</pValue>
    <Min>64</Min>
    <Max>1920</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="WidthReg">
    <Address>0x100</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="Height" NameSpace="Standard">
    <Description>$HeightDescription</Description>
    <pValue>HeightReg</pValue>
    <Min>$HeightMin</Min>
    <Max>1080</Max>
    <Inc>1</Inc>
  </Integer>
  <IntReg Name="HeightReg">
    <Address>0x104</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="PixelFormat" NameSpace="Standard">
$PixelEntries    <pValue>PixelFormatReg</pValue>
  </Enumeration>
  <IntReg Name="PixelFormatReg">
    <Address>0x108</Address>
    <Length>4</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>$AnalogFeatures
  <Float Name="$RateFeature" NameSpace="Standard">
    <Description>$RateDescription</Description>
    <pValue>RateReg</pValue>
    <Min>1</Min>
    <Max>$RateMax</Max>
    <Unit>Hz</Unit>
  </Float>
  <FloatReg Name="RateReg">
    <Address>0x120</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Integer Name="PayloadSize" NameSpace="Standard">
    <pValue>PayloadReg</pValue>
  </Integer>
  <IntReg Name="PayloadReg">
    <Address>0x128</Address>
    <Length>4</Length>
    <AccessMode>RO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Enumeration Name="AcquisitionMode" NameSpace="Standard">
    <EnumEntry Name="Continuous" NameSpace="Standard"><Value>0</Value></EnumEntry>
    <Value>0</Value>
  </Enumeration>
  <Command Name="AcquisitionStart" NameSpace="Standard">
    <pValue>AcqReg</pValue>
    <CommandValue>1</CommandValue>
  </Command>
  <Command Name="AcquisitionStop" NameSpace="Standard">
    <pValue>AcqReg</pValue>
    <CommandValue>0</CommandValue>
  </Command>
  <IntReg Name="AcqReg">
    <Address>0x130</Address>
    <Length>4</Length>
    <AccessMode>WO</AccessMode>
    <pPort>Device</pPort>
    <Sign>Unsigned</Sign>
    <Endianess>LittleEndian</Endianess>
  </IntReg>
  <Integer Name="TLParamsLocked" NameSpace="Standard">
    <Visibility>Invisible</Visibility>
    <Value>0</Value>
    <Min>0</Min>
    <Max>1</Max>
  </Integer>$SpecialFeatures
  <Port Name="Device"/>
</RegisterDescription>
)";

// These entries only refer to features by name; kAnalogFeatures defines them. The two blocks must
// be inserted or left out together, or the category would point at nodes that do not exist.
constexpr std::string_view kAnalogCategory = R"(
    <pFeature>ExposureTime</pFeature>
    <pFeature>Gain</pFeature>)";

// The two 8-byte registers at 0x110 and 0x118 fill the space between the pixel format at 0x108 and
// the rate at 0x120, so neither can grow or move without overlapping a neighbour.
constexpr std::string_view kAnalogFeatures = R"(
  <Float Name="ExposureTime" NameSpace="Standard">
    <pValue>ExposureReg</pValue>
    <Min>10</Min>
    <Max>1000000</Max>
    <Unit>us</Unit>
  </Float>
  <FloatReg Name="ExposureReg">
    <Address>0x110</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>
  <Float Name="Gain" NameSpace="Standard">
    <pValue>GainReg</pValue>
    <Min>0</Min>
    <Max>24</Max>
    <Unit>dB</Unit>
  </Float>
  <FloatReg Name="GainReg">
    <Address>0x118</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>)";

// Returns a writable Float and the 8-byte little-endian register behind it. The register name is
// used twice, as the feature's pValue and as the node's own name, which ties the two together. It
// must be unique in the document, and addresses must lie at least 8 apart. The limits are
// integers, so a fractional bound cannot be expressed.
std::string float_feature(std::string_view name, std::string_view description, int min, int max, std::string_view unit,
                          std::string_view reg, unsigned address) {
  // The address is written in hexadecimal behind a literal 0x, so 0x148 comes out as 0x148. A
  // literal brace added to this text would have to be doubled, since fmt reads single ones as
  // fields.
  return fmt::format(R"(
  <Float Name="{0}">
    <Description>{1}</Description>
    <pValue>{5}</pValue>
    <Min>{2}</Min>
    <Max>{3}</Max>
    <Unit>{4}</Unit>
  </Float>
  <FloatReg Name="{5}">
    <Address>0x{6:x}</Address>
    <Length>8</Length>
    <AccessMode>RW</AccessMode>
    <pPort>Device</pPort>
    <Endianess>LittleEndian</Endianess>
  </FloatReg>)",
                     name, description, min, max, unit, reg, address);
}

// Describes a read-only enumeration with a single entry. The same number serves as the entry's
// value and as the current value, so the selection always resolves to that entry. No register is
// involved: a client finds the answer in the document itself.
std::string constant_enum(std::string_view name, std::string_view entry, int value) {
  return fmt::format(R"(
  <Enumeration Name="{0}">
    <ImposedAccessMode>RO</ImposedAccessMode>
    <EnumEntry Name="{1}"><Value>{2}</Value></EnumEntry>
    <Value>{2}</Value>
  </Enumeration>)",
                     name, entry, value);
}

// The value is passed as text so that it appears exactly as written, such as 0.01, with no
// floating-point formatting. The extra text lands directly after the opening tag and must bring
// its own line break and indentation; an empty one adds nothing.
std::string constant_float(std::string_view name, std::string_view value, std::string_view extra) {
  return fmt::format(R"(
  <Float Name="{0}">{2}
    <ImposedAccessMode>RO</ImposedAccessMode>
    <Value>{1}</Value>
  </Float>)",
                     name, value, extra);
}

// Returns the category and feature nodes that only this kind has. The category names must match
// those that description_xml links into Root.
std::string special_features(PatternKind kind) {
  switch (kind) {
    // The three controls are real registers at 0x140, 0x148 and 0x150, spaced by their 8-byte
    // length.
    case PatternKind::microscope:
      return R"(
  <Category Name="MicroscopeControl">
    <pFeature>FocusPosition</pFeature>
    <pFeature>Magnification</pFeature>
    <pFeature>IlluminationIntensity</pFeature>
  </Category>)" +
             float_feature("FocusPosition", "Focus on the specimen near position 50; moving away blurs the image.", 0,
                           100, "um", "FocusReg", 0x140) +
             float_feature("Magnification", "Optical magnification of the specimen.", 1, 40, "x", "MagnificationReg",
                           0x148) +
             float_feature("IlluminationIntensity", "Specimen illumination brightness.", 0, 100, "%",
                           "IlluminationReg", 0x150);
    // All values are constants, so the scale cannot be changed by a client. A raw pixel of 30000
    // times 0.01 means 300 K.
    case PatternKind::thermal:
      return R"(
  <Category Name="TemperatureControl">
    <pFeature>TemperatureLinearMode</pFeature>
    <pFeature>TemperatureLinearResolution</pFeature>
    <pFeature>TemperatureUnit</pFeature>
  </Category>)" +
             constant_enum("TemperatureLinearMode", "On", 1) +
             constant_float("TemperatureLinearResolution", "0.01",
                            "\n    <Description>Multiply each raw pixel by this value to obtain Kelvin.</Description>"
                            "\n    <Unit>K</Unit>") +
             constant_enum("TemperatureUnit", "Kelvin", 0);
    // With a scale of 1 and an offset of 0 a raw sample is already in millimetres: 1500 means 1500
    // mm. Zero is reserved for invalid samples and must not be read as a distance.
    case PatternKind::depth:
      return R"(
  <Category Name="Scan3dControl">
    <pFeature>ComponentSelector</pFeature>
    <pFeature>Scan3dOutputMode</pFeature>
    <pFeature>Scan3dCoordinateScale</pFeature>
    <pFeature>Scan3dCoordinateOffset</pFeature>
    <pFeature>Scan3dCoordinateUnit</pFeature>
    <pFeature>Scan3dInvalidDataFlag</pFeature>
    <pFeature>Scan3dInvalidDataValue</pFeature>
  </Category>)" +
             constant_enum("ComponentSelector", "Range", 0) + constant_enum("Scan3dOutputMode", "CalibratedC", 0) +
             constant_float("Scan3dCoordinateScale", "1", "") + constant_float("Scan3dCoordinateOffset", "0", "") +
             constant_enum("Scan3dCoordinateUnit", "Millimeter", 0) + R"(
  <Boolean Name="Scan3dInvalidDataFlag">
    <ImposedAccessMode>RO</ImposedAccessMode>
    <Value>1</Value>
    <OnValue>1</OnValue>
    <OffValue>0</OffValue>
  </Boolean>)" +
             constant_float("Scan3dInvalidDataValue", "0",
                            "\n    <Description>Zero denotes an invalid depth sample.</Description>");
    // The remaining kinds add nothing, and description_xml links no extra category for them.
    default: return "";
  }
}

std::string_view format_symbol(std::uint32_t code) { return frame::pixel_format_name(code); }

// Replaces every occurrence, which $RateFeature needs because it stands both in the category list
// and in the node's name. The key must not be empty, as an empty one would match forever.
void replace(std::string& s, std::string_view key, std::string_view value) {
  // The search resumes behind the inserted text, so a value that contains its own key is not
  // expanded again and the loop ends.
  for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size())) s.replace(at, key.size(), value);
}

}  // namespace

// Chooses the text for each placeholder, then substitutes them one after another in a private copy
// of the template. A placeholder added to the template needs its own call here, otherwise its $
// name stays in the finished XML.
std::string description_xml(PatternKind kind, std::string_view model) {
  bool line = kind == PatternKind::line_scan;
  // Depth and thermal kinds offer no exposure time or gain; the others, line scan and microscope
  // included, do.
  bool analog = kind != PatternKind::depth && kind != PatternKind::thermal;
  std::string entries;
  // The enumeration offers just the formats listed for this kind. Each entry's value is the
  // pixel-format code itself, padded to eight hex digits, so Mono8 becomes 0x01080001 and
  // selecting it puts that code in PixelFormatReg.
  for (std::uint32_t code : pixel_formats(kind)) {
    entries += fmt::format("    <EnumEntry Name=\"{}\" NameSpace=\"Standard\"><Value>0x{:08x}</Value></EnumEntry>\n",
                           format_symbol(code), code);
  }
  // Stays empty for kinds without special features, leaving Root with the three common categories.
  std::string special_category;
  if (kind == PatternKind::depth) special_category = "\n    <pFeature>Scan3dControl</pFeature>";
  if (kind == PatternKind::microscope) special_category = "\n    <pFeature>MicroscopeControl</pFeature>";
  if (kind == PatternKind::thermal) special_category = "\n    <pFeature>TemperatureControl</pFeature>";
  std::string model_name(model);
  // Spaces become underscores before the name goes into the ModelName attribute: "Line Scan" is
  // written as Line_Scan.
  std::replace(model_name.begin(), model_name.end(), ' ', '_');

  std::string s(kTemplate);
  // Longer keys first where one is a prefix of another.
  replace(s, "$SpecialCategory", special_category);
  replace(s, "$SpecialFeatures", special_features(kind));
  replace(s, "$AnalogCategory", analog ? kAnalogCategory : "");
  replace(s, "$AnalogFeatures", analog ? kAnalogFeatures : "");
  // Each entry ends with its own line break, because the placeholder shares its line with the
  // pValue element that follows.
  replace(s, "$PixelEntries", entries);
  replace(s, "$HeightDescription",
          line ? "Lines per delivered image block. One line is valid; larger blocks group consecutive lines."
               : "Image height in pixels. Stop acquisition before changing.");
  // A line-scan block may be a single line, while an area image needs at least 64 rows. The upper
  // limit of 1080 is the same for both.
  replace(s, "$HeightMin", line ? "1" : "64");
  // These are the entry values of DeviceScanType: 1 selects Linescan and 0 Areascan.
  replace(s, "$ScanType", line ? "1" : "0");
  // Only the feature's name changes; either one is stored in RateReg at 0x120.
  replace(s, "$RateFeature", line ? "AcquisitionLineRate" : "AcquisitionFrameRate");
  // The limit counts lines for line scan and frames otherwise. At 100000 lines per second and a
  // Height of 1000, that makes 100 images per second.
  replace(s, "$RateMax", line ? "100000" : "120");
  replace(s, "$RateDescription",
          line ? "Requested lines per second. Each image contains Height consecutive lines; exposure may limit the "
                 "line rate."
               : "Requested frames per second. Exposure may limit the frame rate.");
  // The caller's text goes in last, so a $ name inside it cannot be picked up by the earlier
  // substitutions.
  replace(s, "$Model", model_name);
  return s;
}

}  // namespace rudivedava::transport::simulator
