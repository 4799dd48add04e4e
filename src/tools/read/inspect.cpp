/*
 * Checks a request to look at one camera frame, asks the session for it and turns the reply into
 * JSON with at most one attached image. check_inspect collects the issues or fills a plan, and
 * inspect_frame sends that plan through the host. The reply's image is then lifted out, decoded
 * with decode_base64 and replaced in the JSON by a short text that says where it went or why it
 * was not sent.
 */
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "scheduling/time.hpp"
#include "tools/camera.hpp"
#include "tools/read/read.hpp"
#include "tools/text.hpp"

namespace rudivedava::tools::read {

namespace {

// Bounds in pixels for a preview that is wanted; 0 lies outside them and is accepted separately as
// a request for measurements alone.
constexpr std::uint32_t kSmallest = 256;
constexpr std::uint32_t kLargest = 1568;

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Reads a size leniently: a missing, negative or non-integer member gives 0 and no error, so a
// caption may show 0x0.
std::uint32_t pixels(const json::Value& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return 0;
}

// A member as JSON text; a missing one reads null.
std::string member_text(const json::Value& object, const char* key) {
  if (!object.is_object()) return "null";
  auto it = object.find(key);
  return it == object.end() ? "null" : json::dump(*it);
}

}  // namespace

// Four characters carry 6 bits each and become three bytes: "TWFu" gives the digits 19, 22, 5 and
// 46, which join to 0x4D616E, "Man". Empty text decodes to an empty string, not to none, so
// callers that need data must test for that. Line breaks and other characters outside the alphabet
// make the whole text fail.
std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int d[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. An '=' anywhere
      // else falls through to base64_digit, which returns -1 and ends the decoding.
      if (c == '=' && last && k >= 2) {
        d[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      d[k] = base64_digit(c);
      if (d[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (d[0] << 18) | (d[1] << 12) | (d[2] << 6) | d[3];
    out.push_back(static_cast<char>(n >> 16));
    // Padding drops the bytes it stands in for: "TQ==" has two, so just the top byte "M" is kept.
    if (padding < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

// Gathers issues from all the fields before refusing, so a caller can correct them in one go. The
// plan holds the camera as a plain pointer and owns nothing.
Outcome<InspectPlan> check_inspect(const context::Context& ctx, const arguments::InspectArgs& args, bool output_form) {
  std::vector<Issue> issues;
  InspectPlan plan;
  auto found = connected_camera(ctx, args.camera, output_form);
  if (!found) {
    issues.push_back(std::move(found.error()));
  } else {
    plan.camera = *found;
  }
  const std::int64_t fresh = args.fresh.value_or(1);
  // The range is tested on the signed value before the cast; otherwise -1 would turn into a huge
  // unsigned count.
  if (fresh < 0 || fresh > 10) {
    issues.push_back(issue_for_field("fresh", "Choose fresh from 0 to 10 frames."));
  } else {
    plan.fresh = static_cast<std::uint32_t>(fresh);
  }
  const std::int64_t size = args.max_dimension.value_or(1024);
  if (size != 0 && (size < kSmallest || size > kLargest)) {
    issues.push_back(issue_for_field(
        "max_dimension",
        fmt::format("Choose max_dimension 0 for measurements only, or {} to {} pixels.", grouped(kSmallest), grouped(kLargest))));
  } else {
    plan.max_dimension = static_cast<std::uint32_t>(size);
  }
  if (args.region) {
    const auto& r = *args.region;
    // Comparisons with NaN are false, so without this test a NaN would slip past the range checks
    // below.
    const bool finite = std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
    // The tiny margin above 1 forgives floating-point rounding in the sums. An x of 0.25 with
    // width 0.75 passes, while width 0.8 reaches 1.05 and is refused.
    if (!finite || r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0 || r.x + r.width > 1.000000001 ||
        r.y + r.height > 1.000000001) {
      issues.push_back(issue_for_field("region",
                                       "Keep region inside the frame: x, y, width and height from 0 to 1, width and height "
                                       "above 0, and x + width and y + height at most 1."));
    } else {
      plan.region = r;
    }
  }
  // Must stay last and behind issues.empty(): when the camera was not found, plan.camera is still
  // null.
  if (issues.empty() && ctx.families.describe(plan.camera->info).capabilities.document_scanner) {
    issues.push_back(issue_for_field(
        "camera", "A document scanner cannot be inspected without scanning a page; use capture_photos to scan one."));
  }
  if (!issues.empty()) return unexpected(std::move(issues));
  return plan;
}

Outcome<ReadOutput> inspect_frame(const context::ToolHost& host, const context::Context& ctx, const ReadOptions& options,
                                  const arguments::InspectArgs& args) {
  auto plan = check_inspect(ctx, args, options.output_form);
  if (!plan) return unexpected(std::move(plan.error()));
  const auto& camera = *plan->camera;
  const bool include_image = args.include_image.value_or(true);
  // Both the caller's argument and the options must allow an image. If either says no, the frame
  // is requested with max_dimension 0.
  const bool wanted = include_image && options.images;

  session::Frame frame;
  frame.fresh = plan->fresh;
  frame.timeout_ms = 5000;
  frame.max_dimension = wanted ? plan->max_dimension : 0;
  frame.format = session::FrameFormat::auto_;
  if (plan->region) frame.region = session::Region{plan->region->x, plan->region->y, plan->region->width, plan->region->height};
  json::Value answer;
  try {
    answer = host.execute(camera.info.id, session::SessionCommand(frame));
  } catch (const Error& e) {
    return unexpected(std::vector<Issue>{Issue::failed(e, json::Value::array({args.camera}), options.output_form)});
  }
  // The steps below look up, erase and set members by key, which needs an object.
  if (!answer.is_object()) answer = json::Value::object();

  json::Value image = nullptr;
  bool had_image = false;
  if (auto it = answer.find("image"); it != answer.end()) {
    // The image is moved out and erased so its Base64 text does not stay in the JSON. Each branch
    // below then sets "image" again, to text.
    image = std::move(*it);
    had_image = true;
    answer.erase("image");
  }
  answer["name"] = camera_name(ctx.families, ctx.snapshot, camera.info);

  std::vector<Image> images;
  const auto not_sent = [&](std::string_view why) { answer["image"] = fmt::format("not sent: {}", why); };
  // The order decides which reason is given: the caller's own choice comes before the images
  // option, then the zero size, then a reply without an image.
  if (!wanted && !include_image) {
    not_sent("include_image is false");
  } else if (!wanted) {
    not_sent("camera images are off, so only measurements are sent");
  } else if (plan->max_dimension == 0) {
    not_sent("max_dimension is 0");
  } else if (!had_image || image.is_null()) {
    not_sent("this camera's pixel format has no preview");
  } else {
    std::optional<std::string> bytes;
    std::string mime;
    if (image.is_object()) {
      auto m = image.find("mime");
      auto b = image.find("base64");
      if (m != image.end() && m->is_string() && (*m == "image/png" || *m == "image/jpeg") && b != image.end() &&
          b->is_string()) {
        mime = m->get<std::string>();
        bytes = decode_base64(b->get_ref<const std::string&>());
        // An empty decode is treated like a failed one, so no attachment without data is made.
        if (bytes && bytes->empty()) bytes.reset();
      }
    }
    if (!bytes) {
      not_sent("the preview could not be read");
    } else {
      const std::uint32_t n = options.image_number;
      Image out;
      out.mime = std::move(mime);
      out.width = pixels(image, "width");
      out.height = pixels(image, "height");
      // Copies of the Image share these bytes through the pointer and do not duplicate them.
      out.data = std::make_shared<const std::string>(std::move(*bytes));
      // Indexing a missing key on a mutable JSON object would insert a null member into the
      // answer, hence the contains tests.
      const json::Value frame_entry = answer.contains("frame") ? answer["frame"] : json::Value(nullptr);
      const json::Value region = answer.contains("region") ? answer["region"] : json::Value(nullptr);
      const auto now = static_cast<std::int64_t>(scheduling::now_ms());
      // The clock time is the moment the caption is built, not a capture time from the reply.
      // Members missing from frame or region print as null.
      out.caption = fmt::format("Image {}: inspect_frame {}, frame {}, {}, {}x{} of sensor [{},{},{},{}]", n, camera.info.id,
                                member_text(frame_entry, "seq"), ctx.zone.clock(now), out.width, out.height,
                                member_text(region, "x"), member_text(region, "y"), member_text(region, "width"),
                                member_text(region, "height"));
      answer["image"] = fmt::format("attached as Image {}", n);
      images.push_back(std::move(out));
    }
  }
  return ReadOutput{std::move(answer), std::move(images)};
}

}  // namespace rudivedava::tools::read
