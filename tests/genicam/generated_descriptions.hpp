/*
 * Builds XML register descriptions as strings, by formatting one block of nodes after another and
 * appending it to the text. Each block carries its index in its node names, so names stay unique
 * and references stay inside the block, apart from the few shared nodes written at the top.
 * Register addresses come from a base that grows by a fixed stride per block. Two generators take
 * a block count; the third takes a target size and a set of traits that change layout, escaping
 * and content. The output depends only on the arguments, so runs can be compared.
 */
#pragma once
// Generated register descriptions, shared by the GenICam tests and the
// benchmark: a regular one of many small nodes, and descriptions of about
// 1 MB in the style cameras ship, each with the traits that make real ones
// costly to read.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace rdv_generated {

// Groups of 26 nodes: registers, integers with formula bounds, a converter,
// a selector-indexed register, an enumeration with nested entries, a masked
// boolean, a string register, a command and a category.
inline std::string regular_description(std::size_t groups) {
  // The namespace and the root element are written once; the closing tag is appended after the
  // last group, so the text is well formed even for zero groups.
  std::string x = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<RegisterDescription xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" ModelName=\"Bench\">\n"
                  "<Category Name=\"Root\">";
  // Root must name each category, and the categories themselves come later, so a reader meets
  // forward references here and can resolve them only after reading on.
  for (std::size_t g = 0; g < groups; ++g) x += fmt::format("<pFeature>Cat{}</pFeature>", g);
  // The one port that every register in this description names through pPort.
  x += "</Category>\n<Port Name=\"Device\"/>\n";
  for (std::size_t g = 0; g < groups; ++g) {
    // Each group has a window of 64 bytes and uses the first 48. The offsets are 0 for the width,
    // 4 the sensor, 8 the exposure, 12 and 16 the two gains, 20 the mode, 24 the flip, 28 to 43
    // the label and 44 the start command. A register added here has to stay inside the window, or
    // it overlaps the next group. In group 1 the base is 64, so the label sits at 0x5c.
    const std::size_t base = g * 64;
    // Most features reach a register through pValue, some by way of a formula. WidthMax is S * 16
    // + 4096, so a sensor value of 64 gives 5120. The exposure converter divides by 10 on writing
    // and multiplies on reading: 2500 us is stored as 250. Sel adds 4 to the gain address for each
    // step, which is why gain takes two registers. The entry Once is available only while the
    // width is above 0. Several registers leave out AccessMode and Endianess. The sign &gt; is
    // escaped for XML, and placeholders are named because g recurs throughout.
    x += fmt::format(
        "<Group Comment=\"group {g}\">\n"
        "<Category Name=\"Cat{g}\"><pFeature>Width{g}</pFeature><pFeature>Exposure{g}</pFeature>"
        "<pFeature>Gain{g}</pFeature><pFeature>Mode{g}</pFeature><pFeature>Flip{g}</pFeature>"
        "<pFeature>Label{g}</pFeature><pFeature>Start{g}</pFeature><pFeature>Payload{g}</pFeature>"
        "<pFeature>Sel{g}</pFeature></Category>\n"
        "<Integer Name=\"Width{g}\"><DisplayName>Width {g}</DisplayName><ToolTip>Image width</ToolTip>"
        "<pValue>WidthReg{g}</pValue><Min>0</Min><pMax>WidthMax{g}</pMax><Inc>1</Inc><Unit>px</Unit></Integer>\n"
        "<IntReg Name=\"WidthReg{g}\"><Address>{a0:#x}</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n"
        "<IntSwissKnife Name=\"WidthMax{g}\"><pVariable Name=\"S\">Sensor{g}</pVariable>"
        "<Constant Name=\"K\">16</Constant><Formula>S * K + 4096</Formula></IntSwissKnife>\n"
        "<IntReg Name=\"Sensor{g}\"><Address>{a1:#x}</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></IntReg>\n"
        "<Float Name=\"Exposure{g}\"><pValue>ExposureConv{g}</pValue><Min>0</Min><Max>1000000</Max>"
        "<Unit>us</Unit></Float>\n"
        "<Converter Name=\"ExposureConv{g}\"><pValue>ExposureRaw{g}</pValue><FormulaTo>FROM / 10</FormulaTo>"
        "<FormulaFrom>TO * 10</FormulaFrom><Slope>Increasing</Slope></Converter>\n"
        "<IntReg Name=\"ExposureRaw{g}\"><Address>{a2:#x}</Address><Length>4</Length>"
        "<pPort>Device</pPort></IntReg>\n"
        "<Enumeration Name=\"Sel{g}\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"B\"><Value>1</Value></EnumEntry><Value>0</Value><pSelected>Gain{g}</pSelected>"
        "</Enumeration>\n"
        "<Integer Name=\"Gain{g}\"><pValue>GainReg{g}</pValue><Min>0</Min><Max>480</Max></Integer>\n"
        "<IntReg Name=\"GainReg{g}\"><pIndex Offset=\"4\">Sel{g}</pIndex><Address>{a3:#x}</Address>"
        "<Length>4</Length><pPort>Device</pPort></IntReg>\n"
        "<Enumeration Name=\"Mode{g}\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
        "<EnumEntry Name=\"Once\"><Value>2</Value><pIsAvailable>Avail{g}</pIsAvailable></EnumEntry>"
        "<EnumEntry Name=\"Auto\"><Value>3</Value></EnumEntry><pValue>ModeReg{g}</pValue></Enumeration>\n"
        "<IntSwissKnife Name=\"Avail{g}\"><pVariable Name=\"W\">Width{g}</pVariable>"
        "<Formula>W &gt; 0 ? 1 : 0</Formula></IntSwissKnife>\n"
        "<IntReg Name=\"ModeReg{g}\"><Address>{a4:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "</IntReg>\n"
        "<Boolean Name=\"Flip{g}\"><pValue>FlipReg{g}</pValue></Boolean>\n"
        "<MaskedIntReg Name=\"FlipReg{g}\"><Address>{a5:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "<Bit>0</Bit></MaskedIntReg>\n"
        "<StringReg Name=\"Label{g}\"><Address>{a6:#x}</Address><Length>16</Length><pPort>Device</pPort>"
        "</StringReg>\n"
        "<Command Name=\"Start{g}\"><pValue>StartReg{g}</pValue><CommandValue>1</CommandValue></Command>\n"
        "<IntReg Name=\"StartReg{g}\"><Address>{a7:#x}</Address><Length>4</Length><pPort>Device</pPort>"
        "</IntReg>\n"
        "<IntSwissKnife Name=\"Payload{g}\"><pVariable Name=\"W\">Width{g}</pVariable>"
        "<pVariable Name=\"M\">Mode{g}</pVariable><Formula>W * (M + 1)</Formula></IntSwissKnife>\n"
        "</Group>\n",
        fmt::arg("g", g), fmt::arg("a0", base), fmt::arg("a1", base + 4), fmt::arg("a2", base + 8),
        fmt::arg("a3", base + 12), fmt::arg("a4", base + 20), fmt::arg("a5", base + 24), fmt::arg("a6", base + 28),
        fmt::arg("a7", base + 44));
  }
  x += "</RegisterDescription>\n";
  return x;
}

