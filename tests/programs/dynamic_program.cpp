// A program that does nothing but needs the C library's loader, built for
// AArch64: on a system without that loader the kernel refuses to start it.
int main() { return 0; }
