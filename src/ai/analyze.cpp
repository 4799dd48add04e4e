#include "ai/analyze.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <png.h>

#include "ai/keys.hpp"
#include "analytics/format.hpp"
#include "frame/convert.hpp"

namespace rudivedava::ai {

namespace {

[[noreturn]] void fail(std::string message) { throw Error(std::move(message)); }

void png_write(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), size);
}
void png_flush(png_structp) {}
void png_failed(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message ? message : "PNG encoder failed";
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

}  // namespace

std::string encode_rgba_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  std::string out;
  std::string problem;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &problem, png_failed, png_warned);
  if (!png) throw Error("cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw Error("cannot start the PNG encoder");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw Error(problem.empty() ? "PNG encoder failed" : problem);
  }
  out.reserve(std::size_t{width} * height);
  png_set_write_fn(png, &out, png_write, png_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Fast settings: the image is small and sent once.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + std::size_t{y} * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string model_image(const types::Frame& frame) {
  const frame::Preview preview = frame::preview_rgba(frame, kMaxImageSide, kMaxImageSide, frame::Work{});
  if (preview.width < 1 || preview.width > kMaxImageSide || preview.height < 1 || preview.height > kMaxImageSide ||
      preview.rgba.size() != std::size_t{preview.width} * preview.height * 4)
    fail("invalid model image dimensions");
  try {
    return encode_rgba_png(preview.rgba.data(), preview.width, preview.height);
  } catch (const Error& e) {
    throw Error(e).context("cannot encode model image");
  }
}

std::optional<std::string> validate_outputs(std::span<const MeasurementDefinition> definitions,
                                            std::span<const MeasurementOutput> outputs) {
  if (auto problem = validate_definitions(definitions)) return problem;
  if (outputs.size() != definitions.size()) return "model must return exactly one result per measurement";
  std::set<std::string_view> used;
  for (const auto& o : outputs) {
    if (std::none_of(definitions.begin(), definitions.end(), [&](const auto& d) { return d.id == o.id; }))
      return "unknown measurement ID";
    if (!used.insert(o.id).second) return "duplicate measurement result";
    if (o.value && !std::isfinite(*o.value)) return "measurement value must be finite or null";
    if (o.confidence && (!std::isfinite(*o.confidence) || *o.confidence < 0 || *o.confidence > 1))
      return "measurement confidence must be between zero and one or null";
    if (o.note.size() > kMaxNoteBytes || o.note.find('\0') != std::string::npos)
      return "measurement note exceeds its text limit";
  }
  return std::nullopt;
}

std::vector<MeasurementOutput> parse_outputs(Provider provider, std::span<const MeasurementDefinition> definitions,
                                             const json::Value& reply) {
  const std::string text = reply_text(provider, reply);
  if (analytics::trim_white_space(text).empty()) fail("model returned an empty measurement result");
  json::Value loose;
  try {
    // Any JSON first (repeated members are the structure check's to refuse).
    loose = json::Value::parse(text);
  } catch (const std::exception&) {
    fail("model returned invalid measurement JSON");
  }
  if (!loose.is_object() || !loose.contains("measurements") || !loose["measurements"].is_array())
    fail("model returned no measurement array");
  for (const auto& element : loose["measurements"]) {
    if (!element.is_object()) fail("model omitted a required measurement field");
    for (const char* key : {"id", "value", "confidence", "note"})
      if (!element.contains(key)) fail("model omitted a required measurement field");
  }
  std::vector<MeasurementOutput> outputs;
  try {
    const json::Value strict = json::parse(text);
    if (strict.size() != 1) throw Error("unexpected member");
    outputs = json::In(strict["measurements"]).list([](const json::In& in) {
      if (!in.is_object()) in.invalid_type("struct MeasurementOutput");
      return read_output(in);
    });
  } catch (const std::exception&) {
    fail("model returned an invalid measurement structure");
  }
  if (auto problem = validate_outputs(definitions, outputs)) fail(*problem);
  auto position = [&](const MeasurementOutput& o) {
    return std::find_if(definitions.begin(), definitions.end(), [&](const auto& d) { return d.id == o.id; }) -
           definitions.begin();
  };
  std::stable_sort(outputs.begin(), outputs.end(),
                   [&](const auto& a, const auto& b) { return position(a) < position(b); });
  return outputs;
}

std::vector<MeasurementOutput> analyze_frame(const ModelConfig& model,
                                             std::span<const MeasurementDefinition> definitions,
                                             const types::Frame& frame, const Providers& providers,
                                             const std::atomic<bool>* cancel) {
  if (!valid_model(model.model)) fail(std::string(kModelRule));
  if (auto problem = validate_definitions(definitions)) fail(*problem);
  const std::string png = model_image(frame);
  const ProviderRequest request = build_request(model, definitions, png, providers);
  std::optional<ApiKey> key = api_key(model.provider);
  if (!key) throw missing_key_error(model.provider);
  const json::Value reply = post_request(model.provider, key->value.view(), request.url, request.body, providers, cancel);
  key.reset();
  return parse_outputs(model.provider, definitions, reply);
}

}  // namespace rudivedava::ai