// 770 groups of 26 nodes (nested entries included) make about 20,000 nodes.
constexpr std::size_t kRegularGroups = 770;

// A description in the style of a real camera's, about 1 MB: CRLF line
// ends and tab indentation, long tool tips, presence formulas guarded by a
// feature table, an address formula embedded in every register, struct
// entries for the feature flags, selector-indexed registers, chunk features
// on a chunk port and event timestamps on an event port.
inline std::string real_style_description(std::size_t groups) {
  // Line ends are written as CRLF in the literals themselves here, so an added line must carry its
  // own. The spaces around the equals signs in the first attributes are legal XML that a reader
  // must accept.
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
      "<RegisterDescription ModelName = \"RealStyle\" VendorName = \"Bench\" StandardNameSpace=\"GEV\"\r\n"
      "\txmlns=\"http://www.genicam.org/GenApi/Version_1_1\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">\r\n"
      "\t<Category Name=\"Root\" NameSpace=\"Standard\">\r\n";
  // As in the regular description, Root points forward to categories that appear only in the
  // blocks below.
  for (std::size_t g = 0; g < groups; ++g) x += fmt::format("\t\t<pFeature>Cat{}</pFeature>\r\n", g);
  // Nodes shared by all blocks. RegBase is 0, so the address formulas that add it leave an address
  // unchanged while still having to be evaluated. FeatureTable occupies the first four bytes of
  // the device port. TLParamsLocked is 0, which leaves the widths unlocked.
  x += "\t</Category>\r\n"
       "\t<Port Name=\"Device\" NameSpace=\"Standard\"/>\r\n"
       "\t<Port Name=\"ChunkPort\"><ChunkID>4000</ChunkID></Port>\r\n"
       "\t<Port Name=\"EventPort\"><EventID>9001</EventID></Port>\r\n"
       "\t<Integer Name=\"RegBase\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>\r\n"
       "\t<IntReg Name=\"FeatureTable\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
       "<pPort>Device</pPort><Visibility>Invisible</Visibility></IntReg>\r\n"
       "\t<Integer Name=\"TLParamsLocked\"><Value>0</Value><Visibility>Invisible</Visibility></Integer>\r\n";
  for (std::size_t g = 0; g < groups; ++g) {
    // Blocks start at 0x100, clear of FeatureTable at address 0, and lie 0x100 apart. Within a
    // block, the width is at 0, the sensor at 4, the flags at 8, the gains at 12, 16 and 20 for
    // the three selector entries, and the exposure at 28. For g = 2 the base is 0x300 and the
    // exposure register is at 0x31c.
    const std::size_t base = 0x100 + g * 0x100;
    // Width is present when bit 0 of FeatureTable is clear and the block's width or gain flag is
    // set, so one presence check reads two registers. The gain factor follows the selector: 12 dB
    // is stored as 120 for entry All and as 240 for the others. PayloadSize uses a named
    // expression: with width 640 and selector 2, BPP is 3 and the result 1920. Chunk and event
    // registers have the same addresses in every block, since they lie on their own ports and not
    // in the device's window.
    x += fmt::format(
        "\t<!-- ===== group {g} ===== -->\r\n"
        "\t<Category Name=\"Cat{g}\" NameSpace=\"Custom\">\r\n"
        "\t\t<ToolTip>Features of the image format, acquisition and chunk data, block {g}.</ToolTip>\r\n"
        "\t\t<pFeature>Width{g}</pFeature>\r\n\t\t<pFeature>GainSelector{g}</pFeature>\r\n"
        "\t\t<pFeature>Gain{g}</pFeature>\r\n\t\t<pFeature>ExposureTime{g}</pFeature>\r\n"
        "\t\t<pFeature>ChunkExposureTime{g}</pFeature>\r\n\t\t<pFeature>ChunkWidth{g}</pFeature>\r\n"
        "\t\t<pFeature>EventExposureEnd{g}Timestamp</pFeature>\r\n\t\t<pFeature>PayloadSize{g}</pFeature>\r\n"
        "\t</Category>\r\n"
        "\t<Integer Name=\"Width{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Width of the image provided by the device (in pixels).</ToolTip>\r\n"
        "\t\t<Description>Width of the image provided by the device (in pixels). Its maximum depends on the "
        "binning and decimation settings of the sensor.</Description>\r\n"
        "\t\t<DisplayName>Width</DisplayName>\r\n\t\t<Visibility>Beginner</Visibility>\r\n"
        "\t\t<pIsImplemented>Width{g}_Impl</pIsImplemented>\r\n"
        "\t\t<pIsLocked>TLParamsLocked</pIsLocked>\r\n\t\t<pValue>Width{g}_Reg</pValue>\r\n"
        "\t\t<Min>16</Min>\r\n\t\t<pMax>Width{g}_Max</pMax>\r\n\t\t<Inc>16</Inc>\r\n"
        "\t\t<Representation>Linear</Representation>\r\n\t\t<Unit>px</Unit>\r\n"
        "\t</Integer>\r\n"
        "\t<IntSwissKnife Name=\"Width{g}_Impl\">\r\n"
        "\t\t<pVariable Name=\"IMPL\">FeatureTable</pVariable>\r\n"
        "\t\t<pVariable Name=\"ENTRY\">Width{g}_Entry</pVariable>\r\n"
        "\t\t<pVariable Name=\"GAIN\">Gain{g}_Entry</pVariable>\r\n"
        "\t\t<Formula>(IMPL &amp; 1) = 0 &amp;&amp; (ENTRY || GAIN)</Formula>\r\n"
        "\t</IntSwissKnife>\r\n"
        "\t<IntSwissKnife Name=\"Width{g}_Max\">\r\n"
        "\t\t<pVariable Name=\"S\">SensorWidth{g}</pVariable>\r\n\t\t<Constant Name=\"K\">16</Constant>\r\n"
        "\t\t<Formula>S &gt; 0 ? S * K : 4096</Formula>\r\n"
        "\t</IntSwissKnife>\r\n"
        "\t<IntReg Name=\"Width{g}_Reg\">\r\n"
        "\t\t<Address>{a0:#x}</Address>\r\n"
        "\t\t<IntSwissKnife>\r\n"
        "\t\t\t<pVariable Name=\"BASE\">RegBase</pVariable>\r\n"
        "\t\t\t<Formula>BASE + 0</Formula>\r\n"
        "\t\t</IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Cachable>NoCache</Cachable>\r\n\t\t<Sign>Unsigned</Sign>\r\n\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntReg Name=\"SensorWidth{g}\">\r\n"
        "\t\t<Address>{a1:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Visibility>Invisible</Visibility>\r\n"
        "\t</IntReg>\r\n"
        "\t<StructReg Comment=\"FeatureFlags{g}\">\r\n"
        "\t\t<Address>{a2:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t\t<StructEntry Name=\"Width{g}_Entry\"><Bit>0</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t\t<StructEntry Name=\"Gain{g}_Entry\"><Bit>1</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t\t<StructEntry Name=\"Chunk{g}_Entry\"><Bit>2</Bit><Visibility>Invisible</Visibility></StructEntry>\r\n"
        "\t</StructReg>\r\n"
        "\t<Enumeration Name=\"GainSelector{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Selects which gain is controlled by the various gain features.</ToolTip>\r\n"
        "\t\t<Visibility>Beginner</Visibility>\r\n"
        "\t\t<EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>\r\n"
        "\t\t<EnumEntry Name=\"Red\"><pIsImplemented>Gain{g}_Entry</pIsImplemented><Value>1</Value></EnumEntry>\r\n"
        "\t\t<EnumEntry Name=\"Blue\"><pIsImplemented>Gain{g}_Entry</pIsImplemented><Value>2</Value></EnumEntry>\r\n"
        "\t\t<Value>0</Value>\r\n\t\t<pSelected>Gain{g}</pSelected>\r\n"
        "\t</Enumeration>\r\n"
        "\t<Float Name=\"Gain{g}\" NameSpace=\"Standard\">\r\n"
        "\t\t<ToolTip>Controls the selected gain as an absolute physical value.</ToolTip>\r\n"
        "\t\t<Visibility>Beginner</Visibility>\r\n\t\t<pValue>Gain{g}_Conv</pValue>\r\n"
        "\t\t<Min>0</Min>\r\n\t\t<Max>48</Max>\r\n\t\t<Unit>dB</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<Converter Name=\"Gain{g}_Conv\">\r\n"
        "\t\t<pVariable Name=\"SEL\">GainSelector{g}</pVariable>\r\n"
        "\t\t<FormulaTo>SEL = 0 ? FROM * 10 : FROM * 20</FormulaTo>\r\n"
        "\t\t<FormulaFrom>SEL = 0 ? TO / 10 : TO / 20</FormulaFrom>\r\n"
        "\t\t<pValue>Gain{g}_Reg</pValue>\r\n\t\t<Slope>Increasing</Slope>\r\n"
        "\t</Converter>\r\n"
        "\t<IntReg Name=\"Gain{g}_Reg\">\r\n"
        "\t\t<Address>{a3:#x}</Address>\r\n\t\t<pIndex Offset=\"4\">GainSelector{g}</pIndex>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<Float Name=\"ExposureTime{g}\">\r\n"
        "\t\t<ToolTip>Sets the exposure time when the exposure mode is timed.</ToolTip>\r\n"
        "\t\t<pValue>ExposureTime{g}_Reg</pValue>\r\n\t\t<Min>10</Min>\r\n\t\t<Max>1000000</Max>\r\n"
        "\t\t<Unit>us</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<FloatReg Name=\"ExposureTime{g}_Reg\">\r\n"
        "\t\t<Address>{a4:#x}</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RW</AccessMode>\r\n\t\t<pPort>Device</pPort>\r\n"
        "\t\t<Endianess>BigEndian</Endianess>\r\n"
        "\t</FloatReg>\r\n"
        "\t<Float Name=\"ChunkExposureTime{g}\">\r\n"
        "\t\t<ToolTip>Exposure time of the image included in the payload.</ToolTip>\r\n"
        "\t\t<pIsAvailable>Chunk{g}_Entry</pIsAvailable>\r\n"
        "\t\t<pValue>ChunkExposureTime{g}_Reg</pValue>\r\n\t\t<Unit>us</Unit>\r\n"
        "\t</Float>\r\n"
        "\t<FloatReg Name=\"ChunkExposureTime{g}_Reg\">\r\n"
        "\t\t<Address>0x10</Address>\r\n\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n"
        "\t\t<pPort>ChunkPort</pPort>\r\n"
        "\t</FloatReg>\r\n"
        "\t<IntReg Name=\"ChunkWidth{g}\">\r\n"
        "\t\t<Address>0x14</Address>\r\n"
        "\t\t<IntSwissKnife><pVariable Name=\"BASE\">RegBase</pVariable><Formula>BASE</Formula></IntSwissKnife>\r\n"
        "\t\t<Length>4</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n\t\t<pPort>ChunkPort</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntReg Name=\"EventExposureEnd{g}Timestamp\">\r\n"
        "\t\t<Address>0x8</Address>\r\n\t\t<Length>8</Length>\r\n\t\t<AccessMode>RO</AccessMode>\r\n"
        "\t\t<pPort>EventPort</pPort>\r\n"
        "\t</IntReg>\r\n"
        "\t<IntSwissKnife Name=\"PayloadSize{g}\">\r\n"
        "\t\t<pVariable Name=\"W\">Width{g}</pVariable>\r\n\t\t<pVariable Name=\"G\">GainSelector{g}</pVariable>\r\n"
        "\t\t<Expression Name=\"BPP\">G + 1</Expression>\r\n"
        "\t\t<Formula>W * BPP</Formula>\r\n"
        "\t</IntSwissKnife>\r\n",
        fmt::arg("g", g), fmt::arg("a0", base), fmt::arg("a1", base + 4), fmt::arg("a2", base + 8),
        fmt::arg("a3", base + 12), fmt::arg("a4", base + 28));
  }
  x += "</RegisterDescription>\r\n";
  return x;
}

