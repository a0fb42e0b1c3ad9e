#include <cstdio>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/CommandLine.h"

#if defined(__SANITIZE_ADDRESS__)
#define QM_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_LEAK_CHECK 1
#endif
#endif
#if defined(QM_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // One heap for all threads: the threads that read a page's files hand
    // what they read to the thread that shows it, which frees it later; a
    // heap of their own each would hold that memory, freed, for nothing.
    mallopt(M_ARENA_MAX, 1);
#endif
    const int status = qm::RunQuillmark(argc, argv);
    // Everything of ours has ended by now: the trace is closed, settings and
    // recent files are written, the application is gone. The libraries'
    // own teardown at exit is skipped: Qt's sound output frees its sound
    // server connection while that connection's thread still runs, which
    // now and then aborts the program after it has ended.
    std::fflush(nullptr);
#if defined(QM_LEAK_CHECK)
    __lsan_do_leak_check();  // what the end of the process would have checked
#endif
    std::_Exit(status);
}
