// The HTTP side of the virtual ONVIF device: the listener, one thread per
// connection (at most 16), SOAP requests and the JPEG snapshot.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "frame/kernels.hpp"
#include "jpeg/jpeg.hpp"
#include "runtime/threads.hpp"
#include "simulation/server/onvif/discovery.hpp"
#include "simulation/server/onvif/service.hpp"
#include "sys/fd.hpp"
#include "sys/text.hpp"
#include "utf8/utf8.hpp"

namespace rudivedava::simulation::server::onvif {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using transport::gige::Endpoint;

namespace {

// Checked against everything buffered while the blank line is still being sought.
constexpr std::size_t kMaxHeader = 16384;
constexpr std::uint64_t kMaxBody = 65536;
constexpr int kMaxConnections = 16;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Service Unavailable";
  }
}

// Each connection carries one request: the header announces the close, and the socket closes when
// the caller's descriptor goes out of scope.
bool respond(int fd, int status, std::string_view type, std::string_view body) {
  std::string out = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n",
      status, reason(status), type, body.size());
  out += body;
  return sys::try_write_all(fd, out.data(), out.size());
}


// Reads more bytes within the deadline; false closes the connection.
bool read_more(int fd, std::string& buffer, Clock::time_point deadline, const Service& s) {
  char chunk[2048];
  for (;;) {
    // The socket has a 100 ms receive timeout, set by serve, so a silent client brings control
    // back here soon enough to notice the deadline or the stop flag.
    if (Clock::now() >= deadline || s.stop->load()) return false;
    const ssize_t n = sys::restart_interrupted([&] { return ::recv(fd, chunk, sizeof chunk, 0); });
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

// Owns the connection, so every return closes it. Requests that break the framing rules are closed
// without a reply; only a request that was read in full gets a status.
void serve(sys::Fd connection, const Service& s, runtime::Settings& settings) {
  const int fd = connection.get();
  // Receiving waits in short slices for the sake of the stop flag; a send that makes no progress
  // gives up after 2 seconds.
  timeval receive{0, 100000}, send{2, 0};
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send) != 0) {
    return;
  }
  // One deadline covers header and body together, so a client sending a byte at a time cannot
  // extend it.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  std::string buffer;
  std::size_t header_end;
  for (;;) {
    if (buffer.size() > 3 && (header_end = buffer.find("\r\n\r\n")) != std::string::npos) break;
    if (!read_more(fd, buffer, deadline, s)) return;
    if (buffer.size() > kMaxHeader) return;
  }
  // Moves past the blank line, to the first byte of the body.
  header_end += 4;
  // A view into buffer, which may reallocate when the body is read. Method and target are
  // therefore copied out, and the view is not used after the header is parsed.
  std::string_view header(buffer.data(), header_end);
  if (!utf8::is_valid(header)) return;
  std::string method, target;
  std::uint64_t length = 0;
  {
    std::size_t line_end = header.find("\r\n");
    std::string_view first = header.substr(0, line_end);
    std::size_t i = 0;
    auto word = [&] {
      while (i < first.size() && std::isspace(static_cast<unsigned char>(first[i]))) ++i;
      std::size_t j = i;
      while (j < first.size() && !std::isspace(static_cast<unsigned char>(first[j]))) ++j;
      std::string w(first.substr(i, j - i));
      i = j;
      return w;
    };
    method = word();
    target = word();
    // The header ends in a blank line, so each search finds a line end. The blank line itself has
    // no colon and is skipped.
    for (std::size_t from = line_end + 2; from < header.size();) {
      std::size_t to = header.find("\r\n", from);
      std::string_view line = header.substr(from, to - from);
      from = to + 2;
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = sys::ascii_lower(line.substr(0, colon));
      // Only Content-Length is used to find the end of the body, so a request with any transfer
      // encoding is dropped.
      if (name == "transfer-encoding") return;
      if (name == "content-length") {
        std::string_view v = sys::trim(line.substr(colon + 1));
        if (v.size() > 1 && v.front() == '+') v.remove_prefix(1);
        // 20 digits is the width of the largest 64-bit value, 18446744073709551615. Larger numbers
        // of the same width pass this test and are caught by ERANGE below.
        if (v.empty() || v.size() > 20 || v.find_first_not_of("0123456789") != std::string_view::npos) return;
        // strtoull leaves errno alone on success, so an old value must be cleared first.
        errno = 0;
        std::uint64_t n = std::strtoull(std::string(v).c_str(), nullptr, 10);
        if (errno == ERANGE) return;
        length = n;
      }
    }
  }
  if (length > kMaxBody) return;

  if (method == "GET" && target == "/snapshot.jpg") {
    auto taken = s.latest->wait(0, std::chrono::seconds(1));
    if (!taken.frame) {
      respond(fd, 503, "text/plain", "No test frame available");
      return;
    }
    jpeg::Raster raster;
    try {
      // A frame that cannot be converted closes the connection without a reply, while a failed
      // compression below is answered with 503.
      raster = jpeg::Raster::from_frame(*taken.frame, frame::work_of(settings));
    } catch (const std::exception&) {
      return;
    }
    jpeg::Bytes image;
    try {
      image = jpeg::compress(raster.pixels, raster.width, raster.height,
                             raster.gray() ? jpeg::Layout::Gray : jpeg::Layout::Rgb, 90);
    } catch (const std::exception&) {
      respond(fd, 503, "text/plain", "JPEG snapshots require a JPEG-enabled build");
      return;
    }
    respond(fd, 200, "image/jpeg", std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
    return;
  }
  if (method == "POST" && target.starts_with("/onvif/")) {
    // Part of the body may have arrived with the header, so the loop counts the whole buffer. The
    // sum cannot overflow, as length is at most 65536 here, and bytes past that length are
    // ignored.
    while (buffer.size() < header_end + length) {
      if (!read_more(fd, buffer, deadline, s)) return;
    }
    std::string_view body(buffer.data() + header_end, length);
    if (!utf8::is_valid(body)) return;
    SoapReply reply = handle_soap(s, body);
    respond(fd, reply.status, "application/soap+xml; charset=utf-8", reply.envelope);
    return;
  }
  respond(fd, 404, "text/plain", "Use /onvif/device_service, /onvif/media_service or /snapshot.jpg");
}

// The listener is non-blocking, so an idle loop sleeps 10 ms and checks the stop flag again. An
// aborted connection is treated the same way, while any other accept error ends the loop. Either
// way the connection threads are stopped before it returns.
void accept_loop(sys::Fd listener, std::shared_ptr<Service> s, runtime::Settings& settings) {
  // Counts the open connections. Each connection thread holds a share, so the counter lives as
  // long as anyone may still decrement it.
  auto open = std::make_shared<std::atomic<int>>(0);
  runtime::Threads connections(std::chrono::seconds(5));
  while (!s->stop->load()) {
    const int fd = sys::restart_interrupted([&] { return ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC); });
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
        std::this_thread::sleep_for(milliseconds(10));
        continue;
      }
      break;
    }
    sys::Fd connection(fd);
    // With 16 connections open, the 17th is answered with 503 on this thread. Only this loop adds
    // to the counter, so it cannot pass the limit between the test and the increment.
    if (open->load() > kMaxConnections - 1) {
      respond(connection.get(), 503, "text/plain", "Too many test camera clients");
      continue;
    }
    open->fetch_add(1);
    // Shared ownership keeps the lambda copyable; serve then moves the descriptor out and closes
    // it when it returns.
    auto held = std::make_shared<sys::Fd>(std::move(connection));
    try {
      connections.start("rudivedava-virtual-onvif-client", [held, s, open, &settings](std::stop_token) {
        try {
          serve(std::move(*held), *s, settings);
        } catch (...) {
          // The slot is given back on both ways out; a missed decrement would lower the number of
          // usable connections for good.
          open->fetch_sub(1);
          throw;
        }
        open->fetch_sub(1);
      });
    } catch (const Error&) {
      open->fetch_sub(1);  // closed without a reply
    }
  }
  connections.stop();
}

}  // namespace

