#include "dispatch/ThreadDispatcher.h"

namespace wordlark::dispatch {

double SteadyClock::now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TaskHeap::push(double delaySeconds, Task task, std::shared_ptr<WorkItem> item) {
    auto deadline = std::chrono::steady_clock::now();
    if (delaySeconds > 0) {
        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(delaySeconds));
    }
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        heap_.push(Entry{deadline, nextSequence_++, std::move(task), std::move(item)});
    }
    wake_.notify_one();
}

void TaskHeap::serve() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        if (heap_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto deadline = heap_.top().deadline;
        if (std::chrono::steady_clock::now() < deadline) {
            wake_.wait_until(lock, deadline);
            continue;
        }
        Entry entry = std::move(const_cast<Entry&>(heap_.top()));
        heap_.pop();
        lock.unlock();
        if (!entry.item || !entry.item->isCancelled()) entry.task();
        entry = {};  // release captures outside the lock
        lock.lock();
    }
}

void TaskHeap::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        heap_ = {};
    }
    wake_.notify_all();
}

ThreadQueue::ThreadQueue(std::string label, unsigned workers) : label_(std::move(label)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { heap_.serve(); });
}

ThreadQueue::~ThreadQueue() { stop(); }

void ThreadQueue::stop() {
    heap_.stop();
    for (auto& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

void ThreadQueue::async(Task task) { heap_.push(0, std::move(task), nullptr); }

std::shared_ptr<WorkItem> ThreadQueue::asyncAfter(double seconds, Task task) {
    auto item = std::make_shared<WorkItem>();
    heap_.push(seconds, std::move(task), item);
    return item;
}

void MainLoop::run() { heap_.serve(); }

void MainLoop::quit() { heap_.stop(); }

void MainLoop::async(Task task) { heap_.push(0, std::move(task), nullptr); }

std::shared_ptr<WorkItem> MainLoop::asyncAfter(double seconds, Task task) {
    auto item = std::make_shared<WorkItem>();
    heap_.push(seconds, std::move(task), item);
    return item;
}

ThreadDispatcher::ThreadDispatcher(Queue& mainQueue, unsigned poolWorkers)
    : main_(mainQueue), global_("global", poolWorkers) {}

std::shared_ptr<Queue> ThreadDispatcher::makeSerialQueue(std::string label) {
    return std::make_shared<ThreadQueue>(std::move(label), 1);
}

}  // namespace wordlark::dispatch
