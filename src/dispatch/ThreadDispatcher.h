#pragma once
// Real-time queues on std::thread.
//
// ThreadQueue: one or more worker threads serving a deadline-ordered heap
// (one worker = a serial queue). MainLoop: the same heap served by the thread
// that calls run() — the plain main loop of the headless program and the
// command-line tool; the application replaces it with the Qt event loop.

#include "dispatch/Queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <queue>
#include <thread>
#include <vector>

namespace wordlark::dispatch {

class SteadyClock final : public Clock {
public:
    double now() const override;
};

// A thread-safe heap of tasks ordered by deadline, then by submission.
class TaskHeap {
public:
    void push(double delaySeconds, Task task, std::shared_ptr<WorkItem> item);
    // Runs tasks as they fall due until stop(); returns afterwards.
    void serve();
    void stop();

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Entry {
        TimePoint deadline;
        std::uint64_t sequence;
        Task task;
        std::shared_ptr<WorkItem> item;
        bool operator>(const Entry& other) const {
            return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
        }
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
    std::uint64_t nextSequence_ = 0;
    bool stopped_ = false;
};

class ThreadQueue final : public Queue {
public:
    ThreadQueue(std::string label, unsigned workers = 1);
    // Drops pending work and joins the workers. Must not run on one of them.
    ~ThreadQueue() override;
    // The same, ahead of destruction: later work is dropped as it comes.
    void stop();

    void async(Task task) override;
    std::shared_ptr<WorkItem> asyncAfter(double seconds, Task task) override;
    const std::string& label() const override { return label_; }

private:
    std::string label_;
    TaskHeap heap_;
    std::vector<std::thread> workers_;
};

class MainLoop final : public Queue {
public:
    explicit MainLoop(std::string label = "main") : label_(std::move(label)) {}

    // Serves the queue on the calling thread until quit().
    void run();
    // May be called from any thread, including from a task.
    void quit();

    void async(Task task) override;
    std::shared_ptr<WorkItem> asyncAfter(double seconds, Task task) override;
    const std::string& label() const override { return label_; }

private:
    std::string label_;
    TaskHeap heap_;
};

// Main queue on a MainLoop (or any queue the caller supplies), a global pool
// of two workers, serial queues on their own threads.
class ThreadDispatcher final : public Dispatcher {
public:
    explicit ThreadDispatcher(Queue& mainQueue, unsigned poolWorkers = 2);

    Queue& mainQueue() override { return main_; }
    Queue& globalQueue() override { return global_; }
    std::shared_ptr<Queue> makeSerialQueue(std::string label) override;
    const Clock& clock() const override { return clock_; }

    // Ends the global pool: its running tasks finish, pending and later
    // ones are dropped. The program calls it once its main loop has ended,
    // before it destroys the services those tasks use.
    void stop() { global_.stop(); }

private:
    Queue& main_;
    SteadyClock clock_;
    ThreadQueue global_;
};

}  // namespace wordlark::dispatch
