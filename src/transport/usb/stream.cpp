/*
 * Runs image acquisition over the camera's bulk stream endpoint. Starting it reads the camera's
 * size needs, programs the transfer layout and queues a pool of buffers before the camera is
 * enabled. Fetching a frame then waits for completions, assembles leader, payload and trailer into
 * one image, and hands each buffer back to the endpoint. The USB library writes into the buffers
 * while transfers are in flight, so stopping, recovery and destruction cancel and drain first, and
 * keep the memory if the drain fails. The camera's XML description is loaded here too, through its
 * manifest table.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "genicam/description.hpp"
#include "genicam/node_map.hpp"
#include "transport/usb/usb.hpp"
#include "transport/usb/wire.hpp"

namespace rudivedava::transport::usb {

using std::chrono::milliseconds;

namespace {

constexpr std::uint64_t MiB = 1048576;
namespace si = wire::sirm;
namespace vs = wire::u3vs;
namespace mf = wire::manifest;

}  // namespace

// Rounds up to a multiple of a power of two by adding alignment - 1 and clearing the low bits:
// 1000 at 1024 gives 2023, then 1024, while 2048 stays 2048. The bit mask works for powers of two
// alone, hence the check.
std::uint64_t align_up(std::uint64_t size, std::uint64_t alignment) {
  if (alignment == 0 || !std::has_single_bit(alignment)) throw Error("invalid USB transfer alignment");
  std::uint64_t out;
  if (__builtin_add_overflow(size, alignment - 1, &out)) throw Error("USB transfer size overflow");
  return out & ~(alignment - 1);
}

// Splits the payload into equal transfers of at most 1 MiB and an aligned remainder. A payload of
// 2,500,000 at alignment 1024 gives two transfers of 1,048,576 and a rest of 402,848, which is
// rounded up to 403,456. The payload must not be 0, since the transfer size would be 0 too and is
// divided by.
StreamPlan stream_plan(std::uint64_t payload, std::uint64_t leader, std::uint64_t trailer, std::uint64_t alignment) {
  StreamPlan p;
  p.transfer_size = align_up(std::min(payload, MiB), alignment);
  p.transfer_count = payload / p.transfer_size;
  std::uint64_t rest = payload % p.transfer_size;
  p.final_size = rest ? align_up(rest, alignment) : 0;
  // Buffers are queued before it is known what will land in them, so each must be able to hold a
  // payload part, a leader or a trailer.
  p.buffer_size = std::max({p.transfer_size, leader, trailer});
  // Room for two whole frames: their payload transfers, plus a leader and a trailer for each. The
  // example above gives 2 * (2 + 1) + 4 = 10.
  p.in_flight = 2 * (p.transfer_count + (p.final_size ? 1 : 0)) + 4;
  return p;
}

// Keeps the entries whose type bits under the mask are zero, highest version first; the stable
// sort leaves equal versions in table order. The loop also ends at the last whole entry, so a
// table shorter than count is not read past its end.
std::vector<ManifestEntry> device_xml_entries(std::span<const std::uint8_t> table, std::uint64_t count) {
  std::vector<ManifestEntry> out;
  for (std::uint64_t i = 0; i < count && (i + 1) * mf::kEntrySize <= table.size(); ++i) {
    const std::uint8_t* e = table.data() + i * mf::kEntrySize;
    ManifestEntry m{le32(e + mf::kVersion), le32(e + mf::kType), le64(e + mf::kAddress), le64(e + mf::kSize)};
    if (((m.type & 0xFFFF) & mf::kTypeMask) == 0) out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version > b.version; });
  return out;
}

UsbBackend::~UsbBackend() {
  try {
    // An exception must not leave a destructor. When the drain inside fails, the buffers have been
    // moved to retired_, which the code below relies on.
    stop();
  } catch (...) {
  }
  // Transfers that never came back may still be completed by the USB
  // library, which then writes into their buffers and their endpoint's
  // bookkeeping: both are given up, kept reachable for the life of the
  // process (and the device handle they hold stays open), rather than freed
  // under the library.
  if (stream_ && stream_->in_flight() > 0) {
    static std::mutex lock;
    // Allocated and not deleted, so no static destructor frees the contents at process exit.
    // Moving the unique_ptr leaves the endpoint object at its address.
    static auto* abandoned = new std::vector<std::pair<std::unique_ptr<StreamEndpoint>, std::vector<Buffer>>>();
    std::lock_guard held(lock);
    abandoned->emplace_back(std::move(stream_), std::move(retired_));
  }
}

// Tries the manifest entries in order until one can be read, decoded and parsed. A bad entry does
// not end the search; if none works, the error of the last one tried is thrown.
std::string UsbBackend::xml() {
  std::uint64_t table = read_u64(wire::abrm::kManifestTable);
  std::uint64_t count = read_u64(table);
  // Bounds the read below, since the count comes from the camera.
  if (count == 0 || count > 64) throw Error("invalid USB3 Vision manifest entry count");
  auto bytes = read_memory(table + mf::kCountSize, static_cast<std::size_t>(count * mf::kEntrySize));
  Error last("USB manifest contains no raw or ZIP device XML entry");
  for (const auto& entry : device_xml_entries(bytes, count)) {
    if (entry.size == 0 || entry.size > 32 * MiB) {
      last = Error("GenICam manifest XML size is outside 1..32 MiB");
      continue;
    }
    try {
      auto file = read_memory(entry.address, static_cast<std::size_t>(entry.size));
      std::string text = genicam::decode_xml(file);
      // Parsed just as a check, with the result dropped, so that an entry with unusable XML falls
      // through to the next one.
      genicam::NodeMap::parse(text);
      return text;
    } catch (const Error& e) {
      last = e;
    }
  }
  throw last.context("cannot load USB3 Vision GenICam XML");
}

// Queues each buffer that has no transfer. Needs state_ to be set. Errors that are not transfer
// failures are passed on.
void UsbBackend::submit_idle() {
  for (std::size_t i = 0; i < state_->buffers.size(); ++i) {
    auto& b = state_->buffers[i];
    if (!b.idle) continue;
    try {
      stream_->submit(i, b.data.data(), b.data.size());
      b.idle = false;
    } catch (const Error& e) {
      if (!e.has(TransferFailure::code)) throw;
      // Stays idle; tried again after the next completion.
    }
  }
}

// The order matters: stop the camera, read its needs, program the layout, reset the endpoint,
// queue the buffers, and enable the stream last, so that the first packets find transfers waiting.
// Unlike in submit_idle(), one refused transfer here makes the whole start fail.
void UsbBackend::start(std::uint64_t) {
  if (state_) throw Error("USB acquisition already started");
  bool stored = false;
  // Outside the try: submitted transfers point into these buffers until the
  // failure path below has drained the endpoint.
  StreamState st;
  try {
    // Clears what an earlier run left in flight. It does not touch the control register when no
    // acquisition is stored, which is why the register is written separately next.
    stop();
    write_stream_register(si::kControl, 0);
    std::uint32_t info = read_u32(sirm_ + si::kInfo);
    if (info > 0x3FFFFFFF) throw Error("invalid USB camera stream alignment");
    // Bits 24 to 29 hold the alignment as a power of two: 0x0A000000 gives 2^10 = 1024. The
    // endpoint's packet size wins if larger, because a bulk read has to be a whole number of
    // packets.
    std::uint64_t alignment =
        std::max<std::uint64_t>(std::uint64_t{1} << ((info >> 24) & 0x3F), stream_->max_packet_size());
    if (alignment > MiB || !std::has_single_bit(alignment)) throw Error("unsupported USB camera stream alignment");
    std::uint64_t payload = read_u64(sirm_ + si::kRequiredPayload);
    if (payload == 0 || payload > 256 * MiB) throw Error("USB stream required payload is outside 1..256 MiB");
    std::uint64_t leader =
        align_up(std::max<std::uint64_t>(read_u32(sirm_ + si::kRequiredLeader), vs::kLeaderMinSize), alignment);
    std::uint64_t trailer =
        align_up(std::max<std::uint64_t>(read_u32(sirm_ + si::kRequiredTrailer), vs::kTrailerMinSize), alignment);
    if (leader > MiB || trailer > MiB) throw Error("USB stream header transfer is too large");
    StreamPlan plan = stream_plan(payload, leader, trailer, alignment);
    write_stream_register(si::kMaxLeader, leader);
    write_stream_register(si::kMaxTrailer, trailer);
    write_stream_register(si::kTransferSize, plan.transfer_size);
    write_stream_register(si::kTransferCount, plan.transfer_count);
    write_stream_register(si::kFinalTransfer1, plan.final_size);
    // The layout uses one final transfer, so the second is switched off.
    write_stream_register(si::kFinalTransfer2, 0);
    stream_->reset();
    st.payload = payload;
    st.leader = leader;
    st.trailer = trailer;
    st.buffers.resize(plan.in_flight);
    for (std::size_t i = 0; i < st.buffers.size(); ++i) {
      st.buffers[i].data.assign(plan.buffer_size, 0);
      stream_->submit(i, st.buffers[i].data.data(), st.buffers[i].data.size());
      st.buffers[i].idle = false;
    }
    // Moving the vector keeps its elements where they are, so the pointers given to the endpoint
    // stay valid.
    state_ = std::move(st);
    stored = true;
    write_stream_register(si::kControl, 1);
  } catch (const Error&) {
    // Once the state is stored, stop() below clears the control register itself; before that it
    // would skip it.
    if (!stored) {
      try {
        write_stream_register(si::kControl, 0);
      } catch (const Error&) {
      }
    }
    try {
      stop();
    } catch (const Error&) {
    }
    // Does nothing if the state was stored, since stop() then already owns the buffers and st has
    // none left.
    retire_if_in_flight(st.buffers);
    throw;
  }
}

// Waits until nothing is in flight, throwing if the deadline comes first. The deadline covers the
// whole drain, not each transfer. stop() calls this with state_ already cleared, hence the check.
void UsbBackend::drain(Clock::time_point deadline) {
  while (stream_->in_flight() > 0) {
    auto c = stream_->wait(deadline);
    if (!c) throw Error("USB transfer cancellation timed out");
    if (state_ && c->buffer < state_->buffers.size()) state_->buffers[c->buffer].idle = true;
  }
}

// The count does not tell which buffers are still being written to, so the whole set is kept. It
// is freed by the next stop() whose drain succeeds, or given up by the destructor.
void UsbBackend::retire_if_in_flight(std::vector<Buffer>& buffers) {
  if (stream_->in_flight() == 0) return;
  for (auto& b : buffers) retired_.push_back(std::move(b));
  buffers.clear();
}

// Also valid when nothing was started. A failing register write does not cut it short: the
// transfers are cancelled and drained regardless, and the error is thrown at the end. If both
// steps fail, the later error is reported.
void UsbBackend::stop() {
  std::optional<Error> failure;
  // The frame in progress goes now; the buffers only once their transfers
  // have come back, since the USB library writes into them until then.
  std::vector<Buffer> buffers;
  if (state_) {
    buffers = std::move(state_->buffers);
    state_.reset();
    try {
      write_stream_register(si::kControl, 0);
    } catch (const Error& e) {
      failure = e;
    }
  }
  stream_->cancel_all();
  try {
    drain(Clock::now() + control_.timeout);
    retired_.clear();
  } catch (const Error& e) {
    failure = e;
  }
  retire_if_in_flight(buffers);
  if (failure) throw *failure;
}

// Opens a new frame from a leader. classify() has checked that the packet is at least the minimum
// leader size, so the fixed offsets are in range. The fields are checked before the state changes,
// so a refused leader leaves no frame in progress.
void UsbBackend::begin(std::span<const std::uint8_t> l) {
  if (le16(&l[vs::kLeaderPayloadType]) != vs::kImage)
    throw Error("USB stream payload type is unsupported (only unchunked images are supported)");
  if (le16(&l[vs::kLeaderPaddingX]) != 0) throw Error("USB stream image row padding is not supported");
  std::uint32_t w = le32(&l[vs::kLeaderWidth]), h = le32(&l[vs::kLeaderHeight]);
  if (w == 0 || h == 0) throw Error("camera returned zero image dimensions");
  InProgress f;
  f.bytes.reserve(state_->payload);
  f.block_id = le64(&l[vs::kBlockId]);
  f.timestamp = le64(&l[vs::kLeaderTimestamp]);
  f.pixel_format = le32(&l[vs::kLeaderPixelFormat]);
  f.width = w;
  f.height = h;
  state_->frame = std::move(f);
}

// Takes the frame out of the state before checking the trailer, so any mismatch drops it and the
// next leader starts afresh. The trailer may be a transfer of its own or the tail of the last
// payload transfer.
std::optional<types::Frame> UsbBackend::finish(std::span<const std::uint8_t> t) {
  InProgress f = std::move(*state_->frame);
  state_->frame.reset();
  if (t.size() < 4 || le32(t.data() + vs::kMagic) != vs::kTrailerMagic)
    throw Error("USB stream is out of sync: expected image trailer");
  if (t.size() < 8) throw Error("truncated USB3 Vision packet");
  std::uint16_t size = le16(&t[vs::kSize]);
  // Covers the fields read below: the trailer is at least its minimum size and lies wholly inside
  // the received bytes.
  if (size < vs::kTrailerMinSize || size > t.size()) throw Error("invalid UVSP trailer size");
  if (le64(&t[vs::kBlockId]) != f.block_id) throw Error("USB stream frame ID mismatch");
  if (le16(&t[vs::kTrailerStatus]) != 0) throw Error("USB stream trailer reports an incomplete frame");
  if (le64(&t[vs::kTrailerValidPayload]) != state_->payload || f.bytes.size() != state_->payload)
    throw Error("USB stream frame size mismatch");
  types::Frame out;
  out.data = std::move(f.bytes);
  out.frame_id = f.block_id;
  out.timestamp_ns = f.timestamp;
  out.width = f.width;
  out.height = f.height;
  out.pixel_format = f.pixel_format;
  return out;
}

// Decides from the frame's progress what a transfer holds. Gives a frame when the trailer
// completes one, none when more data is needed, and throws when the frame is lost.
std::optional<types::Frame> UsbBackend::classify(const StreamCompletion& c) {
  auto& st = *state_;
  if (c.error) {
    st.frame.reset();
    throw transfer_error(*c.error, c.error_text).context("USB stream transfer failed");
  }
  std::size_t n = c.length;
  if (n == 0) return std::nullopt;
  std::span<const std::uint8_t> d(st.buffers[c.buffer].data.data(), n);
  // Magic and size field in the first eight bytes.
  const bool framed = n >= 8;
  const std::uint32_t magic = framed ? le32(&d[vs::kMagic]) : 0;
  const std::size_t size = framed ? le16(&d[vs::kSize]) : 0;
  bool leader = framed && n <= st.leader && magic == vs::kLeaderMagic && size >= vs::kLeaderMinSize && size <= n;
  bool trailer = framed && n <= st.trailer && magic == vs::kTrailerMagic && size >= vs::kTrailerMinSize && size <= n;
  // Data before the first leader is dropped, so capture can begin in the middle of an image.
  if (!st.frame) {
    if (leader) begin(d);
    return std::nullopt;
  }
  std::size_t have = st.frame->bytes.size();
  // Bytes that exactly complete the image count as payload even if they look like a header, since
  // pixels can hold any value. With 2,097,152 of 2,500,000 bytes present, a transfer of 402,848
  // takes this path.
  bool payload = have + n == st.payload;
  // A leader inside an unfinished frame means its trailer was lost. The new frame is started
  // before the error is thrown, so just the old one is lost.
  if (!payload && leader) {
    st.frame.reset();
    begin(d);
    throw Error("USB stream image ended without a trailer");
  }
  if (!payload && trailer) return finish(d);
  std::size_t room = static_cast<std::size_t>(st.payload - have);
  std::size_t take = std::min(n, room);
  // Copies no more than the image still needs; anything beyond is treated as the trailer below.
  // When the image is already complete, nothing is copied and finish() judges the whole transfer.
  st.frame->bytes.insert(st.frame->bytes.end(), d.begin(), d.begin() + static_cast<std::ptrdiff_t>(take));
  if (n <= room) {
    // A full buffer means more may follow. A shorter transfer is accepted only if it completes the
    // image.
    if (n == st.buffers[c.buffer].data.size()) return std::nullopt;
    if (st.frame->bytes.size() == st.payload) return std::nullopt;
    st.frame.reset();
    throw Error("short USB image payload transfer");
  }
  auto rest = d.subspan(take);
  if (rest.size() < 4) {
    st.frame.reset();
    throw Error("truncated USB3 Vision packet");
  }
  return finish(rest);
}

// Stops the camera and drains before resetting the endpoint, because a halt should be cleared with
// no transfer pending. The partial frame is dropped, and the camera is enabled again after the
// idle buffers are queued.
void UsbBackend::recover() {
  try {
    write_stream_register(si::kControl, 0);
    stream_->cancel_all();
    drain(Clock::now() + control_.timeout);
    state_->frame.reset();
    stream_->reset();
    submit_idle();
    write_stream_register(si::kControl, 1);
  } catch (const Error& e) {
    throw Error::categorized(Category::operation_failed,
                             "cannot recover the stalled USB stream endpoint: " + e.text());
  }
}

// The deadline covers the whole call, however many transfers arrive. On a timeout the partial
// frame stays in the state, and the next call carries on with it.
types::FrameResult UsbBackend::next_frame(types::Duration timeout) {
  auto deadline = Clock::now() + timeout;
  if (!state_) throw Error("USB acquisition has not started");
  for (;;) {
    // With nothing in flight no completion can come, so submitting is retried about every 10 ms
    // until the deadline.
    if (stream_->in_flight() == 0) {
      auto remaining = deadline - Clock::now();
      if (remaining <= Clock::duration::zero()) {
        throw Error(
            "USB stream transfers cannot be submitted because usbfs memory is exhausted; raise "
            "/sys/module/usbcore/parameters/usbfs_memory_mb");
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(remaining, milliseconds(10)));
      submit_idle();
    }
    auto c = stream_->wait(deadline);
    if (!c) return types::frame_miss(types::FrameMissKind::timed_out, "USB frame capture timed out");
    std::optional<types::Frame> frame;
    std::optional<Error> failure;
    bool stalled = c->error == TransferKind::stalled;
    try {
      // Has to run before the buffer is submitted again, because the next transfer overwrites the
      // bytes it copies.
      frame = classify(*c);
    } catch (const Error& e) {
      failure = e;
    }
    state_->buffers[c->buffer].idle = true;
    // Done before a failure is thrown, so the stream keeps running and the next call can return a
    // later frame.
    submit_idle();
    if (failure) {
      if (stalled) recover();
      throw *failure;
    }
    if (frame) return std::move(*frame);
  }
}

}  // namespace rudivedava::transport::usb