// One MB over 180 blocks leaves a little under 6 KB for a block, so a sentence added to a block
// counts 180 times in the total.
constexpr std::size_t kRealStyleGroups = 180;

// What a vendor-style description holds besides its plain nodes.
struct Traits {
  // The text is built with plain line feeds and converted in one pass at the end; only the
  // indentation is chosen up front.
  bool crlf = false;        // CRLF line ends and tab indentation (else LF and spaces)
  bool groups = false;      // every block of features wrapped in a Group element
  // Inside such a section < and & stand unescaped, so a reader must not take them for markup or
  // references.
  bool cdata = false;       // descriptions written as CDATA sections, markup inside
  // This also changes some operators in the formulas, not only their spelling, so formulas in the
  // two settings can give different results.
  bool entities = false;    // character references in texts, values and formulas
  // When off, a block still has its IntSwissKnife nodes and two converters. When on, the gain
  // converter takes a limit from a SwissKnife, and an IntConverter and two more formulas are
  // added.
  bool formulas = false;    // SwissKnife, IntSwissKnife, Converter and IntConverter nodes in every block
  bool long_texts = false;  // tool tips and descriptions of several sentences
  // The runs put double dashes inside the comment, so a scanner must look for the full closing
  // mark and not stop at the first two dashes.
  bool rulers = false;      // comments ruled with runs of dashes between blocks
};

