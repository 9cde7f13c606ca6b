/* An LD_PRELOAD probe for the headless frame fences (tools/fence-probe.sh runs it).
 *
 * The software rasteriser's worker threads signal a frame's fence under its lock: count up,
 * broadcast, unlock. A waiter can see the fence complete from the count alone, so a fence the
 * player lets go of too early can be freed while its last worker is still between the broadcast
 * and the unlock, which then writes into freed memory. The window is a few instructions wide;
 * this probe widens it: every PROBE_EVERY-th time (default 5) a fence is completed, its last worker
 * sleeps 40 ms inside the broadcast, and a free() of that fence meanwhile is reported with the
 * freeing thread's stack. At exit it prints "fence probe: armed N times" on standard error
 * (N = 0: the probe did not find the rasteriser's signal in this driver build, and proves nothing)
 * and "fence probe: a fence was freed while its last worker was inside its signal" for each fault.
 *
 * The call site and the fence's layout are those of Debian 12's Mesa 22.3.6 (swrast_dri.so). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void __libc_free(void*);

/* Offset in swrast_dri.so of the return address of the fence signal's broadcast; offsets in the
 * fence of its condition variable, its rank (workers that signal it) and its count. */
enum
{
    kSignalReturn = 0x10bfb9,
    kCondition = 0x30,
    kRank = 0x64,
    kCount = 0x68
};

static int (*gBroadcast)(pthread_cond_t*);
static _Atomic(void*) gSleeping; /* the fence whose last worker sleeps; (void*)1 once freed */
static atomic_int gCompleted;
static atomic_int gArmed;
static atomic_int gFreed;
static int gEvery = 5;

static void Say(const char* text)
{
    (void)!write(2, text, strlen(text));
}

__attribute__((constructor)) static void Start(void)
{
    void* frames[4];
    backtrace(frames, 4); /* loads the unwinder here, not inside free() */
    const char* every = getenv("PROBE_EVERY");
    if (every != NULL && atoi(every) > 0)
        gEvery = atoi(every);
    gBroadcast = (int (*)(pthread_cond_t*))dlsym(RTLD_NEXT, "pthread_cond_broadcast");
}

__attribute__((destructor)) static void End(void)
{
    char line[96];
    snprintf(line, sizeof line, "fence probe: armed %d times, %d freed\n", atomic_load(&gArmed),
             atomic_load(&gFreed));
    Say(line);
}

static int IsFenceSignal(void* returnAddress)
{
    Dl_info info;
    return dladdr(returnAddress, &info) && info.dli_fname != NULL && strstr(info.dli_fname, "swrast_dri") &&
           (char*)returnAddress - (char*)info.dli_fbase == kSignalReturn;
}

int pthread_cond_broadcast(pthread_cond_t* condition)
{
    if (gBroadcast == NULL)
        gBroadcast = (int (*)(pthread_cond_t*))dlsym(RTLD_NEXT, "pthread_cond_broadcast");
    if (IsFenceSignal(__builtin_return_address(0)))
    {
        unsigned char* fence = (unsigned char*)condition - kCondition;
        const unsigned rank = *(unsigned*)(fence + kRank), count = *(unsigned*)(fence + kCount);
        void* none = NULL;
        if (rank >= 1 && rank <= 64 && count == rank && atomic_fetch_add(&gCompleted, 1) % gEvery == 0 &&
            atomic_compare_exchange_strong(&gSleeping, &none, fence))
        {
            atomic_fetch_add(&gArmed, 1);
            usleep(40000);
            void* still = fence;
            if (!atomic_compare_exchange_strong(&gSleeping, &still, NULL))
            {
                atomic_fetch_add(&gFreed, 1);
                Say("fence probe: a fence was freed while its last worker was inside its signal\n");
                atomic_store(&gSleeping, NULL);
            }
        }
    }
    return gBroadcast(condition);
}

void free(void* block)
{
    if (block != NULL && block == atomic_load(&gSleeping))
    {
        atomic_store(&gSleeping, (void*)1);
        Say("fence probe: the freeing thread's stack:\n");
        void* frames[48];
        backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
    }
    __libc_free(block);
}
