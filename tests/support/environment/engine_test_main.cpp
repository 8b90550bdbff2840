// The main of test programs that run the web engine. After the tests, the process ends
// the way the program does when its window closes: at once, without static destructors.
// The engine's own threads are still running then, and tearing its globals down under
// them corrupts the heap now and then, after every test has already passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  // The leak check would run at exit; ending without exit handlers, run it here.
  __lsan_do_leak_check();
#endif
  std::_Exit(result);
}
