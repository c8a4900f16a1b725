// The C++ runtime of older tablet firmware (GCC 11's libstdc++) lacks one symbol that GCC 12's
// headers and the static ICU inside libxml2 call: condition_variable::wait, which GCC 12 gave a
// new symbol version (GLIBCXX_3.4.30). The program is linked with --wrap for it, so every call
// lands here instead; this is what the runtime's own wait does.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

extern "C" void __wrap__ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE(
    std::condition_variable* cv, std::unique_lock<std::mutex>* lk) {
  pthread_cond_wait(cv->native_handle(), lk->mutex()->native_handle());
}