// The destructor's order matters: the Bye goes out while the service and its socket still exist,
// then the stop flag ends the loops, and then the threads are stopped. Discovery is only set once
// service is, so the first line may dereference service.
struct OnvifServer::Impl {
  std::shared_ptr<Service> service;
  std::optional<Discovery> discovery;
  runtime::Threads threads{std::chrono::seconds(5)};

  ~Impl() {
    if (discovery) discovery->announce(*service, Announcement::bye);
    if (service) service->stop->store(true);
    threads.stop();
  }
};

OnvifServer::OnvifServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OnvifServer::OnvifServer(OnvifServer&&) noexcept = default;
OnvifServer& OnvifServer::operator=(OnvifServer&&) noexcept = default;
OnvifServer::~OnvifServer() = default;
// Must not be called on a moved-from server, whose impl_ is null.
const Service& OnvifServer::service() const { return *impl_->service; }
bool OnvifServer::discovery() const { return impl_->discovery.has_value(); }

// Opens the listener first, so that the service can be told its real URL, then starts the HTTP
// thread and, where possible, discovery. The threads keep a reference to settings, which must
// outlive the server.
OnvifServer OnvifServer::start(const ServerOptions& options, std::uint16_t port, std::uint32_t width,
                               std::uint32_t height, std::string stream_url, std::shared_ptr<LatestFrame> latest,
                               Flag stop, runtime::Settings& settings) {
  sys::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) throw Error::os(errno, "binding virtual ONVIF HTTP port");
  int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa = Endpoint{options.bind, port}.sockaddr();
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener.get(), 128) != 0) {
    throw Error::os(errno).context("binding virtual ONVIF HTTP port");
  }
  if (int err = transport::gige::set_nonblocking(listener.get(), true)) throw Error::os(err);
  int err = 0;
  // Reads the port back from the socket, because with port 0 the system picks one and the URL must
  // carry the real number. The host part is the advertised address, which may differ from the one
  // bound.
  auto local = transport::gige::local_endpoint(listener.get(), &err);
  if (!local) throw Error::os(err);
  std::string base = fmt::format("http://{}:{}", options.advertise.text(), local->port);

  auto impl = std::make_unique<Impl>();
  impl->service = make_service(options, base, width, height, std::move(stream_url), std::move(latest), std::move(stop));
  auto held = std::make_shared<sys::Fd>(std::move(listener));
  auto service = impl->service;
  // If a start throws, here or for discovery below, impl is destroyed on the way out, which sets
  // the stop flag and stops threads already running.
  try {
    impl->threads.start("rudivedava-virtual-onvif",
                        [held, service, &settings](std::stop_token) { accept_loop(std::move(*held), service, settings); });
  } catch (const Error& e) {
    throw e.context("starting virtual ONVIF HTTP service");
  }
  // The address is in host byte order, so its top byte is the first number; 127 means loopback,
  // where discovery is not started. If open fails, the server still runs and discovery() returns
  // false.
  if ((options.bind.value >> 24) != 127) {
    if (auto socket = Discovery::open(options.bind)) {
      auto receiver = std::make_shared<sys::Fd>(std::move(socket->first));
      try {
        impl->threads.start("rudivedava-virtual-discovery",
                            [receiver, service](std::stop_token) { Discovery::serve(std::move(*receiver), *service); });
      } catch (const Error& e) {
        throw e.context("starting virtual WS-Discovery");
      }
      // Set only after the receive thread has started, so a failed start sends no Bye. The Hello
      // comes last, when a Probe sent in response can already be answered.
      impl->discovery.emplace(std::move(socket->second));
      impl->discovery->announce(*service, Announcement::hello);
    }
  }
  return OnvifServer(std::move(impl));
}

}  // namespace rudivedava::simulation::server::onvif
