#pragma once
// The loopback RTSP relay of a decoder whose camera needs a sign-in.
//
// FFmpeg's RTSP client takes a user name and password only inside its input
// address, and a program's arguments are readable by every local user for as
// long as it runs. So such a decoder gives FFmpeg rtsp://127.0.0.1:PORT/TOKEN
// instead, with RTP interleaved in the one TCP connection, and this relay
// carries that connection to the camera: each request goes on with the
// camera's own address in place of the relay's, the relay signs in when the
// camera asks (Basic or Digest, computed and retried as FFmpeg's own client
// does, so the camera sees the same sign-in; a challenge that cannot be
// answered ends the attempt, with the reason in the log), and everything
// else — answers, the SDP, the interleaved RTP and RTCP — passes unchanged.
//
// Nobody else may use the relay: it listens on 127.0.0.1 only, serves one
// connection, only one that a process of this user opened (the socket table
// names its owner) and that asks for the one-time path (128 random bits), and
// lives no longer than its decoder.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace rudivedava::media {

class Log;

// An rtsp:// or rtsps:// source whose address carries what redaction hides:
// user information, or a query value with a secret's name.
bool needs_relay(std::string_view source);

class RtspRelay {
 public:
  // Listens and returns at once; the camera is reached when FFmpeg connects,
  // within `timeout`. What fails on the way is told to `log` in the words
  // FFmpeg would have written, so the decoder's diagnosis reads it as
  // before. A relay that cannot be made is an error naming the camera.
  static std::unique_ptr<RtspRelay> start(std::string_view source, std::chrono::nanoseconds timeout,
                                          std::shared_ptr<Log> log);
  ~RtspRelay();
  RtspRelay(const RtspRelay&) = delete;
  RtspRelay& operator=(const RtspRelay&) = delete;

  // The one-time address for FFmpeg.
  const std::string& address() const;

  struct State;

 private:
  explicit RtspRelay(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace rudivedava::media
