#pragma once
// The USB3 Vision wire formats by name: the UVCP command and
// acknowledgement header with its flags, commands and statuses, the
// bootstrap and streaming register maps, the manifest entries, and the
// image leader and trailer. The control channel, the stream and the in-test
// camera build and read transfers through these names. All fields are
// little-endian.

#include <cstddef>
#include <cstdint>

namespace rudivedava::transport::usb::wire {

namespace uvcp {
inline constexpr std::uint32_t kPrefix = 0x43563355;  // "U3VC", commands and acknowledgements
inline constexpr std::size_t kHeaderSize = 12;
// Command: prefix, flags, command id, payload length, request id.
inline constexpr std::size_t kFlags = 4;
inline constexpr std::size_t kCommand = 6;
inline constexpr std::size_t kLength = 8;
inline constexpr std::size_t kRequestId = 10;
// Acknowledgement: prefix, status, answer (command + 1), payload length, request id.
inline constexpr std::size_t kStatus = 4;
inline constexpr std::size_t kAnswer = 6;

// Flags.
inline constexpr std::uint16_t kAcknowledgeRequested = 0x4000;
inline constexpr std::uint16_t kResend = 0x8000;

// Commands (GenCP ids).
inline constexpr std::uint16_t kReadMemory = 0x0800;
inline constexpr std::uint16_t kWriteMemory = 0x0802;
inline constexpr std::uint16_t kPending = 0x0805;

// Statuses.
inline constexpr std::uint16_t kErrorBit = 0x8000;
inline constexpr std::uint16_t kBusy = 0x8007;
inline constexpr std::uint16_t kResendNotSupported = 0xA001;

// Read memory payload: address, reserved, byte count.
inline constexpr std::size_t kReadSize = 12;
inline constexpr std::size_t kReadAddress = 0;
inline constexpr std::size_t kReadCount = 10;
// Write memory payload: address, then the data.
inline constexpr std::size_t kWriteData = 8;
// Write memory acknowledgement: reserved, bytes written.
inline constexpr std::size_t kWrittenSize = 4;
inline constexpr std::size_t kWritten = 2;
// Pending acknowledgement: reserved, the time to wait in milliseconds.
inline constexpr std::size_t kPendingSize = 4;
inline constexpr std::size_t kPendingMs = 2;
}  // namespace uvcp

// Bootstrap registers (ABRM) and the technology-specific map (SBRM).
namespace abrm {
inline constexpr std::uint64_t kMaxResponseTime = 0x01CC;  // 4 bytes, milliseconds
inline constexpr std::uint64_t kManifestTable = 0x01D0;    // 8 bytes
inline constexpr std::uint64_t kSbrmAddress = 0x01D8;      // 8 bytes
}  // namespace abrm
namespace sbrm {
inline constexpr std::uint64_t kMaxCommandTransfer = 0x14;      // 4 bytes
inline constexpr std::uint64_t kMaxAcknowledgeTransfer = 0x18;  // 4 bytes
inline constexpr std::uint64_t kSirmAddress = 0x20;             // 8 bytes
}  // namespace sbrm

// Streaming-interface registers (SIRM), offsets from its base.
namespace sirm {
inline constexpr std::uint64_t kInfo = 0x00;             // bits 24-29: log2 of the payload alignment
inline constexpr std::uint64_t kControl = 0x04;          // 1 streams, 0 stops
inline constexpr std::uint64_t kRequiredPayload = 0x08;  // 8 bytes
inline constexpr std::uint64_t kRequiredLeader = 0x10;
inline constexpr std::uint64_t kRequiredTrailer = 0x14;
inline constexpr std::uint64_t kMaxLeader = 0x18;
inline constexpr std::uint64_t kTransferSize = 0x1C;
inline constexpr std::uint64_t kTransferCount = 0x20;
inline constexpr std::uint64_t kFinalTransfer1 = 0x24;
inline constexpr std::uint64_t kFinalTransfer2 = 0x28;
inline constexpr std::uint64_t kMaxTrailer = 0x2C;
}  // namespace sirm

// The manifest: an 8-byte entry count, then the entries.
namespace manifest {
inline constexpr std::size_t kCountSize = 8;
inline constexpr std::size_t kEntrySize = 64;
inline constexpr std::size_t kVersion = 0;
inline constexpr std::size_t kType = 4;  // low 16 bits masked with kTypeMask: 0 for device XML, raw or ZIP
inline constexpr std::size_t kAddress = 8;
inline constexpr std::size_t kSize = 16;
inline constexpr std::uint32_t kTypeMask = 0xF807;
}  // namespace manifest

// Image leader and trailer of the stream.
namespace u3vs {
inline constexpr std::uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
inline constexpr std::uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kSize = 6;     // leader or trailer size
inline constexpr std::size_t kBlockId = 8;  // both

inline constexpr std::size_t kLeaderMinSize = 52;
inline constexpr std::size_t kLeaderPayloadType = 18;
inline constexpr std::size_t kLeaderTimestamp = 20;
inline constexpr std::size_t kLeaderPixelFormat = 28;
inline constexpr std::size_t kLeaderWidth = 32;
inline constexpr std::size_t kLeaderHeight = 36;
inline constexpr std::size_t kLeaderPaddingX = 48;
inline constexpr std::uint16_t kImage = 1;  // payload type

inline constexpr std::size_t kTrailerMinSize = 28;
inline constexpr std::size_t kTrailerStatus = 16;
inline constexpr std::size_t kTrailerValidPayload = 20;
}  // namespace u3vs

}  // namespace rudivedava::transport::usb::wire
