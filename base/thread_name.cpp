/*
 * Names the calling thread through pthreads, cut to the 15 bytes Linux allows before the
 * terminator.
 */
#include "base/thread_name.h"

#include <pthread.h>
#include <string>

namespace base::thread_name {

void set(std::string_view name) {
    std::string kept(name.substr(0, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace base::thread_name