// A description in the style camera makers write, of about `size` bytes,
// made of blocks of about 20 nodes (an acquisition mode, image size,
// exposure, gain, a flag, a command, a text register, their registers and
// the formulas between them) with the traits asked for.
inline std::string vendor_style_description(const Traits& t, std::size_t size) {
  // Three indentation levels: nodes, their elements, and the elements of enumeration entries.
  const char* in1 = t.crlf ? "\t" : "  ";
  const char* in2 = t.crlf ? "\t\t" : "    ";
  const char* in3 = t.crlf ? "\t\t\t" : "      ";
  // Picks between an escaped and a plain spelling. The plain one must be legal in XML text, which
  // allows > but not < or &, so some callers pass a different operator instead.
  auto amp = [&](const char* with, const char* without) { return t.entities ? with : without; };
  // A tool tip and a description for feature `what` of block `g`.
  auto texts = [&](std::size_t g, const std::string& what) {
    std::string tip = fmt::format("Sets the {} of stream {}", what, g);
    // Format braces are substituted before the text is XML, so the references pass through as
    // ordinary characters.
    if (t.entities) tip += fmt::format(" &amp; reports its limits (&lt;= 4096 &gt;= 16) as &quot;{}&quot;", what);
    tip += ".";
    std::string text;
    if (t.long_texts) {
      // Written as references, the carriage return and line feed survive parsing. Literal line
      // ends in the text would be normalised to a single line feed.
      const char* br = t.entities ? "&#13;&#10;" : " ";
      text = fmt::format(
          "The {0} applies to every frame the device sends on stream {1}, and takes effect at the next frame "
          "boundary while the acquisition runs.{2}Values outside the range the sensor reports are rounded to the "
          "nearest accepted value; the increment depends on the binning, decimation and pixel format currently "
          "selected.{2}When the feature is locked by a running transport layer stream, writes are refused until "
          "the acquisition stops.{2}Reading the {0} while a sequencer set is active returns the value of the set "
          "being edited, not of the set being executed.",
          what, g, br);
      tip += " Changing it while acquiring may drop the frame in progress; see the description for the rules.";
    } else {
      text = fmt::format("The {} of stream {}.", what, g);
    }
    // Appended to the short and the long text alike, so references appear in every description
    // when the trait is on.
    if (t.entities) text += " Ranges: 0 &lt; x &lt;= max &amp; x % inc = 0.";
    std::string out = fmt::format("{}<ToolTip>{}</ToolTip>\n", in2, tip);
    // The note added here holds raw markup and raw < and & signs, which would break the document
    // outside a CDATA section.
    if (t.cdata) {
      out += fmt::format("{}<Description><![CDATA[{} <b>Note:</b> use x < max & x % inc = 0.]]></Description>\n",
                         in2, text);
    } else {
      out += fmt::format("{}<Description>{}</Description>\n", in2, text);
    }
    return out;
  };
  // Builds a plain four-byte, big-endian register on the device port. A value passed as extra goes
  // in verbatim before Endianess, so it must bring its own indentation and line end; the calls
  // below leave it empty.
  auto reg = [&](const std::string& name, std::size_t address, const char* access, const char* extra = "") {
    return fmt::format(
        "{0}<IntReg Name=\"{1}\">\n{2}<Address>{3:#x}</Address>\n{2}<Length>4</Length>\n"
        "{2}<AccessMode>{4}</AccessMode>\n{2}<pPort>Device</pPort>\n{5}{2}<Endianess>BigEndian</Endianess>\n"
        "{0}</IntReg>\n",
        in1, name, in2, address, access, extra);
  };

  std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<RegisterDescription ModelName=\"VendorStyle\" VendorName=\"Bench\" StandardNameSpace=\"GEV\"\n"
                     "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\"\n"
                     "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                     "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\">\n";
  head += fmt::format("{}<Port Name=\"Device\" NameSpace=\"Standard\"/>\n", in1);
  // The lock that the mode and width features refer to. Its value 0 keeps them writable.
  head += fmt::format("{}<Integer Name=\"TLParamsLocked\"><Value>0</Value><Visibility>Invisible</Visibility>"
                      "</Integer>\n",
                      in1);
  // Read by the exposure converter and by FrameTime, so changing it changes the numbers of both:
  // at 125000000 one microsecond is 125 counts.
  head += fmt::format("{}<Integer Name=\"ClockFrequency\"><Value>125000000</Value></Integer>\n", in1);

  // Root is kept apart from the body because each block adds a line to it while the blocks are
  // still being made.
  std::string root = fmt::format("{}<Category Name=\"Root\" NameSpace=\"Standard\">\n", in1);
  std::string body;
  // The size is tested before a block is added, so the last block runs past the target and the
  // result is never smaller than size. A size below that of the head gives a document with an
  // empty Root and no blocks. Carriage returns are added later and are not counted, which makes a
  // CRLF text larger still.
  for (std::size_t g = 0; body.size() + head.size() + root.size() < size; ++g) {
    // Streams lie 0x100 apart from 0x1000 on. The four-byte registers follow one another from
    // offset 0 to 24, and the text register takes 16 bytes at offset 32. For g = 1 the width
    // register is at 0x1104 and the text register at 0x1120.
    const std::size_t base = 0x1000 + g * 0x100;
    // Must spell the name exactly as the Category below does, as the two are tied together only by
    // this text.
    root += fmt::format("{}<pFeature>Stream{}</pFeature>\n", in2, g);
    std::string b;
    // Two kinds of ruler: one has spaces between the comment marks and the dashes, the other runs
    // straight into them at both ends.
    if (t.rulers) b += fmt::format("{0}<!-- ------------------------------------------------------ -->\n"
                                   "{0}<!-- Stream {1} -->\n{0}<!------------------------------------------------------->\n",
                                   in1, g);
    // Opened and closed under the same flag; the closing tag is added after the last node of the
    // block.
    if (t.groups) b += fmt::format("{}<Group Comment=\"Stream{} features\">\n", in1, g);
    // Names the eight features a user would see. Their registers and helper formulas are reached
    // only through those features.
    b += fmt::format("{0}<Category Name=\"Stream{1}\" NameSpace=\"Custom\">\n{2}"
                     "{3}<pFeature>AcquisitionMode{1}</pFeature>\n{3}<pFeature>Width{1}</pFeature>\n"
                     "{3}<pFeature>ExposureTime{1}</pFeature>\n{3}<pFeature>Gain{1}</pFeature>\n"
                     "{3}<pFeature>ReverseX{1}</pFeature>\n{3}<pFeature>AcquisitionStart{1}</pFeature>\n"
                     "{3}<pFeature>DeviceUserID{1}</pFeature>\n{3}<pFeature>PayloadSize{1}</pFeature>\n"
                     "{0}</Category>\n",
                     in1, g, texts(g, "stream features"), in2);
    // The only feature whose entries have tool tips of their own, hence the third indentation
    // level. Values 0 to 2 are the raw contents of the mode register, and PayloadSize below tests
    // for 0.
    b += fmt::format("{0}<Enumeration Name=\"AcquisitionMode{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<DisplayName>Acquisition Mode</DisplayName>\n{3}<Visibility>Beginner</Visibility>\n"
                     "{3}<EnumEntry Name=\"Continuous\" NameSpace=\"Standard\">\n"
                     "{4}<ToolTip>Frames are captured continuously until stopped.</ToolTip>\n"
                     "{4}<Value>0</Value>\n{3}</EnumEntry>\n"
                     "{3}<EnumEntry Name=\"SingleFrame\" NameSpace=\"Standard\">\n"
                     "{4}<ToolTip>One frame is captured.</ToolTip>\n{4}<Value>1</Value>\n{3}</EnumEntry>\n"
                     "{3}<EnumEntry Name=\"MultiFrame\" NameSpace=\"Standard\">\n"
                     "{4}<ToolTip>The number of frames set by the frame count is captured.</ToolTip>\n"
                     "{4}<Value>2</Value>\n{3}</EnumEntry>\n"
                     "{3}<pIsLocked>TLParamsLocked</pIsLocked>\n{3}<pValue>AcquisitionModeReg{1}</pValue>\n"
                     "{0}</Enumeration>\n",
                     in1, g, texts(g, "acquisition mode"), in2, in3);
    b += reg(fmt::format("AcquisitionModeReg{}", g), base, "RW");
    // The upper limit comes from a formula node and the other limits are constants, so validating
    // a width means evaluating WidthMax, which in turn reads the sensor register.
    b += fmt::format("{0}<Integer Name=\"Width{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<DisplayName>Width</DisplayName>\n{3}<Visibility>Beginner</Visibility>\n"
                     "{3}<pIsLocked>TLParamsLocked</pIsLocked>\n{3}<pValue>WidthReg{1}</pValue>\n"
                     "{3}<Min>16</Min>\n{3}<pMax>WidthMax{1}</pMax>\n{3}<Inc>16</Inc>\n{3}<Unit>px</Unit>\n"
                     "{0}</Integer>\n",
                     in1, g, texts(g, "image width"), in2);
    b += reg(fmt::format("WidthReg{}", g), base + 4, "RW");
    // Read-only input of WidthMax; no category lists it.
    b += reg(fmt::format("SensorWidth{}", g), base + 8, "RO");
    // Rounds the sensor width down to a multiple of 16, so that Max fits the increment: 1000 -
    // (1000 % 16) = 992. A sensor reading of 0 gives 4096 instead of a maximum of 0, which would
    // lie below Min.
    b += fmt::format("{0}<IntSwissKnife Name=\"WidthMax{1}\">\n{2}<pVariable Name=\"S\">SensorWidth{1}</pVariable>\n"
                     "{2}<Constant Name=\"K\">16</Constant>\n{2}<Formula>S {3} 0 ? S - (S % K) : 4096</Formula>\n"
                     "{0}</IntSwissKnife>\n",
                     in1, g, in2, amp("&gt;", ">"));
    // The limits are in microseconds, while the register holds clock counts; the converter that
    // follows stands between the two.
    b += fmt::format("{0}<Float Name=\"ExposureTime{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<Visibility>Beginner</Visibility>\n{3}<pValue>ExposureTimeConv{1}</pValue>\n"
                     "{3}<Min>10</Min>\n{3}<Max>1000000</Max>\n{3}<Unit>us</Unit>\n"
                     "{3}<Representation>Logarithmic</Representation>\n{0}</Float>\n",
                     in1, g, texts(g, "exposure time"), in2);
    // Writing goes through FormulaTo: 10 us * 125000000 / 1000000 = 1250 counts. Reading goes
    // through FormulaFrom and brings 1250 back to 10. Negative input is stored as 0. FREQ is a
    // node, so a conversion also needs that node's value.
    b += fmt::format("{0}<Converter Name=\"ExposureTimeConv{1}\">\n"
                     "{2}<pVariable Name=\"FREQ\">ClockFrequency</pVariable>\n"
                     "{2}<FormulaTo>(FROM {3} 0) ? FROM * FREQ / 1000000 : 0</FormulaTo>\n"
                     "{2}<FormulaFrom>TO * 1000000 / FREQ</FormulaFrom>\n"
                     "{2}<pValue>ExposureTimeRaw{1}</pValue>\n{2}<Slope>Increasing</Slope>\n{0}</Converter>\n",
                     in1, g, in2, amp("&gt;=", ">="));
    b += reg(fmt::format("ExposureTimeRaw{}", g), base + 12, "RW");
    // Refers to a converter that is written further down in one of two forms. Exactly one is
    // emitted for a block, so the name is neither missing nor doubled.
    b += fmt::format("{0}<Float Name=\"Gain{1}\" NameSpace=\"Standard\">\n{2}{3}<pValue>GainConv{1}</pValue>\n"
                     "{3}<Min>0</Min>\n{3}<Max>48</Max>\n{3}<Unit>dB</Unit>\n{0}</Float>\n",
                     in1, g, texts(g, "gain"), in2);
    b += reg(fmt::format("GainRaw{}", g), base + 16, "RW");
    // The feature and its register are written together because the register exposes only bit 0.
    // OnValue and OffValue are 1 and 0 to match that single bit.
    b += fmt::format("{0}<Boolean Name=\"ReverseX{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<pValue>ReverseXReg{1}</pValue>\n{3}<OnValue>1</OnValue>\n{3}<OffValue>0</OffValue>\n"
                     "{0}</Boolean>\n"
                     "{0}<MaskedIntReg Name=\"ReverseXReg{1}\">\n{3}<Address>{4:#x}</Address>\n"
                     "{3}<Length>4</Length>\n{3}<AccessMode>RW</AccessMode>\n{3}<pPort>Device</pPort>\n"
                     "{3}<Bit>0</Bit>\n{3}<Endianess>BigEndian</Endianess>\n{0}</MaskedIntReg>\n",
                     in1, g, texts(g, "horizontal flip"), in2, base + 20);
    // Executing the command writes the value 1 to the register below.
    b += fmt::format("{0}<Command Name=\"AcquisitionStart{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<pValue>AcquisitionStartReg{1}</pValue>\n{3}<CommandValue>1</CommandValue>\n"
                     "{0}</Command>\n",
                     in1, g, texts(g, "acquisition start"), in2);
    // Write-only, the one register of the block that cannot be read back.
    b += reg(fmt::format("AcquisitionStartReg{}", g), base + 24, "WO");
    // Holds its address itself instead of going through pValue, so the feature and the register
    // are one node.
    b += fmt::format("{0}<StringReg Name=\"DeviceUserID{1}\" NameSpace=\"Standard\">\n{2}"
                     "{3}<Address>{4:#x}</Address>\n{3}<Length>16</Length>\n{3}<AccessMode>RW</AccessMode>\n"
                     "{3}<pPort>Device</pPort>\n{0}</StringReg>\n",
                     in1, g, texts(g, "user name"), in2, base + 32);
    // Nonzero only in mode 0 with a width of at least 16: a width of 640 gives 640 * 1024 =
    // 655360, and mode 1 gives 0. Without references the two comparisons are multiplied. Each is 0
    // or 1, so the product acts as a logical and, and no raw & is needed in the XML.
    b += fmt::format("{0}<IntSwissKnife Name=\"PayloadSize{1}\">\n{2}<pVariable Name=\"W\">Width{1}</pVariable>\n"
                     "{2}<pVariable Name=\"M\">AcquisitionMode{1}</pVariable>\n"
                     "{2}<Formula>(M = 0) {3} (W {4} 16) ? W * 1024 : 0</Formula>\n{0}</IntSwissKnife>\n",
                     in1, g, in2, amp("&amp;&amp;", "*"), amp("&gt;=", ">="));
    if (t.formulas) {
      // The gain through a converter of its own, a float formula for its
      // limit and integer formulas that read the others.
      b += fmt::format(
          "{0}<Converter Name=\"GainConv{1}\">\n{2}<pVariable Name=\"MAX\">GainLimit{1}</pVariable>\n"
          "{2}<FormulaTo>(FROM {3} 0) ? 0 : ((FROM {4} MAX) ? MAX * 10 : FROM * 10)</FormulaTo>\n"
          "{2}<FormulaFrom>TO / 10</FormulaFrom>\n{2}<pValue>GainRaw{1}</pValue>\n"
          "{2}<Slope>Increasing</Slope>\n{0}</Converter>\n"
          "{0}<SwissKnife Name=\"GainLimit{1}\">\n{2}<pVariable Name=\"W\">Width{1}</pVariable>\n"
          "{2}<Constant Name=\"HI\">48.0</Constant>\n{2}<Constant Name=\"LO\">24.0</Constant>\n"
          "{2}<Formula>(W {5} 2048) ? LO : HI</Formula>\n{0}</SwissKnife>\n"
          "{0}<IntConverter Name=\"WidthBytes{1}\">\n{2}<pVariable Name=\"BPP\">PayloadSize{1}</pVariable>\n"
          "{2}<FormulaTo>FROM / 2</FormulaTo>\n{2}<FormulaFrom>TO * 2</FormulaFrom>\n"
          "{2}<pValue>WidthReg{1}</pValue>\n{2}<Slope>Increasing</Slope>\n{0}</IntConverter>\n"
          "{0}<IntSwissKnife Name=\"StreamReady{1}\">\n{2}<pVariable Name=\"M\">AcquisitionModeReg{1}</pVariable>\n"
          "{2}<pVariable Name=\"E\">ExposureTimeRaw{1}</pVariable>\n"
          "{2}<Formula>((M {6} 3) {7} (E {3} 0)) ? 1 : 0</Formula>\n{0}</IntSwissKnife>\n"
          "{0}<SwissKnife Name=\"FrameTime{1}\">\n{2}<pVariable Name=\"E\">ExposureTime{1}</pVariable>\n"
          "{2}<pVariable Name=\"F\">ClockFrequency</pVariable>\n"
          "{2}<Formula>E + (1000000 / (F / 1000000)) * 2</Formula>\n{0}</SwissKnife>\n",
          in1, g, in2, amp("&lt;", "="), amp("&gt;", ">"), amp("&gt;=", ">"), amp("&lt;&gt;", "!="),
          amp("&amp;&amp;", "||"));
    } else {
      // The plain form under the same name: ten counts for each dB, so 48 dB is stored as 480,
      // without a limit and without other nodes to read.
      b += fmt::format("{0}<Converter Name=\"GainConv{1}\">\n{2}<FormulaTo>FROM * 10</FormulaTo>\n"
                       "{2}<FormulaFrom>TO / 10</FormulaFrom>\n{2}<pValue>GainRaw{1}</pValue>\n"
                       "{2}<Slope>Increasing</Slope>\n{0}</Converter>\n",
                       in1, g, in2);
    }
    if (t.groups) b += fmt::format("{}</Group>\n", in1);
    // Blocks are appended whole, so the size test at the top of the loop sees only finished
    // blocks.
    body += b;
  }
  // Can be closed only now, when every stream has added its line.
  root += fmt::format("{}</Category>\n", in1);
  // Head and Root come before the blocks, so all references from Root point forward, as in the
  // other two descriptions.
  std::string x = head + root + body + "</RegisterDescription>\n";
  // Converting at the end keeps the templates above free of line-end variants. None of them
  // contains a carriage return, so none is doubled, and the references for CR and LF are ordinary
  // characters here and stay as they are.
  if (t.crlf) {
    std::string crlf;
    // Leaves room for one extra byte in sixteen. That is enough while lines average sixteen
    // characters or more; with shorter ones the string simply grows.
    crlf.reserve(x.size() + x.size() / 16);
    for (char c : x) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    x = std::move(crlf);
  }
  return x;
}

// The vendor-style descriptions the benchmark measures: each trait is in
// at least one of them, and one holds them all.
struct VendorStyle {
  // Names the variant for a reader of the results; it does not go into the generated text.
  const char* label;
  Traits traits;
};
// Traits not named in a row keep their default of false. The names have to follow the order in
// which Traits declares them, so reordering its fields means reordering these rows.
inline constexpr VendorStyle kVendorStyles[] = {
    {"grouped with CDATA", {.groups = true, .cdata = true}},
    {"CRLF with entities", {.crlf = true, .entities = true}},
    {"formulas", {.formulas = true}},
    {"long texts", {.long_texts = true}},
    {"ruled comments", {.rulers = true}},
    {"every trait", {.crlf = true, .groups = true, .cdata = true, .entities = true, .formulas = true,
                     .long_texts = true, .rulers = true}},
};

// 1048576 bytes, meant as the size argument of vendor_style_description: the text reaches at least
// this and passes it by up to about one block, plus the carriage returns where those are used.
constexpr std::size_t kVendorStyleBytes = 1 << 20;

}  // namespace rdv_generated
