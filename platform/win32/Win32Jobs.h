// The threads behind RunConcurrently: made with CreateThread when first
// needed and kept until the platform goes, each woken by an event of its
// own. Nothing here needs more than Windows 95 and NT 4 offer.
#pragma once

#include <functional>
#include <vector>

namespace kld::win32 {

class JobPool {
 public:
  JobPool() = default;
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  ~JobPool();

  void Run(unsigned count, const std::function<void(unsigned)>& job);

 private:
  struct Worker {
    JobPool* pool;
    unsigned index;  // the job it takes
    void* wake;      // auto-reset event
    void* thread;
  };
  static unsigned long __stdcall Main(void* worker);
  bool AddWorker();

  std::vector<Worker*> workers_;  // workers_[i] takes job i + 1
  void* done_ = nullptr;          // auto-reset event: the last one is done
  volatile long busy_ = 0;
  const std::function<void(unsigned)>* job_ = nullptr;
  volatile bool stop_ = false;
};

// The processors of the machine, at least 1.
unsigned ProcessorCount();

}  // namespace kld::win32
