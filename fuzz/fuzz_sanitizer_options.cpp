// AddressSanitizer's defaults for every fuzz target (ASAN_OPTIONS still
// overrides them key by key). A freed block waits in ASan's quarantine before
// it is handed out again, so that a use after free is caught; the default
// quarantine holds 256 MB. A target frees all it allocated at the end of each
// run, so that quarantine fills within seconds, and the fuzzer's "rss" climbs
// to 250-450 MB as if the parsers leaked. 16 MB still holds every block freed
// in many runs of the longest input, and resident memory stays near 60 MB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
