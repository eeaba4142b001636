// RunConcurrently on the host: every job once, at the same time, on threads
// that stay for the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/common/TempMachine.h"

namespace kld {
namespace {

TEST(HostJobs, EveryJobRunsOnceAndAllAtTheSameTime) {
  test::TempMachine machine;
  Platform& p = machine.Platform();
  EXPECT_GE(p.SysProcessorCount(), 1u);
  // Counts up and down: threads made for one call serve the next ones.
  for (unsigned count : {1u, 5u, 12u, 3u, 12u, 0u, 40u}) {
    std::vector<std::atomic<int>> calls(count);
    std::atomic<unsigned> arrived{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::thread::id first;
    p.RunConcurrently(count, [&](unsigned job) {
      ++calls[job];
      {
        std::lock_guard<std::mutex> lock(mutex);
        threads.insert(std::this_thread::get_id());
        if (job == 0) first = std::this_thread::get_id();
      }
      // No job gets past this before every one has started: they run at
      // the same time, or this never ends.
      ++arrived;
      while (arrived.load() < count) std::this_thread::yield();
    });
    for (unsigned job = 0; job < count; ++job)
      EXPECT_EQ(1, calls[job].load()) << "job " << job << " of " << count;
    EXPECT_EQ(count, threads.size()) << count;
    if (count > 0) {
      EXPECT_EQ(std::this_thread::get_id(), first) << count;
    }
  }
}

}  // namespace
}  // namespace kld
