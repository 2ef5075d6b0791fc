// Fuzzes the disc's list of files in-process. Each input is read as a
// bundle's .Setup/manifest from a buffer of exactly its size, so that
// AddressSanitizer sees a read one byte past it. A list read must name
// only plain relative names below the payload, each once, in sorted order;
// a refusal must give a reason. The list's memory, which the setup program
// keeps until it ends, comes from the C library's calloc here and is given
// back after each input.

#include "../src/setup/payload.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

[[noreturn]] void fail(const char *what, const char *name) {
  fprintf(stderr, "manifest_fuzz: %s: %s\n", what, name);
  abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::unique_ptr<char[]> bytes(new char[size]);
  memcpy(bytes.get(), data, size);
  setup::Manifest manifest{};
  setup::Refusal refusal{};
  const bool read = setup::read_manifest_text(bytes.get(), size, "payload",
                                              manifest, refusal);
  if (!read) {
    free(manifest.files);
    if (refusal.reason == nullptr || refusal.reason[0] == '\0') {
      fail("a refusal without a reason", "");
    }
    return 0;
  }
  for (size_t i = 0; i < manifest.count; ++i) {
    const char *name = manifest.files[i].name;
    if (!setup::is_plain_relative_name(name, strlen(name))) {
      fail("a name that leaves its folder", name);
    }
    if (i > 0 && strcmp(manifest.files[i - 1].name, name) >= 0) {
      fail("names out of order or given twice", name);
    }
  }
  free(manifest.files);
  return 0;
}
