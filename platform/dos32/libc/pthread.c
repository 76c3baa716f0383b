/* platform/dos32/libc/pthread.c - stand-ins for the pthread calls of the C++ runtime: DOS has
   one thread, so a lock is always free and a once-call runs at the first call. The runtime
   sees no threads (there is no __pthread_key_create), so it rarely calls these at all. */
#include <pthread.h>
#include <signal.h>

int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* a) { (void)m, (void)a; return 0; }
int pthread_mutex_destroy(pthread_mutex_t* m) { (void)m; return 0; }
int pthread_mutex_lock(pthread_mutex_t* m) { (void)m; return 0; }
int pthread_mutex_trylock(pthread_mutex_t* m) { (void)m; return 0; }
int pthread_mutex_unlock(pthread_mutex_t* m) { (void)m; return 0; }
int pthread_cond_broadcast(pthread_cond_t* c) { (void)c; return 0; }
int pthread_cond_signal(pthread_cond_t* c) { (void)c; return 0; }
int pthread_cond_destroy(pthread_cond_t* c) { (void)c; return 0; }
int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) { (void)c, (void)m; return 0; }
pthread_t pthread_self(void) { return 1; }
int pthread_equal(pthread_t a, pthread_t b) { return a == b; }

int pthread_once(pthread_once_t* once, void (*function)(void)) {
    if (*once == 0) {
        *once = 1;
        function();
    }
    return 0;
}

int sigfillset(sigset_t* set) {
    for (unsigned i = 0; i < sizeof set->__val / sizeof set->__val[0]; ++i) set->__val[i] = ~0ul;
    return 0;
}

int sigemptyset(sigset_t* set) {
    for (unsigned i = 0; i < sizeof set->__val / sizeof set->__val[0]; ++i) set->__val[i] = 0;
    return 0;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
    (void)how, (void)set;
    if (old) sigemptyset(old);
    return 0;
}
