/*
 * Builds cameras whose whole device is a byte array the test can see. The string helpers write
 * GenICam nodes, description wraps them into a document, and open joins that document to a
 * Registers block through Backend. Test and camera share the same Registers, so a test can seed
 * values, change them behind the camera and inspect what was written. Only accesses made through
 * the camera pass Backend, with its range check, refusals and log; the u32 and f64 members go
 * straight to memory.
 */
#pragma once
// Small cameras for the automatic-control tests: a little-endian register
// block behind a GenICam description written by the test, with chosen
// addresses that refuse writes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera/camera.hpp"
#include "error/error.hpp"
#include "transport/simulator/simulator.hpp"
#include "types/types.hpp"

namespace auto_fixture {

namespace types = rudivedava::types;

// Holds 512 bytes, all zero at first, so every enumeration starts at its first entry. The u32 and
// f64 members check no bounds: the address plus 4 or 8 must stay within the block.
struct Registers {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x200, 0);
  std::set<std::uint64_t> refuse;  // addresses whose writes fail
  // Start addresses of the camera's successful writes, in order. Refused or out-of-range writes
  // are not listed.
  std::vector<std::uint64_t> writes;

  // memcpy works at any alignment and keeps the host's byte order, which has to be little-endian
  // to match the Endianess given in the nodes.
  void u32(std::uint64_t at, std::uint32_t v) { std::memcpy(memory.data() + at, &v, 4); }
  void f64(std::uint64_t at, double v) { std::memcpy(memory.data() + at, &v, 8); }
  std::uint32_t u32(std::uint64_t at) const {
    std::uint32_t v;
    std::memcpy(&v, memory.data() + at, 4);
    return v;
  }
  double f64(std::uint64_t at) const {
    double v;
    std::memcpy(&v, memory.data() + at, 8);
    return v;
  }
};

class Backend final : public types::Backend {
 public:
  Backend(std::string xml, std::shared_ptr<Registers> regs) : xml_(std::move(xml)), r_(std::move(regs)) {}
  std::vector<std::uint8_t> read_memory(std::uint64_t address, std::size_t length) override {
    // The end may touch the size but not pass it: 8 bytes at 0x1F8 are the last that fit.
    if (address + length > r_->memory.size()) throw rudivedava::Error("address out of range");
    return {r_->memory.begin() + static_cast<std::ptrdiff_t>(address),
            r_->memory.begin() + static_cast<std::ptrdiff_t>(address + length)};
  }
  void write_memory(std::uint64_t address, const std::vector<std::uint8_t>& bytes) override {
    // Matches the start address of the write exactly. It is tested before anything is copied, so a
    // refused write leaves both memory and log as they were.
    if (r_->refuse.contains(address)) throw rudivedava::Error("device refused the write");
    if (address + bytes.size() > r_->memory.size()) throw rudivedava::Error("address out of range");
    std::copy(bytes.begin(), bytes.end(), r_->memory.begin() + static_cast<std::ptrdiff_t>(address));
    r_->writes.push_back(address);
  }
  std::string xml() override { return xml_; }
  void start(std::uint64_t) override {}
  // This camera delivers no pictures; each call reports a timeout at once. Tests that need frames
  // build them and pass them on directly.
  types::FrameResult next_frame(types::Duration) override {
    return types::frame_miss(types::FrameMissKind::timed_out, "frame timeout");
  }
  void stop() override {}

 private:
  std::string xml_;
  std::shared_ptr<Registers> r_;
};

// "<Port Name='Device'/>" and the root category are added around `body`.
inline std::string description(const std::string& body) {
  // Adds the Device port that the pPort of every register helper refers to.
  return "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Fixture\" VendorName=\"Test\">" + body +
         "<Port Name=\"Device\"/></RegisterDescription>";
}

// A 4-byte unsigned register.
inline std::string int_reg(const std::string& name, std::uint64_t address, const char* access = "RW") {
  return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) + "</Address><Length>4</Length><AccessMode>" +
         access + "</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
}
// Takes 8 bytes, a double, so the next register must start at least 8 further on. Addresses are
// written in decimal: 0x40 becomes 64.
inline std::string float_reg(const std::string& name, std::uint64_t address, const char* access = "RW") {
  return "<FloatReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
         "</Address><Length>8</Length><AccessMode>" + access +
         "</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>";
}
// An enumeration over a register; entries take the values 0, 1, ...
inline std::string enumeration(const std::string& name, std::uint64_t address, const std::vector<std::string>& entries,
                               const char* access = "RW", const std::string& extra = "") {
  // The register is named after the feature with Reg appended, so other nodes can refer to it, as
  // a lock on ExposureAutoReg does. The access mode goes on that register, while extra lands
  // inside the Enumeration element.
  std::string x = "<Enumeration Name=\"" + name + "\">";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    x += "<EnumEntry Name=\"" + entries[i] + "\"><Value>" + std::to_string(i) + "</Value></EnumEntry>";
  }
  return x + extra + "<pValue>" + name + "Reg</pValue></Enumeration>" + int_reg(name + "Reg", address, access);
}
inline std::string float_feature(const std::string& name, std::uint64_t address, double min, double max,
                                 const char* access = "RW", const std::string& extra = "") {
  // std::to_string gives six decimals, so 1e6 becomes 1000000.000000 and a limit below a millionth
  // would be lost. A lock is passed in through extra; read-only access is set on the register.
  return "<Float Name=\"" + name + "\"><pValue>" + name + "Reg</pValue><Min>" + std::to_string(min) + "</Min><Max>" +
         std::to_string(max) + "</Max>" + extra + "</Float>" + float_reg(name + "Reg", address, access);
}

inline rudivedava::camera::Camera open(const std::string& xml, std::shared_ptr<Registers> regs,
                                       rudivedava::camera_profile::CameraKind kind =
                                           rudivedava::camera_profile::CameraKind::area_scan) {
  types::CameraInfo info;
  info.id = "fixture";
  info.profile.kind = kind;
  // Only this function's own shared_ptr is moved away, so the caller's copy still points at the
  // registers in use.
  return rudivedava::camera::Camera::from_backend(info, std::make_unique<Backend>(xml, std::move(regs)));
}

// The pattern simulator as a camera; its brightness follows exposure and gain.
inline rudivedava::camera::Camera simulator(std::string_view selector) {
  namespace sim = rudivedava::transport::simulator;
  return rudivedava::camera::Camera::from_backend(sim::info_named(selector), sim::Simulator::for_selector(selector));
}

}  // namespace auto_fixture
