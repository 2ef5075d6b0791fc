// Linked into the negative controls of the memory checks only, with
// -Wl,--wrap=calloc: every allocation is one byte shorter than asked for,
// so that the launcher's writes up to its buffers' last byte overrun the
// heap by one byte. A memory check that does not report this run cannot see
// a real overrun either.

#include <cstdlib>

extern "C" void *__real_calloc(size_t count, size_t size);

extern "C" void *__wrap_calloc(size_t count, size_t size) {
  const size_t bytes = count * size;
  return __real_calloc(bytes > 1 ? bytes - 1 : bytes, 1);
}
