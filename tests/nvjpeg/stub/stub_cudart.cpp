// A stand-in CUDA runtime for tests: "device" memory is host memory.
#include <cstdlib>
#include <cstring>

extern "C" {

int cudaMalloc(void** p, std::size_t n) {
  *p = std::malloc(n);
  return *p ? 0 : 2;
}
int cudaFree(void* p) {
  std::free(p);
  return 0;
}
int cudaMemcpy(void* d, const void* s, std::size_t n, int) {
  std::memcpy(d, s, n);
  return 0;
}
int cudaStreamSynchronize(void*) { return 0; }
int cudaHostRegister(void*, std::size_t, unsigned) { return 0; }
int cudaHostUnregister(void*) { return 0; }
int cudaHostGetDevicePointer(void** d, void* h, unsigned) {
  *d = h;
  return 0;
}
int cudaGetDevice(int* device) {
  *device = 0;
  return 0;
}
int cudaDeviceGetAttribute(int* value, int, int) {
  *value = std::getenv("STUB_CUDA_INTEGRATED") ? 1 : 0;
  return 0;
}

}  // extern "C"
