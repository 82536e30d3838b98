/*
 * Spreads the items of a loop over the calling thread and a set of workers, which claim indices
 * one by one from a shared counter. parallelFor keeps its Job on its own stack, links it into
 * jobs_ and bumps generation_, which tells spinning and sleeping workers to look again. Workers
 * join a listed job through runSomething, and the caller returns only after unlinking the job and
 * seeing its users drop to zero. The job list, sleepers_ and stopping_ are touched only under
 * mutex_.
 */
#include "engine/ThreadPool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WORDLARK_PAUSE() _mm_pause()
#else
#define WORDLARK_PAUSE() std::this_thread::yield()
#endif

namespace wordlark::engine {
namespace {

// Per thread, not per pool: a loop started from inside a body runs serially whichever pool it is
// given to.
thread_local bool insideBody = false;

constexpr auto kSpinTime = std::chrono::microseconds(200);

}  // namespace

struct ThreadPool::Job {
    FunctionRef<void(int)> body;
    int count;
    // May run past count, since each thread that finds no item left has still added one.
    std::atomic<int> next{0};
    std::atomic<int> users{0};  // workers holding a pointer to this job
    Job* nextJob = nullptr;
};

ThreadPool::ThreadPool(int threads) {
    for (int i = 1; i < std::max(threads, 1); ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (auto& worker : workers_) worker.join();
}

void ThreadPool::parallelFor(int count, FunctionRef<void(int)> body) {
    if (count <= 0) return;
    if (count == 1 || workers_.empty() || insideBody) {
        for (int i = 0; i < count; ++i) body(i);
        return;
    }
    Job job{body, count};
    bool anyoneSleeping;
    {
        std::lock_guard lock(mutex_);
        job.nextJob = jobs_;
        jobs_ = &job;
        generation_.fetch_add(1, std::memory_order_release);
        anyoneSleeping = sleepers_ > 0;
    }
    if (anyoneSleeping) wake_.notify_all();

    insideBody = true;
    for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < count;) body(i);
    insideBody = false;

    {
        // Once the job is unlinked no further worker can find it, so users can only fall and the
        // Job may leave this stack at zero.
        std::lock_guard lock(mutex_);
        for (Job** p = &jobs_; *p; p = &(*p)->nextJob) {
            if (*p == &job) {
                *p = job.nextJob;
                break;
            }
        }
    }
    // Workers that took items finish them and then let go of the job. One
    // that the system took off its CPU needs a CPU back: after a short
    // spin, the wait yields.
    for (int i = 0; job.users.load(std::memory_order_acquire) != 0; ++i) {
        WORDLARK_PAUSE();
        if (i >= 64) std::this_thread::yield();
    }
}

void ThreadPool::parallelRanges(int total, int grain, FunctionRef<void(int, int)> body) {
    if (total <= 0) return;
    grain = std::max(grain, 1);
    // For 1000 items, grain 16 and size() 4: 16 pieces, a step of 63 rounded up to 64, and 16
    // ranges, the last being [960, 1000).
    const int pieces = std::max(1, std::min((total + grain - 1) / grain, size() * 4));
    int step = (total + pieces - 1) / pieces;
    step = (step + grain - 1) / grain * grain;
    const int count = (total + step - 1) / step;
    parallelFor(count, [&](int i) { body(i * step, std::min(total, (i + 1) * step)); });
}

bool ThreadPool::runSomething() {
    Job* job = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (Job* j = jobs_; j; j = j->nextJob) {
            if (j->next.load(std::memory_order_relaxed) < j->count) {
                job = j;
                break;
            }
        }
        if (!job) return false;
        // Counted before the lock is released; otherwise the caller could unlink the job, see no
        // users and destroy it.
        job->users.fetch_add(1, std::memory_order_relaxed);
    }
    insideBody = true;
    for (int i; (i = job->next.fetch_add(1, std::memory_order_relaxed)) < job->count;) job->body(i);
    insideBody = false;
    job->users.fetch_sub(1, std::memory_order_release);
    return true;
}

void ThreadPool::workerLoop() {
    for (;;) {
        // Read before looking for work, so a job published after the search still shows as a
        // change and is not slept through.
        const unsigned seen = generation_.load(std::memory_order_acquire);
        if (runSomething()) continue;
        // Nothing to do: spin a little, new work usually follows quickly.
        const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
        bool changed = false;
        // Yielding now and then leaves the CPU to other work, among it a
        // worker of this pool still busy with the last loop.
        for (int i = 0; !changed; ++i) {
            WORDLARK_PAUSE();
            changed = generation_.load(std::memory_order_acquire) != seen;
            if ((i & 63) == 63) {
                if (std::chrono::steady_clock::now() > spinUntil) break;
                std::this_thread::yield();
            }
        }
        if (changed) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        std::unique_lock lock(mutex_);
        // Catches a stop whose bump came before `seen` was read, which the spin above cannot
        // notice.
        if (stopping_) return;
        ++sleepers_;
        wake_.wait(lock, [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; });
        --sleepers_;
        if (stopping_) return;
    }
}

}  // namespace wordlark::engine
