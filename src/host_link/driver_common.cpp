/*
 * Builds the shared-memory object name, takes the record's process-shared robust mutexes while
 * recovering from a dead owner, and waits on or wakes the record's words by futex.
 * shared_memory_key_init fills the name from the real user id and the first word of VELTRA_GPU_ID.
 * lock_robust underlies both lock calls; only record_mutex_lock voids the request a dead owner
 * left. shared_param_exit closes the record and removes the name, building it first if it was
 * never set.
 */
#include "host_link/driver_common.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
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
        // Both loops share i and stop at TOKEN_SPAN, so n stays at most 126 and token[n] fits. For
        // example, uid 1000 and "  3 x" give "/brevantis_shmem_u10003".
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

namespace {

int lock_robust(pthread_mutex_t* m, bool* owner_died) {
    for (;;) {
        int rc = pthread_mutex_lock(m);
        if (rc == 0) return 0;
        // The caller holds the mutex now; making it consistent keeps later locks working, and
        // owner_died lets the caller void the dead owner's request.
        if (rc == EOWNERDEAD) {
            mark_consistent(m);
            *owner_died = true;
            return 0;
        }
        if (rc == EINVAL || rc == ENOTRECOVERABLE) return rc;
        // Any other error is reported and the lock retried.
        std::printf("%d cannot get mutex\n", static_cast<int>(getpid()));
    }
}

}  // namespace

int shared_mutex_lock(pthread_mutex_t* m) {
    bool owner_died = false;
    return lock_robust(m, &owner_died);
}

int record_mutex_lock(shared_var* v) {
    bool owner_died = false;
    const int rc = lock_robust(&v->mutex, &owner_died);
    if (rc == 0 && owner_died) record_taken_over(v);
    return rc;
}

void link_wait(std::uint32_t* word, std::uint32_t expected, long ms) {
    if (ms < 0) ms = 0;
    timespec rel;
    // For example, 1500 ms becomes 1 s and 500000000 ns.
    rel.tv_sec = ms / 1000;
    rel.tv_nsec = (ms % 1000) * 1000000L;
    // Not FUTEX_PRIVATE: the word lives in a mapping shared between
    // processes. EAGAIN (the word has changed), EINTR and ETIMEDOUT all
    // simply return.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &rel, nullptr, 0);
}

void link_wake(std::uint32_t* word) {
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void shared_param_exit(shared_var* v) {
    link_store(&v->host_state, HOST_CLOSED);
    link_store(&v->host_ready, 0u);
    link_wake(&v->host_state);
    if (SHAREDMEM_FILE == nullptr) shared_memory_key_init();
    shm_unlink(SHAREDMEM_FILE);
}
