// The launcher's sources as a program over the C library, for the test
// builds whose tools need it (the sanitizers, memcheck, the fuzzer): the
// C library starts the program and gives the environment and the heap,
// which those tools watch. Every other service is the platform's own.

#include "platform.h"

// The C library's; declared here so that no header of its is needed.
extern "C" char **environ; // NOLINT(readability-redundant-declaration)
extern "C" void *calloc(platform::size_t count, platform::size_t size);
extern "C" unsigned long getauxval(unsigned long type);

namespace platform {

char **environment() { return ::environ; }

unsigned long auxiliary_value(unsigned long type) { return ::getauxval(type); }

void *calloc(size_t count, size_t size) {
  void *memory = ::calloc(count, size);
  if (memory == nullptr) {
    errno_value = ENOMEM;
  }
  return memory;
}

} // namespace platform
