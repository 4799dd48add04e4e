#include "simulation/server/rtsp/encoded_stream.hpp"


#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "error/error.hpp"
#include "media/url.hpp"
#include "sys/text.hpp"

namespace rudivedava::simulation::server::rtsp {

namespace {

std::string base64(const Bytes& bytes) {
  return sys::base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int nal_type(const Bytes& nal) { return nal.empty() ? -1 : nal[0] & 0x1F; }

}  // namespace

std::uint32_t rtp_timestamp(std::uint64_t n, double rate) {
  double t = std::round(static_cast<double>(n) * 90000.0 / rate);
  std::uint64_t v;
  if (!(t > 0)) v = 0;
  else if (t >= 18446744073709551615.0) v = UINT64_MAX;
  else v = static_cast<std::uint64_t>(t);
  return static_cast<std::uint32_t>(v);
}

void EncodedStream::fail(std::string text) {
  {
    std::lock_guard g(mutex_);
    if (!failure_) failure_ = std::move(text);
  }
  changed_.notify_all();
}

std::optional<std::string> EncodedStream::failure() const {
  std::lock_guard g(mutex_);
  return failure_;
}

std::uint64_t EncodedStream::latest_index() const {
  std::lock_guard g(mutex_);
  return units_.empty() ? 0 : units_.back()->index;
}

std::uint64_t EncodedStream::join_point() const {
  std::lock_guard g(mutex_);
  if (units_.empty()) return 0;
  const std::uint64_t newest = units_.back()->index;
  std::optional<std::uint64_t> key;
  for (auto it = units_.rbegin(); it != units_.rend(); ++it) {
    if (!(*it)->key) continue;
    key = (*it)->index;
    if (newest - *key + 1 >= kJoinUnits) break;
  }
  return key ? *key - 1 : newest;
}

std::size_t EncodedStream::queued() const {
  std::lock_guard g(mutex_);
  return units_.size();
}

std::uint64_t EncodedStream::queued_bytes() const {
  std::lock_guard g(mutex_);
  return total_bytes_;
}

void EncodedStream::publish(std::vector<Bytes> nal_units, std::uint64_t index, double rate) {
  auto unit = std::make_shared<AccessUnit>();
  unit->index = index;
  unit->timestamp = rtp_timestamp(index, rate);
  for (const Bytes& n : nal_units) {
    unit->size += n.size();
    unit->key = unit->key || nal_type(n) == 5;
  }
  {
    std::lock_guard g(mutex_);
    for (const Bytes& n : nal_units) {
      if (nal_type(n) == 7) sps_ = n;
      if (nal_type(n) == 8) pps_ = n;
    }
    unit->nal_units = std::move(nal_units);
    total_bytes_ += unit->size;
    units_.push_back(std::move(unit));
    while (units_.size() > kMaxUnits) {
      total_bytes_ -= units_.front()->size;
      units_.pop_front();
    }
    while (total_bytes_ > kMaxQueueBytes && !units_.empty()) {
      total_bytes_ -= units_.front()->size;
      units_.pop_front();
    }
  }
  changed_.notify_all();
}

std::string EncodedStream::sdp(Ipv4 host, std::uint32_t width, std::uint32_t height, double rate,
                               std::chrono::nanoseconds wait) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (sps_.size() > 3 && !pps_.empty()) break;
    if (failure_) throw Error(*failure_);
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !(sps_.size() > 3 && !pps_.empty())) {
      if (failure_) throw Error(*failure_);
      throw Error("RTSP encoder has not received camera frames");
    }
  }
  return fmt::format(
      "v=0\r\no=- 1 1 IN IP4 {}\r\ns=Rudivedava simulated camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
      "a=range:npt=now-\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;profile-level-id={:02x}{:02x}{:02x};sprop-parameter-sets={},{}\r\n"
      "a=framerate:{}\r\na=framesize:96 {}-{}\r\na=control:trackID=0\r\n",
      host.text(), sps_[1], sps_[2], sps_[3], base64(sps_), base64(pps_), media::shortest(rate), width, height);
}

SharedUnit EncodedStream::next_after(std::uint64_t last_sent, bool need_key) const {
  std::lock_guard g(mutex_);
  if (units_.empty()) return nullptr;
  bool key = need_key || units_.front()->index > last_sent + 1;
  for (const auto& u : units_) {
    if (u->index > last_sent && (!key || u->key)) return u;
  }
  return nullptr;
}

std::optional<std::string> AnnexBSplitter::feed(const std::uint8_t* data, std::size_t n, EncodedStream& stream,
                                                double rate) {
  buffer_.insert(buffer_.end(), data, data + n);
  if (buffer_.size() > kMaxQueueBytes) return "RTSP encoder produced an oversized H.264 NAL unit";
  // The start code at `from`, with its length, or none.
  auto start_code = [&](std::size_t from) -> std::optional<std::pair<std::size_t, std::size_t>> {
    for (std::size_t i = from; i + 3 <= buffer_.size(); ++i) {
      if (buffer_[i] == 0 && buffer_[i + 1] == 0) {
        if (buffer_[i + 2] == 1) return std::pair{i, std::size_t{3}};
        if (i + 4 <= buffer_.size() && buffer_[i + 2] == 0 && buffer_[i + 3] == 1) return std::pair{i, std::size_t{4}};
      }
    }
    return std::nullopt;
  };
  std::size_t consumed = 0;
  for (;;) {
    if (buffer_.size() - consumed < 3) break;
    auto first = start_code(consumed);
    if (!first) {
      // Keep the last 3 bytes: a start code may be cut between reads.
      consumed = buffer_.size() - 3;
      break;
    }
    std::size_t body = first->first + first->second;
    auto next = start_code(body);
    if (!next) {
      consumed = first->first;
      break;
    }
    Bytes nal(buffer_.begin() + static_cast<std::ptrdiff_t>(body), buffer_.begin() + static_cast<std::ptrdiff_t>(next->first));
    consumed = next->first;
    while (!nal.empty() && nal.back() == 0) nal.pop_back();
    if (nal.empty()) continue;
    if (auto failure = take_nal(std::move(nal), stream, rate)) return failure;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
  if (pending_bytes_ > kMaxQueueBytes) return "RTSP encoder produced an oversized H.264 frame";
  return std::nullopt;
}

std::optional<std::string> AnnexBSplitter::take_nal(Bytes nal, EncodedStream& stream, double rate) {
  if (nal_type(nal) == 9 && !pending_.empty()) {
    bool slice = std::any_of(pending_.begin(), pending_.end(), [](const Bytes& n) {
      int t = nal_type(n);
      return t == 1 || t == 5;
    });
    std::optional<std::string> failure;
    if (slice) {
      if (pending_bytes_ > kMaxQueueBytes) failure = "RTSP encoder produced an oversized H.264 frame";
      else stream.publish(std::move(pending_), counter_, rate);
    }
    ++counter_;
    pending_.clear();
    pending_bytes_ = 0;
    if (failure) return failure;
  }
  pending_bytes_ += nal.size();
  pending_.push_back(std::move(nal));
  return std::nullopt;
}

}  // namespace rudivedava::simulation::server::rtsp
