/* An LD_PRELOAD probe for the frame fences (tools/fence-probe.sh runs it).
 *
 * The software rasteriser's worker threads signal a frame's fence under its lock: count up,
 * broadcast, unlock. The driver itself sees a fence complete from the count alone when it reuses
 * a scene, so a fence whose last reference goes then can be freed while its last worker is still
 * between the broadcast and the unlock, which then writes into freed memory. The player keeps
 * every fence the driver may still signal with a fence of its own (an EGL sync) until a later
 * one is complete. Two checks:
 *
 * - The race, widened: every PROBE_EVERY-th time (default 5) a fence is completed, its last
 *   worker sleeps 40 ms inside the broadcast, and a free() of that fence meanwhile is reported
 *   with the freeing thread's stack.
 * - Every time, whatever the timing: a rasteriser fence freed that no EGL sync of the player ever
 *   held (the driver sent that work on by itself, a flush the player did not end with a fence of
 *   its own) is reported with the freeing thread's stack.
 *
 * As the process ends (exit or _exit) it prints on standard error "fence probe: armed N times,
 * F freed, U unheld" (N = 0: the probe did not find the rasteriser's signal in this driver build,
 * and proves nothing); each fault has a line of its own too.
 *
 * The call site and the layouts are those of Debian 12's Mesa 22.3.6 (swrast_dri.so): the
 * fence's (condition variable, rank and count; 0x70 bytes), and the 24-byte record an EGL sync's
 * fence is made with (its gallium fence at offset 8). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

extern void __libc_free(void*);
extern void* __libc_calloc(size_t, size_t);

/* Offsets in swrast_dri.so of the return addresses of the fence signal's broadcast and of the
 * fence's allocation; offsets in the fence of its condition variable, its rank (workers that
 * signal it) and its count; sizes of the fence and of the record an EGL sync keeps its fence in,
 * and that record's fence. */
enum
{
    kSignalReturn = 0x10bfb9,
    kFenceMade = 0x6d0c57,
    kCondition = 0x30,
    kRank = 0x64,
    kCount = 0x68,
    kFenceSize = 0x70,
    kSyncFenceSize = 24,
    kSyncFenceFence = 8
};

static int (*gBroadcast)(pthread_cond_t*);
static _Atomic(void*) gSleeping; /* the fence whose last worker sleeps; (void*)1 once freed */
static atomic_int gCompleted;
static atomic_int gArmed;
static atomic_int gFreed;
static atomic_int gUnheld;
static int gEvery = 5;

/* The rasteriser's live fences (a few at a time), and whether a sync of the player held each: a
 * slot is null when free, and slots are only looked at up to the highest one used. Every free()
 * looks for its block here without the lock; a fence's slot changes only as it is made or freed,
 * and the thread that frees it is the one that looks. */
enum
{
    kLiveFences = 256
};
static _Atomic(void*) gLive[kLiveFences];
static unsigned char gHeld[kLiveFences];
static atomic_int gLiveHigh;
static pthread_mutex_t gLiveLock = PTHREAD_MUTEX_INITIALIZER;
static __thread int gInProbe;      /* the probe's own allocations are not looked at */
static __thread void* gSyncRecord; /* the record the sync being made keeps its fence in */
static __thread int gMakingSync;

static void Say(const char* text)
{
    (void)!write(2, text, strlen(text));
}

