// AddressSanitizer's defaults for every fuzz target (ASAN_OPTIONS still
// overrides them key by key). A freed block waits in ASan's quarantine before
// it is handed out again, so that a use after free is caught; the default
// quarantine holds 256 MB. A target frees all it allocated at the end of each
// run, so that quarantine fills within seconds and the fuzzer's "rss" climbs
// to 200-550 MB as if the parsers leaked. 16 MB is still far more than one
// run of the longest input frees, and resident memory stays under 100 MB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
