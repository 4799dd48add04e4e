/*
 * Simulates a GenICam camera in memory: an array of register bytes, an XML description that maps
 * features onto it, and a backend that reads and writes it. make_state builds the XML from the
 * options and presets the registers; the Backend then works on that same State. Its writes pass
 * through failure injection, the range check, the log and self-clearing, while State::put changes
 * memory directly. Addresses in the XML and in the presets must agree, or features read the wrong
 * bytes.
 */
#include "camera/fake_camera.hpp"

#include <cstring>

#include <fmt/format.h>

namespace fake {

namespace {

// Names used in the log; a register not listed here is logged by its hex address. The entries at +
// 4 are the copies of the trigger registers that belong to selector value 1.
const std::map<std::uint64_t, std::string> kNames = {
    {reg::payload, "PayloadSize"},
    {reg::acquisition_mode, "AcquisitionMode"},
    {reg::params_locked, "TLParamsLocked"},
    {reg::acquisition_start, "AcquisitionStart"},
    {reg::acquisition_stop, "AcquisitionStop"},
    {reg::transfer_start, "TransferStart"},
    {reg::transfer_stop, "TransferStop"},
    {reg::transfer_mode, "TransferControlMode"},
    {reg::trigger_selector, "TriggerSelector"},
    {reg::trigger_mode, "TriggerMode[FrameStart]"},
    {reg::trigger_mode + 4, "TriggerMode[AcquisitionStart]"},
    {reg::trigger_source, "TriggerSource[FrameStart]"},
    {reg::trigger_source + 4, "TriggerSource[AcquisitionStart]"},
    {reg::trigger_software, "TriggerSoftware"},
};

// extra lands right after the address, where the trigger registers put their index element. The
// byte order must stay the one State::get and State::put use.
std::string int_reg(const std::string& name, std::uint64_t address, const std::string& extra = "") {
  return fmt::format(
      "<IntReg Name=\"{}\"><Address>0x{:x}</Address>{}<Length>4</Length><AccessMode>RW</AccessMode>"
      "<pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n",
      name, address, extra);
}

// A command needs two nodes, the command itself and the register it writes. Its value is 1, so
// running TriggerSoftware shows up in the log as TriggerSoftware=1.
std::string command(const std::string& name, std::uint64_t address) {
  return fmt::format("<Command Name=\"{0}\"><pValue>{0}Reg</pValue><CommandValue>1</CommandValue></Command>\n",
                     name) +
         int_reg(name + "Reg", address);
}

}  // namespace

std::uint32_t State::get(std::uint64_t address) const {
  // The most significant byte comes first: 00 00 10 00 is 4096. The bytes are widened before the
  // shift, since a byte of 128 or more shifted by 24 would not fit a signed int.
  return (std::uint32_t{memory[address]} << 24) | (std::uint32_t{memory[address + 1]} << 16) |
         (std::uint32_t{memory[address + 2]} << 8) | memory[address + 3];
}

void State::put(std::uint64_t address, std::uint32_t value) {
  // The shift runs 24, 16, 8, 0, so 4096 is stored as 00 00 10 00. Injected failures, the log and
  // self-clearing are not involved.
  for (int i = 0; i < 4; ++i) memory[address + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void State::put_double(std::uint64_t address, double value) {
  std::uint64_t bits;
  // Copies the bit pattern, which a cast to integer would not do. The bytes are then stored most
  // significant first, as the 8-byte float register declares.
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) memory[address + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

std::vector<std::string> State::since(std::size_t from) const {
  // A mark can be larger than the log once the log has been cleared. Limiting it gives an empty
  // list and not an iterator past the end.
  return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end());
}

std::string camera_xml(const Options& o) {
  std::string x = "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Fake\" VendorName=\"Test\">\n";
  x += "<Category Name=\"Root\"><pFeature>AcquisitionControl</pFeature><pFeature>ImageFormat</pFeature></Category>\n";
  x += "<Category Name=\"AcquisitionControl\"><pFeature>AcquisitionMode</pFeature><pFeature>TriggerMode</pFeature>"
       "<pFeature>TriggerSource</pFeature><pFeature>TriggerSoftware</pFeature>";
  // The category may name this feature only if its node is written too, so this condition must
  // match the one further down. The same holds for DepthMax.
  if (o.trigger_selector) x += "<pFeature>TriggerSelector</pFeature>";
  x += "<pFeature>AcquisitionFrameRate</pFeature></Category>\n";
  x += "<Category Name=\"ImageFormat\"><pFeature>Width</pFeature><pFeature>Height</pFeature>"
       "<pFeature>PayloadSize</pFeature>";
  if (o.depth_feature) x += "<pFeature>DepthMax</pFeature>";
  x += "</Category>\n";
  x += "<Port Name=\"Device\"/>\n";

  // This variant lives at its own address because it takes 8 bytes. The address is spelled out
  // here, while tests fill it through reg::payload_float, so the two must stay equal.
  if (o.payload == "float") {
    x += "<FloatReg Name=\"PayloadSize\"><Address>0x50</Address><Length>8</Length><AccessMode>RO</AccessMode>"
         "<pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>\n";
  } else {
    // The sign setting changes how the same bytes read: FF FF FF FF is -1 when signed and
    // 4294967295 when not.
    x += fmt::format(
        "<IntReg Name=\"PayloadSize\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort><Sign>{}</Sign><Endianess>BigEndian</Endianess></IntReg>\n",
        o.payload == "signed" ? "Signed" : "Unsigned");
  }
  // Only Continuous has an availability register, so a test can withdraw that entry while the
  // other two modes remain.
  x += "<Enumeration Name=\"AcquisitionMode\"><EnumEntry Name=\"Continuous\"><pIsAvailable>ContinuousAvailable"
       "</pIsAvailable><Value>0</Value></EnumEntry><EnumEntry Name=\"SingleFrame\"><Value>1</Value></EnumEntry>"
       "<EnumEntry Name=\"MultiFrame\"><Value>2</Value></EnumEntry><pValue>AcquisitionModeReg</pValue>"
       "</Enumeration>\n";
  x += int_reg("AcquisitionModeReg", reg::acquisition_mode);
  x += int_reg("ContinuousAvailable", reg::continuous_available);
  x += "<Integer Name=\"TLParamsLocked\"><pValue>TLParamsLockedReg</pValue><Min>0</Min><Max>1</Max></Integer>\n";
  x += int_reg("TLParamsLockedReg", reg::params_locked);
  x += command("AcquisitionStart", reg::acquisition_start);
  x += command("AcquisitionStop", reg::acquisition_stop);
  x += command("TransferStart", reg::transfer_start);
  x += command("TransferStop", reg::transfer_stop);
  x += command("TriggerSoftware", reg::trigger_software);
  x += "<Enumeration Name=\"TransferControlMode\"><EnumEntry Name=\"Basic\"><Value>0</Value></EnumEntry>"
       "<EnumEntry Name=\"UserControlled\"><Value>1</Value></EnumEntry><pValue>TransferControlModeReg</pValue>"
       "</Enumeration>\n";
  x += int_reg("TransferControlModeReg", reg::transfer_mode);

  std::string index;
  if (o.trigger_selector) {
    // Entries in the older style: separate nodes without Symbolic elements.
    x += "<Enumeration Name=\"TriggerSelector\"><pEnumEntry>TriggerSelector_FrameStart</pEnumEntry>"
         "<pEnumEntry>TriggerSelector_AcquisitionStart</pEnumEntry><pValue>TriggerSelectorReg</pValue>"
         "</Enumeration>\n";
    x += "<EnumEntry Name=\"TriggerSelector_FrameStart\"><Value>0</Value></EnumEntry>\n";
    x += "<EnumEntry Name=\"TriggerSelector_AcquisitionStart\"><Value>1</Value></EnumEntry>\n";
    x += int_reg("TriggerSelectorReg", reg::trigger_selector);
    // The selector's value times 4 is added to the base address. With AcquisitionStart (1)
    // selected, TriggerMode is found at reg::trigger_mode + 4; without a selector the index stays
    // empty and the base address is used.
    index = "<pIndex Offset=\"4\">TriggerSelectorReg</pIndex>";
  }
  x += "<Enumeration Name=\"TriggerMode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
       "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><pValue>TriggerModeReg</pValue></Enumeration>\n";
  x += int_reg("TriggerModeReg", reg::trigger_mode, index);
  x += "<Enumeration Name=\"TriggerSource\"><EnumEntry Name=\"Software\"><Value>0</Value></EnumEntry>"
       "<EnumEntry Name=\"Line1\"><Value>1</Value></EnumEntry><EnumEntry Name=\"FixedRate\"><Value>2</Value>"
       "</EnumEntry><EnumEntry Name=\"Freerun\"><Value>3</Value></EnumEntry><pValue>TriggerSourceReg</pValue>"
       "</Enumeration>\n";
  x += int_reg("TriggerSourceReg", reg::trigger_source, index);

  x += "<Integer Name=\"Width\"><pValue>WidthReg</pValue></Integer>\n" + int_reg("WidthReg", reg::width);
  x += "<Integer Name=\"Height\"><pValue>HeightReg</pValue></Integer>\n" + int_reg("HeightReg", reg::height);
  // The value sits in the node itself, so no register stands behind the frame rate.
  x += "<Float Name=\"AcquisitionFrameRate\"><Value>30.5</Value><Unit>Hz</Unit>"
       "<DisplayName>Frame rate</DisplayName></Float>\n";
  // Invisible and listed in no category, so that tests can tell the feature list from the values
  // kept for the profile.
  x += "<Enumeration Name=\"PixelFormat\"><Visibility>Invisible</Visibility><EnumEntry Name=\"Mono8\"><Value>1</Value>"
       "</EnumEntry><Value>1</Value></Enumeration>\n";
  x += "<Integer Name=\"HiddenGain\"><Visibility>Invisible</Visibility><Value>3</Value></Integer>\n";
  if (o.depth_feature) {
    // Its availability hangs on a register, which lets one XML describe a camera with or without
    // usable depth.
    x += "<Integer Name=\"DepthMax\"><pIsAvailable>DepthAvailable</pIsAvailable><Value>1000</Value></Integer>\n";
    x += int_reg("DepthAvailable", reg::depth_available);
  }
  x += "</RegisterDescription>\n";
  return x;
}

// The presets describe a camera at rest: SingleFrame, so that start has a mode to switch, with
// triggers Off and their sources on Freerun, so that no software target is found until a test sets
// one up.
std::shared_ptr<State> make_state(const Options& options) {
  auto s = std::make_shared<State>();
  s->xml = camera_xml(options);
  s->put(reg::payload, 4096);
  s->put(reg::acquisition_mode, single_frame);
  s->put(reg::continuous_available, 1);
  s->put(reg::width, 640);
  s->put(reg::height, 480);
  s->put(reg::trigger_selector, frame_start);
  s->put(reg::trigger_source, freerun);
  s->put(reg::trigger_source + 4, freerun);
  s->put(reg::trigger_mode, 0);
  s->put(reg::trigger_mode + 4, 0);
  // These commands read back as 0 right after the write, which means done. A command taken out of
  // this set looks unfinished, and its caller waits until the time limit.
  s->self_clearing = {reg::acquisition_start, reg::acquisition_stop, reg::transfer_start, reg::transfer_stop,
                      reg::trigger_software};
  return s;
}

std::vector<std::uint8_t> Backend::read_memory(std::uint64_t address, std::size_t length) {
  // The failure is tied to the first address of the access, so a read that begins elsewhere and
  // covers this register still works.
  if (s_->fail_reads.contains(address)) throw rudivedava::Error(fmt::format("read of 0x{:x} failed", address));
  if (address + length > s_->memory.size()) throw rudivedava::Error("address outside the register space");
  return std::vector<std::uint8_t>(s_->memory.begin() + static_cast<std::ptrdiff_t>(address),
                                   s_->memory.begin() + static_cast<std::ptrdiff_t>(address + length));
}

void Backend::write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) {
  // Both refusals come before the copy, so a failed write changes no memory and leaves no log
  // entry. The log therefore lists just the writes that took effect.
  if (s_->fail_writes.contains(address)) throw rudivedava::Error(fmt::format("write of 0x{:x} failed", address));
  if (address + bytes.size() > s_->memory.size()) throw rudivedava::Error("address outside the register space");
  std::copy(bytes.begin(), bytes.end(), s_->memory.begin() + static_cast<std::ptrdiff_t>(address));
  auto name = kNames.find(address);
  // The value is read back from memory and shown only for 4-byte writes; other lengths are logged
  // as 0.
  s_->log.push_back(fmt::format("{}={}", name == kNames.end() ? fmt::format("0x{:x}", address) : name->second,
                                bytes.size() == 4 ? s_->get(address) : 0));
  // Clearing has to follow the logging. Done earlier, a command would be logged as =0 and not as
  // =1.
  if (s_->self_clearing.contains(address)) std::fill_n(s_->memory.begin() + static_cast<std::ptrdiff_t>(address), bytes.size(), 0);
}

std::string Backend::xml() {
  if (s_->xml_fails) throw rudivedava::Error::categorized(rudivedava::Category::unavailable, "device gone");
  return s_->xml;
}

// Records the size the camera worked out from PayloadSize; no frames are produced.
void Backend::start(std::uint64_t payload_size) { s_->log.push_back(fmt::format("start {}", payload_size)); }

void Backend::request_frame() { s_->log.push_back("request_frame"); }

void Backend::stop() {
  // Logged before the possible failure, so a test can see that the stop was tried even when it
  // throws.
  s_->log.push_back("stop");
  if (s_->fail_stop) throw rudivedava::Error("backend stop failed");
}

}  // namespace fake
