#include "host_link/driver_common.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

char* SHAREDMEM_FILE = nullptr;
char SharedMem_KeyStr[256];

namespace {

// The name's token is the first word of at most the first 126 characters of
// VELTRA_GPU_ID.
constexpr std::size_t TOKEN_SPAN = 126;

void mark_consistent(pthread_mutex_t* m) {
    std::printf("I'm(%d) died !\n", static_cast<int>(getpid()));
    pthread_mutex_consistent(m);
}

}  // namespace

void shared_memory_key_init() {
    char token[TOKEN_SPAN + 1] = "";
    if (const char* env = std::getenv("VELTRA_GPU_ID")) {
        std::size_t i = 0;
        while (i < TOKEN_SPAN && env[i] != '\0' &&
               std::isspace(static_cast<unsigned char>(env[i])))
            ++i;
        std::size_t n = 0;
        while (i < TOKEN_SPAN && env[i] != '\0' &&
               !std::isspace(static_cast<unsigned char>(env[i])))
            token[n++] = env[i++];
        token[n] = '\0';
    }
    // At most 254 characters of name.
    std::snprintf(SharedMem_KeyStr, 255, "%s_u%d%s", "/brevantis_shmem",
                  static_cast<int>(getuid()), token);
    SHAREDMEM_FILE = SharedMem_KeyStr;
}

int shared_mutex_lock(pthread_mutex_t* m) {
    for (;;) {
        int rc = pthread_mutex_lock(m);
        if (rc == 0) return 0;
        if (rc == EOWNERDEAD) {
            mark_consistent(m);
            return 0;
        }
        if (rc == EINVAL || rc == ENOTRECOVERABLE) return rc;
        std::printf("%d cannot get mutex\n", static_cast<int>(getpid()));
    }
}

int shared_cond_wait_for(pthread_cond_t* cond, pthread_mutex_t* m, long ms) {
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int rc = pthread_cond_timedwait(cond, m, &until);
    if (rc == EOWNERDEAD) {
        mark_consistent(m);
        return 0;
    }
    if (rc == EINVAL || rc == ENOTRECOVERABLE) return rc;
    return 0;  // signalled, timed out or woken spuriously
}

void shared_param_exit(shared_var* v) {
    link_store(&v->host_state, HOST_CLOSED);
    link_store(&v->host_ready, 0u);
    // Guests wait on the condition with a timeout and look at host_state
    // each time they wake; wake them now. The condition itself is not
    // destroyed: destroying it waits until every waiter has left, and a
    // guest killed while waiting never leaves.
    pthread_cond_broadcast(&v->cond);
    pthread_mutex_destroy(&v->mutex);
    pthread_mutex_destroy(&v->sub_mutex);
    if (SHAREDMEM_FILE == nullptr) shared_memory_key_init();
    shm_unlink(SHAREDMEM_FILE);
}
