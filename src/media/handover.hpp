#pragma once
// The loopback hand-over of an http:// or https:// output address that
// carries a secret (a sign-in, a token in its query).
//
// FFmpeg takes an output address only on its command line, where every
// local user can read it. So such an output is given to FFmpeg as a
// one-time address on 127.0.0.1 instead, and the first request FFmpeg makes
// there is answered with a redirect to the real address: FFmpeg's HTTP
// client follows it, signs in and sends its stream to the server itself,
// exactly as it would have from the command line. The one-time address
// carries a placeholder sign-in, so that FFmpeg asks before it sends
// (Expect: 100-continue) and reads the redirect; the real address's own
// sign-in decides how FFmpeg goes on from there.
//
// Nobody else may learn the address: the hand-over listens on 127.0.0.1
// only, answers one connection, only one that a process of this user opened
// (the socket table names its owner) and that asks for the one-time path
// (128 random bits), and lives no longer than its forwarding.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace rudivedava::media {

class Log;

// An http:// or https:// output whose address carries what redaction hides.
bool needs_handover(std::string_view output);

class HttpHandover {
 public:
  // Listens and returns at once; FFmpeg must ask within `timeout`. A
  // hand-over that cannot be made is an error naming the output.
  static std::unique_ptr<HttpHandover> start(std::string_view output, std::chrono::nanoseconds timeout,
                                             std::shared_ptr<Log> log);
  ~HttpHandover();
  HttpHandover(const HttpHandover&) = delete;
  HttpHandover& operator=(const HttpHandover&) = delete;

  // The one-time address for FFmpeg.
  const std::string& address() const;

  struct State;

 private:
  explicit HttpHandover(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace rudivedava::media
