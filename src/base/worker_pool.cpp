#include "base/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <csignal>

namespace orvane {

WorkerPool::WorkerPool(int threads) {
  // Threads inherit the signal mask of their creator: block the stop signals
  // while starting them, so that only the calling thread sees them.
  sigset_t stop_signals;
  sigset_t previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  if (threads < 1) threads = 1;
  try {
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // The system will not start more (a limit on threads, no memory): the
    // pool works with those it has, or runs the jobs in submit().
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run_job(PoolJob& job) {
  try {
    job.run();
  } catch (...) {
    job.failure_ = std::current_exception();
  }
}

void WorkerPool::submit(PoolJob& job) {
  if (threads_.empty()) {
    job.failure_ = nullptr;
    run_job(job);
    job.done_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.done_ = false;
    job.failure_ = nullptr;
    queue_.push_back(&job);
  }
  work_ready_.notify_one();
}

void WorkerPool::wait(PoolJob& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  job_done_.wait(lock, [&job] { return job.done_; });
  if (job.failure_) {
    std::exception_ptr failure = std::move(job.failure_);
    job.failure_ = nullptr;
    std::rethrow_exception(failure);
  }
}

void WorkerPool::work() {
  for (;;) {
    PoolJob* job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = queue_.front();
      queue_.pop_front();
    }
    run_job(*job);  // what it throws is kept in the job, written before done_ is set
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done_ = true;
    }
    job_done_.notify_all();
  }
}

int usable_cpu_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

}  // namespace orvane
