#pragma once
// A scripted GigE Vision camera on a loopback address: bootstrap registers,
// device memory holding the XML, the stream channel and a GVSP sender.
// Every datagram it sees or sends can be written to a pcap file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "transport/gige/socket.hpp"
#include "transport/gige/wire.hpp"

namespace rdv_test {

using rudivedava::transport::gige::Endpoint;
using rudivedava::transport::gige::Fd;
using rudivedava::transport::gige::Ipv4;

struct Request {
  std::uint8_t flags = 0;
  std::uint16_t command = 0;
  std::uint16_t id = 0;
  std::vector<std::uint8_t> payload;
  Endpoint from;
  std::uint32_t address() const;  // first payload word
};

// What the camera does with one request.
struct Reply {
  enum Kind { answer, drop, status, pending_then_answer, raw } kind = answer;
  std::uint16_t status_code = 0;
  std::uint16_t pending_ms = 0;
  std::uint16_t pending_status = 0;
  int answer_delay_ms = 0;
  std::vector<std::vector<std::uint8_t>> raw_datagrams;  // sent as they are
};

struct FrameSpec {
  std::uint64_t block_id = 1;
  std::uint32_t width = 64;
  std::uint32_t height = 8;
  std::uint32_t pixel_format = rudivedava::transport::gige::wire::pfnc::kMono8;
  bool extended = false;
  std::uint16_t packet_size = 576;  // IP and UDP headers included
  std::uint64_t timestamp = 0;
  std::vector<std::uint8_t> data;  // width*height*bpp bytes
  std::set<std::uint32_t> drop_ids;  // packet ids not sent at first
  std::set<std::uint32_t> duplicate_ids;
  bool reverse_payload = false;
  bool trailer_first = false;
  std::optional<std::uint32_t> trailer_height;  // the frame's height when unset
};

class FakeCamera {
 public:
  // Binds 127.X.Y.Z:3956 with an address unique to this process and index.
  explicit FakeCamera(int index = 0);
  // At a given address; with bind_any the control port also takes broadcasts.
  FakeCamera(Ipv4 address, bool bind_any);
  ~FakeCamera();

  Ipv4 address() const { return address_; }
  std::string address_text() const { return address_.text(); }
  Endpoint stream_source() const;

  // Bootstrap and device registers (big-endian on the wire).
  void set_register(std::uint32_t address, std::uint32_t value);
  std::uint32_t get_register(std::uint32_t address);
  void set_memory(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> memory(std::uint32_t address, std::size_t length);
  void set_identity(std::uint64_t mac, const std::string& vendor, const std::string& model, const std::string& serial);
  // A Local URL naming a file placed in memory.
  void set_url(std::uint32_t url_register, const std::string& text);

  void script(std::function<Reply(const Request&)> f);
  std::vector<Request> requests();
  std::size_t count(std::uint16_t command);
  void clear_requests();

  // Packet tests: the largest size the camera adopts and its rounding step.
  std::atomic<std::uint32_t> max_packet_size{9000};
  std::atomic<std::uint32_t> packet_round{4};
  std::atomic<bool> send_test_packets{true};
  // Test packets it sends before all later ones are lost; -1: no limit.
  std::atomic<int> test_packets_left{-1};
  std::atomic<bool> answer_resends{true};
  std::atomic<bool> pending_ack_capable{false};
  // Drops its controller (privilege register to 0) when no access to the
  // privilege register came within the heartbeat time-out (register 0x0938);
  // other commands do not count as heartbeats.
  std::atomic<bool> heartbeat_watchdog{false};
  std::atomic<int> controller_drops{0};

  // Sends one frame to the configured stream destination.
  void send_frame(const FrameSpec& shape);
  // Sends raw GVSP datagrams from the stream source.
  void send_stream(const std::vector<std::uint8_t>& datagram);
  void send_stream_to(const std::vector<std::uint8_t>& datagram, Endpoint to);
  static std::vector<std::vector<std::uint8_t>> frame_packets(const FrameSpec& shape);

  // Writes everything seen so far as a pcap file (LINKTYPE_IPV4).
  void write_pcap(const std::string& path);

  // Streams image payload packets of the current packet size to the stream
  // destination about every millisecond until destroyed, as a camera left
  // acquiring by a controller that went away.
  void keep_streaming();

 private:
  void run();
  void handle(const Request& r);
  std::vector<std::uint8_t> answer(const Request& r, std::uint16_t status_code);
  void send_control(const std::vector<std::uint8_t>& d, Endpoint to);
  void record(Endpoint from, Endpoint to, const std::uint8_t* d, std::size_t n);
  std::optional<Endpoint> destination();

  Ipv4 address_;
  Fd control_;
  Fd stream_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::uint32_t, std::uint32_t> registers_;
  std::map<std::uint32_t, std::uint8_t> memory_;
  std::function<Reply(const Request&)> script_;
  std::vector<Request> requests_;
  struct Sent {
    std::uint64_t block;
    std::uint32_t id;
    std::vector<std::uint8_t> datagram;
  };
  std::vector<Sent> history_;
  struct Captured {
    Endpoint from, to;
    std::vector<std::uint8_t> data;
  };
  std::vector<Captured> capture_;
  std::chrono::steady_clock::time_point last_heartbeat_ = std::chrono::steady_clock::now();
  std::thread thread_;
  std::thread streamer_;
};

}  // namespace rdv_test
