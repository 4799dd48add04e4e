#pragma once
// The GigE Vision wire formats by name: the GVCP command and acknowledge
// headers, the GVSP packet header with its statuses, packet formats and
// payload types, the image leader and trailer, and the PFNC pixel-format
// codes the receiver treats specially. The control channel, the stream
// receiver and the in-test camera build and read packets through these
// names. All fields are big-endian.

#include <cstddef>
#include <cstdint>

namespace rudivedava::transport::gige::wire {

// IPv4 and UDP headers in front of every GVSP packet: a packet size counts them.
inline constexpr std::uint32_t kIpUdpHeaders = 28;

namespace gvcp {
inline constexpr std::uint8_t kKey = 0x42;  // first byte of every command
inline constexpr std::size_t kHeaderSize = 8;
// Command: key, flags, command, payload length, request id.
inline constexpr std::size_t kFlags = 1;
inline constexpr std::size_t kCommand = 2;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kRequestId = 6;
// Acknowledge: status, answer (command + 1), payload length, request id.
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kAnswer = 2;
inline constexpr std::uint8_t kAcknowledgeFlag = 0x01;  // flags: acknowledge requested
inline constexpr std::uint8_t kExtendedIdFlag = 0x10;   // PACKETRESEND flags: 64-bit block id
// PENDING_ACK: 12 bytes, the time to wait in milliseconds at offset 10.
inline constexpr std::size_t kPendingSize = 12;
inline constexpr std::size_t kPendingMs = 10;
}  // namespace gvcp

namespace gvsp {
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kExtendedHeaderSize = 20;
inline constexpr std::size_t kStatus = 0;
inline constexpr std::size_t kBlockId16 = 2;   // standard ids
inline constexpr std::size_t kFormat = 4;      // bit 7 extended-id flag, bits 0-6 packet format
inline constexpr std::size_t kPacketId24 = 5;  // standard ids
inline constexpr std::size_t kBlockId64 = 8;   // extended ids
inline constexpr std::size_t kPacketId32 = 16;  // extended ids
inline constexpr std::uint8_t kExtendedIdFlag = 0x80;
inline constexpr std::uint8_t kFormatMask = 0x7F;

// Packet formats.
inline constexpr std::uint8_t kLeader = 1;
inline constexpr std::uint8_t kTrailer = 2;
inline constexpr std::uint8_t kPayload = 3;

// Statuses.
inline constexpr std::uint16_t kSuccess = 0x0000;
inline constexpr std::uint16_t kResent = 0x0100;
inline constexpr std::uint16_t kNotYetAvailable = 0x8010;
inline constexpr std::uint16_t kTemporarilyUnavailable = 0x8014;
inline constexpr std::uint16_t kErrorBit = 0x8000;

// Payload types.
inline constexpr std::uint16_t kImage = 0x0001;
inline constexpr std::uint16_t kExtendedChunk = 0x4000;   // flag
inline constexpr std::uint16_t kDeviceSpecific = 0x8000;  // flag
inline constexpr std::uint16_t kTypeMask = 0x3FFF;

// Image leader payload.
inline constexpr std::size_t kLeaderSize = 36;
inline constexpr std::size_t kLeaderPayloadType = 2;
inline constexpr std::size_t kLeaderTimestamp = 4;
inline constexpr std::size_t kLeaderPixelFormat = 12;
inline constexpr std::size_t kLeaderWidth = 16;
inline constexpr std::size_t kLeaderHeight = 20;
inline constexpr std::size_t kLeaderPaddingX = 32;
inline constexpr std::size_t kLeaderPaddingY = 34;

// Image trailer payload.
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kTrailerPayloadType = 2;
inline constexpr std::size_t kTrailerHeight = 4;
}  // namespace gvsp

// PFNC pixel-format codes; bits 16-23 give the bits per pixel.
namespace pfnc {
inline constexpr std::uint32_t kMono8 = 0x01080001;
inline constexpr std::uint32_t kMono16 = 0x01100007;
inline constexpr std::uint32_t kCoord3D_C16 = 0x011000B8;
// Two-channel 3D coordinates: 16-bit samples, and 32-bit float samples.
inline constexpr std::uint32_t kCoord3D_AC16 = 0x022000BB;
inline constexpr std::uint32_t kCoord3D_AC16_Planar = 0x022000BC;
inline constexpr std::uint32_t kCoord3D_AC32f = 0x024000C2;
inline constexpr std::uint32_t kCoord3D_AC32f_Planar = 0x024000C3;
// Four 12-bit channels packed into 48 bits: no whole 16-bit samples.
inline constexpr std::uint32_t kBGRa12p = 0x0230004F;
inline constexpr std::uint32_t kRGBa12p = 0x02300062;
// The upper 16 bits (colour flag and bits per pixel) that decide a sample
// size when a format has no rule of its own.
inline constexpr std::uint32_t kMono16Bit = 0x0110;
inline constexpr std::uint32_t kMono32Bit = 0x0120;
inline constexpr std::uint32_t kColour48Bit = 0x0230;
inline constexpr std::uint32_t kColour64Bit = 0x0240;
inline constexpr std::uint32_t kColour96Bit = 0x0260;
}  // namespace pfnc

}  // namespace rudivedava::transport::gige::wire
