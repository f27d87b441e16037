// Threads for the compression workers. MinGW's default (win32) thread model
// has no std::thread, std::mutex or std::condition_variable, so the tool asks
// the system through these few classes: the standard ones on Linux
// (threads_posix.cpp), CreateThread, SRW locks and condition variables on
// Windows (threads_windows.cpp).
#pragma once

namespace sfxtools::platform {

// The processors this process may run on (at least 1).
unsigned ProcessorCount();

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void Lock();
    void Unlock();

private:
    friend class Condition;
    void* impl_;
};

// Holds a Mutex for a scope.
class Locked {
public:
    explicit Locked(Mutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~Locked() { mutex_.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Mutex& mutex_;
};

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // Releases `mutex` (held by the caller) while waiting; may wake without
    // a signal, so callers wait in a loop on their own test.
    void Wait(Mutex& mutex);
    void WakeAll();

private:
    void* impl_;
};

// A thread running `run(context)`; Join waits for it to return.
class Thread {
public:
    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool Start(void (*run)(void*), void* context);
    void Join();

private:
    void* impl_ = nullptr;
};

}  // namespace sfxtools::platform
