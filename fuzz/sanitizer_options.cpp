// Linked into every fuzz target. Fontconfig keeps a few allocations from its
// one-time set-up that LeakSanitizer cannot see it still owns (288 bytes,
// however many fonts are looked up); they are not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
