// The setup program for the benchmark: starts and ends, so that what is
// timed is the start itself.
int main() { return 0; }
