/*
 * Turns records of saved captures and recordings, and the batches that carry them, into JSON and
 * back, and queues new records until they are taken. Writers leave out optional members that are
 * unset, and readers accept their absence, so both sides must change together. Reading first
 * collects an object's members by key, then picks out the needed ones, so member order does not
 * matter. The log numbers records as they arrive and counts those it had to drop, which a batch
 * can carry in its `lost` member.
 */
#include "dataset/saved.hpp"

#include <array>

#include "media/url.hpp"

namespace rudivedava::dataset {

namespace {

// An empty context writes no member at all, and SavedFile::read then leaves the map empty.
void write_context(json::Writer& w, const context::Context& context) {
  if (context.empty()) return;
  w.key("context").begin_object();
  for (const auto& [k, v] : context) w.field(k, v);
  w.end_object();
}

context::Context read_context(const json::In& in) {
  context::Context out;
  in.object("a map").each([&](const json::ObjectIn::Member& m) { out[std::string(m.key)] = m.value.string(); });
  return out;
}

// The members of one object by key; the reader already refused duplicates.
struct Members {
  explicit Members(const json::In& in, std::string_view expected) : object(in.object(expected)) {
    object.each([&](const json::ObjectIn::Member& m) { found.emplace_back(std::string(m.key), m.value); });
  }
  const json::In* find(std::string_view key) const {
    for (const auto& [k, v] : found) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  const json::In& need(std::string_view key) const {
    if (const json::In* v = find(key)) return *v;
    // Nothing is returned after this call, so it must not come back; it has to leave by throwing.
    object.missing_field(key);
  }
  // Present and not null.
  const json::In* given(std::string_view key) const {
    const json::In* v = find(key);
    return v && !v->is_null() ? v : nullptr;
  }
  json::ObjectIn object;
  std::vector<std::pair<std::string, json::In>> found;
};

// The order matters: SavedFile::read takes the index of the matched word, and 0 selects the
// capture branch.
constexpr std::array<std::string_view, 2> kKinds{"capture", "recording"};

}  // namespace

void SavedFile::write(json::Writer& w) const {
  w.begin_object();
  w.field("seq", seq).field("wall_ms", wall_ms).field("path", path).field("bytes", bytes);
  if (sha256) w.field("sha256", *sha256);
  if (destination) w.field("destination", *destination);
  write_context(w, context);
  // The variant's alternative decides both the `kind` word and the members that follow, which
  // share one flat object with the common ones.
  if (const auto* c = std::get_if<SavedCapture>(&kind)) {
    w.field("kind", "capture")
        .field("frame_id", c->frame_id)
        .field("timestamp_ns", c->timestamp_ns)
        .field("width", c->width)
        .field("height", c->height)
        .field("pixel_format", c->pixel_format)
        .field("format", c->format)
        .field("origin", c->origin);
    if (c->job_id) w.field("job_id", *c->job_id);
  } else {
    const auto& r = std::get<SavedRecording>(kind);
    w.field("kind", "recording")
        .field("started_ms", r.started_ms)
        .field("ended_ms", r.ended_ms)
        .field("codec", r.codec)
        .field("encoder", r.encoder)
        .field("fps", r.fps);
  }
  w.end_object();
}

std::string SavedFile::to_json() const {
  std::string out;
  json::Writer w(out);
  write(w);
  return out;
}

SavedFile SavedFile::read(const json::In& in) {
  Members m(in, "struct SavedFile");
  SavedFile f;
  // A record without `seq` keeps the default, and SavedLog::push assigns a number anyway.
  if (const json::In* v = m.find("seq")) f.seq = v->u64();
  f.wall_ms = m.need("wall_ms").u64();
  f.path = m.need("path").string();
  f.bytes = m.need("bytes").u64();
  // With `given`, a null counts as absent; `find`, used for `context`, passes a null on to the
  // object reader.
  if (const json::In* v = m.given("sha256")) f.sha256 = v->string();
  if (const json::In* v = m.given("destination")) f.destination = v->string();
  if (const json::In* v = m.find("context")) f.context = read_context(*v);
  std::size_t kind = m.need("kind").word(kKinds, "`capture` or `recording`");
  // The members of a kind are required only once that kind is known, so a recording need not have
  // a `frame_id`.
  if (kind == 0) {
    SavedCapture c;
    c.frame_id = m.need("frame_id").u64();
    c.timestamp_ns = m.need("timestamp_ns").u64();
    c.width = m.need("width").u32();
    c.height = m.need("height").u32();
    c.pixel_format = m.need("pixel_format").u32();
    c.format = m.need("format").string();
    c.origin = m.need("origin").string();
    if (const json::In* v = m.given("job_id")) c.job_id = v->u64();
    f.kind = std::move(c);
  } else {
    SavedRecording r;
    r.started_ms = m.need("started_ms").u64();
    r.ended_ms = m.need("ended_ms").u64();
    r.codec = m.need("codec").string();
    r.encoder = m.need("encoder").string();
    r.fps = m.need("fps").f64();
    f.kind = std::move(r);
  }
  return f;
}

SavedFile SavedFile::from_slice(std::string_view text) { return json::read_text(text, &SavedFile::read); }

SavedCamera SavedCamera::from(const types::CameraInfo& info) {
  SavedCamera c;
  c.id = info.id;
  c.transport = info.transport;
  c.vendor = info.vendor;
  c.model = info.model;
  c.serial = info.serial;
  // The address is stored only as redact_url returns it, so the raw form reaches neither this
  // record nor its JSON. Without an address `source` stays unset.
  if (info.address) c.source = media::redact_url(*info.address);
  return c;
}

void SavedCamera::write(json::Writer& w) const {
  w.begin_object().field("id", id);
  // No key is written here, so serialize_transport has to supply the `transport` member that read
  // requires.
  types::serialize_transport(w, transport);
  w.field("vendor", vendor).field("model", model).field("serial", serial);
  if (source) w.field("source", *source);
  w.end_object();
}

SavedCamera SavedCamera::read(const json::In& in) {
  Members m(in, "struct SavedCamera");
  SavedCamera c;
  c.id = m.need("id").string();
  c.transport = types::Transport::read(m.need("transport"));
  c.vendor = m.need("vendor").string();
  c.model = m.need("model").string();
  c.serial = m.need("serial").string();
  if (const json::In* v = m.given("source")) c.source = v->string();
  return c;
}

// Each member appears only when it has something to say, so a batch without camera, items or
// losses is written as {}.
void SavedBatch::write(json::Writer& w) const {
  w.begin_object();
  if (camera) {
    w.key("camera");
    camera->write(w);
  }
  if (!items.empty()) {
    w.key("items").begin_array();
    for (const auto& item : items) item.write(w);
    w.end_array();
  }
  if (lost != 0) w.field("lost", lost);
  w.end_object();
}

std::string SavedBatch::to_json() const {
  std::string out;
  json::Writer w(out);
  write(w);
  return out;
}

SavedBatch SavedBatch::read(const json::In& in) {
  Members m(in, "struct SavedBatch");
  SavedBatch b;
  if (const json::In* v = m.given("camera")) b.camera = SavedCamera::read(*v);
  if (const json::In* v = m.find("items")) b.items = v->list([](const json::In& e) { return SavedFile::read(e); });
  if (const json::In* v = m.find("lost")) b.lost = v->u64();
  return b;
}

SavedBatch SavedBatch::from_slice(std::string_view text) { return json::read_text(text, &SavedBatch::read); }

// Overwrites any `seq` the caller set. When the queue is full the oldest record gives way to the
// new one; numbers continue regardless, so a drop shows as a gap as well as in the lost count.
void SavedLog::push(SavedFile file) {
  file.seq = ++last_seq_;
  if (queue_.size() >= kMaxRecords) {
    queue_.pop_front();
    ++lost_;
  }
  queue_.push_back(std::move(file));
}

// Takes the oldest records first and leaves those beyond `limit` queued. With 5 queued and a limit
// of 3, three come out and two stay.
std::pair<std::vector<SavedFile>, std::uint64_t> SavedLog::take(std::size_t limit) {
  std::size_t n = std::min(limit, queue_.size());
  std::vector<SavedFile> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  // The count of drops is handed over once and reset, even when no record is returned, so a caller
  // that ignores it loses it.
  return {std::move(out), std::exchange(lost_, 0)};
}

}  // namespace rudivedava::dataset
