/*
 * Puts the thread classes on Win32 calls: SRW locks, condition variables and kernel threads. The
 * lock objects live on the heap behind impl_, while a Thread stores the handle itself there. Start
 * passes the function and its context to ThreadMain in a small heap block that the new thread
 * frees.
 */
#include <windows.h>

#include "common/platform/threads.h"

namespace sfxtools::platform {

unsigned ProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    unsigned count = 0;
    // Each round clears the lowest set bit, so a mask of 1011 goes to 1010, 1000 and 0: 3
    // processors.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        for (; process; process &= process - 1) ++count;
    return count > 0 ? count : 1;
}

// SRW locks and condition variables need no clean-up of their own.
Mutex::Mutex() : impl_(new SRWLOCK(SRWLOCK_INIT)) {}
Mutex::~Mutex() { delete static_cast<SRWLOCK*>(impl_); }
void Mutex::Lock() { AcquireSRWLockExclusive(static_cast<SRWLOCK*>(impl_)); }
void Mutex::Unlock() { ReleaseSRWLockExclusive(static_cast<SRWLOCK*>(impl_)); }

Condition::Condition() : impl_(new CONDITION_VARIABLE(CONDITION_VARIABLE_INIT)) {}
Condition::~Condition() { delete static_cast<CONDITION_VARIABLE*>(impl_); }

void Condition::Wait(Mutex& mutex) {
    // Flags of 0 mean the lock is held exclusively, as Lock takes it.
    SleepConditionVariableSRW(static_cast<CONDITION_VARIABLE*>(impl_), static_cast<SRWLOCK*>(mutex.impl_), INFINITE,
                              0);
}

void Condition::WakeAll() { WakeAllConditionVariable(static_cast<CONDITION_VARIABLE*>(impl_)); }

namespace {

struct StartInfo {
    void (*run)(void*);
    void* context;
};

DWORD WINAPI ThreadMain(void* parameter) {
    StartInfo start = *static_cast<StartInfo*>(parameter);
    delete static_cast<StartInfo*>(parameter);
    start.run(start.context);
    return 0;
}

}  // namespace

bool Thread::Start(void (*run)(void*), void* context) {
    Join();
    // On the heap because Start may return before the thread reads it. ThreadMain owns it once
    // CreateThread succeeds; otherwise it is deleted here.
    auto* start = new StartInfo{run, context};
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
    if (!thread) {
        delete start;
        return false;
    }
    impl_ = thread;
    return true;
}

void Thread::Join() {
    if (!impl_) return;
    WaitForSingleObject(static_cast<HANDLE>(impl_), INFINITE);
    CloseHandle(static_cast<HANDLE>(impl_));
    impl_ = nullptr;
}

}  // namespace sfxtools::platform
