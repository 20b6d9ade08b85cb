// Sanitizer settings for test programs that run Qt WebEngine. Chromium inside Qt WebEngine
// frees some objects through a base type of another size and keeps others until the
// process ends; neither is in our code, and our own allocations stay fully checked. Where a
// display but no session bus is found, the browser's try at starting one leaves libdbus's
// buffers behind.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n";
}
