// Built into the sanitized launcher only. The launcher keeps its two path
// buffers until the process ends or is replaced, by design, so leak checking
// at exit would report them on every failure path.
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
