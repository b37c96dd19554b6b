// The worker pool hands each job's result back to the waiting caller: what a
// job throws comes out of wait() on the caller's thread, the other jobs still
// run, and a thing taken from a shelf goes back even when its job throws.

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include "base/worker_pool.h"

namespace orvane {
namespace {

struct Counter {
  int uses = 0;
};

struct CountingJob final : PoolJob {
  CountingJob(Shelf<Counter>& shelf_, bool throws_) : shelf(shelf_), throws(throws_) {}
  void run() override {
    Shelf<Counter>::Lease lease(shelf);
    ++lease.item().uses;
    if (throws) throw std::bad_alloc();
    done = true;
  }
  Shelf<Counter>& shelf;
  bool throws;
  bool done = false;
};

TEST(WorkerPool, AThrowingJobRethrowsInWaitAndGivesItsThingBack) {
  for (const int threads : {1, 2, 4}) {
    Shelf<Counter> shelf;
    for (int i = 0; i < threads; ++i) shelf.add(std::make_unique<Counter>());
    std::vector<std::unique_ptr<CountingJob>> jobs;
    WorkerPool pool(threads);
    // Many more jobs than things on the shelf: a thing lost by a throwing job
    // would leave a later job without one.
    for (int i = 0; i < 60; ++i) {
      jobs.push_back(std::make_unique<CountingJob>(shelf, i % 7 == 3));
      pool.submit(*jobs.back());
    }
    int thrown = 0;
    for (int i = 0; i < 60; ++i) {
      try {
        pool.wait(*jobs[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(jobs[static_cast<std::size_t>(i)]->done) << i;
      } catch (const std::bad_alloc&) {
        EXPECT_EQ(i % 7, 3) << i;
        ++thrown;
      }
    }
    EXPECT_EQ(thrown, 9) << threads << " threads";
    // Resubmitted, a job that threw before runs afresh and reports nothing old.
    jobs[3]->throws = false;
    pool.submit(*jobs[3]);
    EXPECT_NO_THROW(pool.wait(*jobs[3]));
    EXPECT_TRUE(jobs[3]->done);
  }
}

}  // namespace
}  // namespace orvane
