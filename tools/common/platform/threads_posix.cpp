/*
 * Puts the thread classes on the C++ standard library. Each Mutex, Condition and Thread keeps its
 * std object on the heap behind a void pointer, which the methods cast back to its type. Join
 * clears a Thread's pointer, so the same object can be started again.
 */
#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/platform/threads.h"

namespace sfxtools::platform {

unsigned ProcessorCount() {
    // The affinity mask, not the machine: taskset and containers narrow it.
    cpu_set_t set;
    // A cpu_set_t has a fixed size: where the kernel's mask is larger the call fails, and the
    // library's count, which may be 0, serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

Mutex::Mutex() : impl_(new std::mutex) {}
Mutex::~Mutex() { delete static_cast<std::mutex*>(impl_); }
void Mutex::Lock() { static_cast<std::mutex*>(impl_)->lock(); }
void Mutex::Unlock() { static_cast<std::mutex*>(impl_)->unlock(); }

Condition::Condition() : impl_(new std::condition_variable) {}
Condition::~Condition() { delete static_cast<std::condition_variable*>(impl_); }

void Condition::Wait(Mutex& mutex) {
    // Takes over the lock the caller holds; locking again here would be undefined.
    std::unique_lock<std::mutex> lock(*static_cast<std::mutex*>(mutex.impl_), std::adopt_lock);
    static_cast<std::condition_variable*>(impl_)->wait(lock);
    lock.release();  // the caller still holds it
}

void Condition::WakeAll() { static_cast<std::condition_variable*>(impl_)->notify_all(); }

bool Thread::Start(void (*run)(void*), void* context) {
    Join();
    try {
        // If this throws, impl_ stays null and Join has nothing to wait for.
        impl_ = new std::thread(run, context);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join() {
    auto* thread = static_cast<std::thread*>(impl_);
    if (!thread) return;
    thread->join();
    delete thread;
    impl_ = nullptr;
}

}  // namespace sfxtools::platform
