// SPDX-License-Identifier: MIT
#include "common/threadname.h"

#include <pthread.h>

#include <string>

void nameThisThread(const char* name)
{
#if defined(__APPLE__)
    pthread_setname_np(name);
#elif defined(__linux__)
    // Longer names are refused, not cut: cut them here.
    const std::string shortened = std::string(name).substr(0, 15);
    pthread_setname_np(pthread_self(), shortened.c_str());
#else
    (void)name;
#endif
}
