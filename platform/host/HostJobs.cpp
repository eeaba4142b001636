#include "platform/host/HostJobs.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/host/HostState.h"

namespace kld {
namespace host {

JobPool::~JobPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void JobPool::Work(unsigned index) {
  std::unique_lock<std::mutex> lock(mutex_);
  unsigned seen = 0;
  for (;;) {
    start_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) return;
    seen = round_;
    if (index >= count_) continue;
    const std::function<void(unsigned)>& job = *job_;
    lock.unlock();
    job(index);
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void JobPool::Run(unsigned count, const std::function<void(unsigned)>& job) {
  if (count == 0) return;
  unsigned onThreads = 1;
  if (count > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (threads_.size() + 1 < count) {
      const unsigned index = static_cast<unsigned>(threads_.size()) + 1;
      try {
        threads_.emplace_back(&JobPool::Work, this, index);
      } catch (const std::system_error&) {
        break;  // no more threads: the calling thread takes the rest
      }
    }
    onThreads = std::min(count, static_cast<unsigned>(threads_.size()) + 1);
    job_ = &job;
    count_ = onThreads;
    busy_ = onThreads - 1;
    ++round_;
  }
  if (onThreads > 1) start_.notify_all();
  job(0);
  for (unsigned i = onThreads; i < count; ++i) job(i);
  if (onThreads > 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }
}

unsigned ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

}  // namespace host

unsigned HostPlatform::SysProcessorCount() { return host::ProcessorCount(); }

void HostPlatform::RunConcurrently(unsigned count,
                                   const std::function<void(unsigned)>& job) {
  state_->jobs.Run(count, job);
}

}  // namespace kld
