#pragma once
// The engine's own small pool of worker threads for data-parallel loops.
//
// parallelFor(count, body) runs body(0) … body(count - 1) spread over the
// workers and the calling thread, and returns when all have finished. Several
// threads may call parallelFor at once (concurrent transcriptions share the
// pool); their items interleave over the workers. A call made from inside a
// body runs serially on that thread. Workers spin briefly between loops (a
// decoder step runs hundreds of short loops) and then sleep.
//
// Bodies must not throw. parallelFor does not allocate.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace wordlark::engine {

// A non-owning reference to a callable, cheap to copy.
template <typename Signature>
class FunctionRef;
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>)
    FunctionRef(F&& f)  // NOLINT: implicit by design
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

class ThreadPool {
public:
    // `threads` counts the calling thread: 1 means no workers at all.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }

    void parallelFor(int count, FunctionRef<void(int)> body);

    // Splits [0, total) into about size() × 4 ranges of at least `grain`
    // items (a multiple of `grain`, except the last) and runs body(begin, end).
    void parallelRanges(int total, int grain, FunctionRef<void(int, int)> body);

private:
    struct Job;
    void workerLoop();
    bool runSomething();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    Job* jobs_ = nullptr;  // active jobs, newest first
    std::atomic<unsigned> generation_{0};
    int sleepers_ = 0;
    bool stopping_ = false;
};

}  // namespace wordlark::engine
