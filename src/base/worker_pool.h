// A fixed set of threads that run jobs, and a caller that takes the results
// back in its own order. Import and export both hand out independent pieces of
// work (a stretch of text, a run of games) and put the results together in the
// order of the input, so the pool knows nothing but "run this" and "is it done".
//
// The threads block the stop signals (SIGINT, SIGTERM): those are meant for the
// thread that reads the input and decides when the run ends. What a job throws
// (no memory, say) is handed to the caller that waits for it, as if the job
// had run on the caller's own thread. A pool that cannot start a single thread
// runs each job in submit().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

// One piece of work. The pool calls run() once on one of its threads.
class PoolJob {
 public:
  virtual ~PoolJob() = default;
  virtual void run() = 0;

 private:
  friend class WorkerPool;
  bool done_ = false;            // guarded by the pool's mutex
  std::exception_ptr failure_;  // what run() threw, until wait() rethrows it
};

class WorkerPool {
 public:
  // Starts `threads` threads (at least one; fewer, or none, when the system
  // will not start more).
  explicit WorkerPool(int threads);
  // Stops the threads once the job each one runs is done; jobs not started
  // are dropped. Nobody may wait for a job afterwards.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`, which must stay alive until wait(job) has returned.
  void submit(PoolJob& job);
  // Blocks until `job`, submitted before, has run; rethrows what it threw.
  void wait(PoolJob& job);

 private:
  void work();
  static void run_job(PoolJob& job);

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<PoolJob*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Things of which each running job needs one (a parser, a formatter): as
// many as the pool has threads, so a job never waits for one.
template <class T>
class Shelf {
 public:
  void add(std::unique_ptr<T> item) {
    free_.push_back(item.get());
    items_.push_back(std::move(item));
  }
  // One of the things, given back when the lease ends (also when the job
  // that holds it throws).
  class Lease {
   public:
    explicit Lease(Shelf& shelf) : shelf_(shelf), item_(shelf.take()) {}
    ~Lease() { shelf_.give_back(item_); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& item() { return item_; }

   private:
    Shelf& shelf_;
    T& item_;
  };

 private:
  T& take() {
    std::lock_guard<std::mutex> lock(mutex_);
    T* item = free_.back();
    free_.pop_back();
    return *item;
  }
  void give_back(T& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(&item);
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> items_;
  std::vector<T*> free_;
};

// How many jobs a caller keeps handed out to a pool of `threads` threads: two
// for each thread and one more, so that no thread waits while the caller puts
// results together.
inline std::size_t jobs_in_flight(int threads) { return 2 * static_cast<std::size_t>(threads) + 1; }

// The number of CPUs this process may run on (its affinity mask), at least 1.
int usable_cpu_count();

}  // namespace orvane