static void SayStack(const char* what)
{
    Say(what);
    void* frames[48];
    backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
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

static void SayTotals(void)
{
    char line[128];
    snprintf(line, sizeof line, "fence probe: armed %d times, %d freed, %d unheld\n", atomic_load(&gArmed),
             atomic_load(&gFreed), atomic_load(&gUnheld));
    Say(line);
}

__attribute__((destructor)) static void End(void)
{
    SayTotals();
}

/* The player ends with _exit once its quit is done: the totals are said there too. */
void _exit(int status)
{
    SayTotals();
    syscall(SYS_exit_group, status);
    __builtin_unreachable();
}

static int FromDriver(void* returnAddress, long offset)
{
    Dl_info info;
    return dladdr(returnAddress, &info) && info.dli_fname != NULL && strstr(info.dli_fname, "swrast_dri") &&
           (offset < 0 || (char*)returnAddress - (char*)info.dli_fbase == offset);
}

/* The fence's slot, or -1. */
static int FindLive(const void* fence)
{
    const int high = atomic_load(&gLiveHigh);
    for (int i = 0; i < high; ++i)
        if (atomic_load(&gLive[i]) == fence)
            return i;
    return -1;
}

static void AddLive(void* fence)
{
    pthread_mutex_lock(&gLiveLock);
    for (int i = 0; i < kLiveFences; ++i)
        if (atomic_load(&gLive[i]) == NULL)
        {
            gHeld[i] = 0;
            atomic_store(&gLive[i], fence);
            if (i >= atomic_load(&gLiveHigh))
                atomic_store(&gLiveHigh, i + 1);
            break;
        }
    pthread_mutex_unlock(&gLiveLock);
}

void* calloc(size_t count, size_t size)
{
    void* block = __libc_calloc(count, size);
    if (block == NULL || gInProbe)
        return block;
    if (count * size == kFenceSize || (gMakingSync && count * size == kSyncFenceSize))
    {
        gInProbe = 1;
        if (count * size == kFenceSize && FromDriver(__builtin_return_address(0), kFenceMade))
            AddLive(block);
        else if (count * size == kSyncFenceSize && gSyncRecord == NULL &&
                 FromDriver(__builtin_return_address(0), -1))
            gSyncRecord = block;
        gInProbe = 0;
    }
    return block;
}

/* The player's EGL syncs, through eglGetProcAddress: each marks the fence it holds. */
typedef void* (*CreateSync)(void*, unsigned, const int*);
static CreateSync gCreateSync;

static void* CreateSyncHeld(void* display, unsigned type, const int* attributes)
{
    gMakingSync = 1;
    gSyncRecord = NULL;
    void* sync = gCreateSync(display, type, attributes);
    gMakingSync = 0;
    if (sync != NULL && gSyncRecord != NULL)
    {
        void* fence = *(void**)((char*)gSyncRecord + kSyncFenceFence);
        pthread_mutex_lock(&gLiveLock);
        const int slot = FindLive(fence);
        if (slot >= 0)
            gHeld[slot] = 1;
        pthread_mutex_unlock(&gLiveLock);
    }
    return sync;
}

typedef void (*AnyFunction)(void);
AnyFunction eglGetProcAddress(const char* name)
{
    static AnyFunction (*real)(const char*);
    if (real == NULL)
        real = (AnyFunction(*)(const char*))dlsym(RTLD_NEXT, "eglGetProcAddress");
    AnyFunction function = real != NULL ? real(name) : NULL;
    if (function != NULL && strcmp(name, "eglCreateSyncKHR") == 0)
    {
        gCreateSync = (CreateSync)function;
        return (AnyFunction)CreateSyncHeld;
    }
    return function;
}

int pthread_cond_broadcast(pthread_cond_t* condition)
{
    if (gBroadcast == NULL)
        gBroadcast = (int (*)(pthread_cond_t*))dlsym(RTLD_NEXT, "pthread_cond_broadcast");
    if (FromDriver(__builtin_return_address(0), kSignalReturn))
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
    if (block != NULL && !gInProbe)
    {
        if (block == atomic_load(&gSleeping))
        {
            atomic_store(&gSleeping, (void*)1);
            gInProbe = 1;
            SayStack("fence probe: the freeing thread's stack:\n");
            gInProbe = 0;
        }
        int unheld = 0;
        const int live = FindLive(block);
        if (live >= 0)
        {
            pthread_mutex_lock(&gLiveLock);
            unheld = !gHeld[live] && *(unsigned*)((char*)block + kRank) > 0;
            atomic_store(&gLive[live], NULL);
            pthread_mutex_unlock(&gLiveLock);
        }
        if (unheld && atomic_fetch_add(&gUnheld, 1) < 3)
        {
            gInProbe = 1;
            SayStack("fence probe: a fence of the rasteriser's that no fence of the player held was "
                     "freed; the freeing thread's stack:\n");
            gInProbe = 0;
        }
    }
    __libc_free(block);
}
