// The HTTP client library the service tests use is a prebuilt system library that
// ThreadSanitizer cannot see into; its internal regex tables show up as races between
// client threads. Our own code is still checked.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libcpp-httplib.so\n";
}
