// The threads behind RunConcurrently: made when first needed and kept
// until the platform goes, so that a job starts at once on one that waits.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kld::host {

class JobPool {
 public:
  JobPool() = default;
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  ~JobPool();

  void Run(unsigned count, const std::function<void(unsigned)>& job);

 private:
  // Thread index - 1 takes job index of each round that has one.
  void Work(unsigned index);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::vector<std::thread> threads_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned count_ = 0;  // jobs of this round that go to threads, plus 1
  unsigned round_ = 0;
  unsigned busy_ = 0;  // threads not yet done with this round
  bool stop_ = false;
};

// The processors this process may run on, at least 1.
unsigned ProcessorCount();

}  // namespace kld::host
