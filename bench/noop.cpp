// The setup program for the benchmark: starts and ends, so that what is
// timed is the start itself. Built twice: on the launcher's platform, with
// nothing beneath it but the kernel, and over the static C library, as a
// setup program usually is.
int main() { return 0; }
