#pragma once
// Wall clock includes other processes on a shared machine; the thread's
// CPU time is a frame's own cost.

#include <ctime>

inline double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
