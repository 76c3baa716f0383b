// platform/dos32/libc/runtime_glue.cc - what the C++ runtime takes from its configuration
// elsewhere: the terminate handler (a plain abort: the verbose one drags in the demangler and
// the I/O library) and a steady clock from the BIOS tick count.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <time.h>

namespace __cxxabiv1 {
std::terminate_handler __terminate_handler = std::abort;
}

namespace std::chrono {
inline namespace _V2 {
steady_clock::time_point steady_clock::now() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return time_point(duration(chrono::seconds(t.tv_sec) + chrono::nanoseconds(t.tv_nsec)));
}
system_clock::time_point system_clock::now() noexcept {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return time_point(duration(chrono::seconds(t.tv_sec) + chrono::nanoseconds(t.tv_nsec)));
}
}  // namespace _V2
}  // namespace std::chrono
