// Time and peak memory of one SZDD encoding:
//
//   szdd_encode [--jobs N] [--stream] FILE
//
// Reads FILE, then encodes it once with N jobs (threads of a pool; 1: no
// runner) into memory, or with --stream into a sink that keeps nothing.
// Prints one line: input bytes, jobs, seconds, MB/s, the encoder's peak
// memory beyond the input (the resident high-water mark, reset after the
// input is read) per input byte, the output size and its FNV-1a digest.
// Built against an encoder without jobs (KLD_SZDD_WITHOUT_JOBS) it takes
// neither option, for the numbers before.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "szdd/Szdd.h"

namespace {

// Resident kilobytes: "VmRSS" now or "VmHWM" the peak.
long StatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.compare(0, std::strlen(key), key) == 0)
      return std::atol(line.c_str() + std::strlen(key) + 1);
  return -1;
}

#ifndef KLD_SZDD_WITHOUT_JOBS
class Pool : public kld::szdd::JobRunner {
 public:
  explicit Pool(unsigned width) : width_(width) {
    for (unsigned i = 1; i < width; ++i)
      threads_.emplace_back([this, i] { Work(i); });
  }
  ~Pool() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  unsigned Width() override { return width_; }
  void Run(unsigned count, const std::function<void(unsigned)>& job) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      count_ = count;
      busy_ = static_cast<unsigned>(threads_.size());
      ++round_;
    }
    start_.notify_all();
    job(0);
    for (unsigned i = width_; i < count; ++i) job(i);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }

 private:
  void Work(unsigned index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (unsigned seen = 0;;) {
      start_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      if (index < count_) {
        lock.unlock();
        (*job_)(index);
        lock.lock();
      }
      if (--busy_ == 0) done_.notify_one();
    }
  }

  unsigned width_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const std::function<void(unsigned)>* job_ = nullptr;
  unsigned count_ = 0, round_ = 0, busy_ = 0;
  bool stop_ = false;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = 1;
  bool stream = false;
  const char* path = nullptr;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--jobs") == 0 && a + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++a])));
    } else if (std::strcmp(argv[a], "--stream") == 0) {
      stream = true;
    } else {
      path = argv[a];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: %s [--jobs N] [--stream] FILE\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  std::fseek(f, 0, SEEK_END);
  std::vector<uint8_t> data(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  const size_t got = std::fread(data.data(), 1, data.size(), f);
  std::fclose(f);
  if (got != data.size()) return 1;

#ifndef KLD_SZDD_WITHOUT_JOBS
  Pool pool(jobs);
  kld::szdd::JobRunner* runner = jobs > 1 ? &pool : nullptr;
#endif
  // The high-water mark from here on.
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = StatusKb("VmRSS:");
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t digest = 1469598103934665603ull;
  size_t outSize = 0;
  auto fold = [&](const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      digest ^= bytes[i];
      digest *= 1099511628211ull;
    }
    outSize += n;
    return true;
  };
#ifndef KLD_SZDD_WITHOUT_JOBS
  if (stream) {
    kld::szdd::CompressTo(data.data(), data.size(), 0, fold, runner);
  } else {
    const std::vector<uint8_t> out =
        kld::szdd::Compress(data.data(), data.size(), 0, runner);
    fold(out.data(), out.size());
  }
#else
  if (stream) return 2;
  const std::vector<uint8_t> out =
      kld::szdd::Compress(data.data(), data.size(), 0);
  fold(out.data(), out.size());
#endif
  // The mark stays at the peak once the output is gone.
  const long peak = StatusKb("VmHWM:");
  const double s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
          .count();
  std::printf("%zu %u %.3f %.1f %.2f %zu %016llx\n", data.size(), jobs, s,
              data.size() / s / 1e6,
              (peak - before) * 1024.0 / static_cast<double>(data.size()),
              outSize, static_cast<unsigned long long>(digest));
  return 0;
}
