// A stand-in nvJPEG for tests: encodes with libjpeg-turbo from the planes
// it is given, so results can be checked by decoding.
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
struct State {
  std::vector<unsigned char> stream;
};
struct Params {
  int quality = 70;
  int css = 0;
};
struct Image {
  unsigned char* channel[4];
  std::size_t pitch[4];
};

int compress(State* s, const unsigned char* pixels, int w, int pitch, int h, int format, int samp, int quality) {
  if (const char* f = std::getenv("STUB_NVJPEG_FAIL")) return std::atoi(f);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, pixels, w, pitch, h, format, &out, &size, samp, quality, 0);
  if (rc == 0) s->stream.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return rc == 0 ? 0 : 9;
}
}  // namespace

extern "C" {

int nvjpegGetProperty(int type, int* value) {
  *value = type == 0 ? 12 : 4;
  return 0;
}
int nvjpegCreateSimple(void** handle) {
  static int h;
  *handle = &h;
  return 0;
}
int nvjpegDestroy(void*) { return 0; }
int nvjpegEncoderStateCreate(void*, void** state, void*) {
  *state = new State;
  return 0;
}
int nvjpegEncoderStateDestroy(void* state) {
  delete static_cast<State*>(state);
  return 0;
}
int nvjpegEncoderParamsCreate(void*, void** params, void*) {
  *params = new Params;
  return 0;
}
int nvjpegEncoderParamsDestroy(void* params) {
  delete static_cast<Params*>(params);
  return 0;
}
int nvjpegEncoderParamsSetQuality(void* params, int quality, void*) {
  static_cast<Params*>(params)->quality = quality;
  return 0;
}
int nvjpegEncoderParamsSetSamplingFactors(void* params, int css, void*) {
  static_cast<Params*>(params)->css = css;
  return 0;
}
int nvjpegEncodeImage(void*, void* state, void* params, const Image* img, int fmt, int w, int h, void*) {
  auto* p = static_cast<Params*>(params);
  if (fmt != 5 || p->css != 2) return 3;
  return compress(static_cast<State*>(state), img->channel[0], w, int(img->pitch[0]), h, TJPF_RGB, TJSAMP_420, p->quality);
}
int nvjpegEncodeYUV(void*, void* state, void* params, const Image* img, int css, int w, int h, void*) {
  auto* p = static_cast<Params*>(params);
  if (css != 6 || p->css != 6) return 3;
  return compress(static_cast<State*>(state), img->channel[0], w, int(img->pitch[0]), h, TJPF_GRAY, TJSAMP_GRAY, p->quality);
}
int nvjpegEncodeRetrieveBitstream(void*, void* state, unsigned char* data, std::size_t* length, void*) {
  auto* s = static_cast<State*>(state);
  if (data) {
    if (*length < s->stream.size()) return 5;
    std::memcpy(data, s->stream.data(), s->stream.size());
  }
  *length = s->stream.size();
  return 0;
}

}  // extern "C"
