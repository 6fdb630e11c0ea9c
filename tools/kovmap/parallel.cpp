// Work spread over threads: jobs are taken in order from a shared counter.
#include <atomic>
#include <mutex>
#include <thread>

#include "kovmap.h"

namespace kovmap {

void RunParallelWorkers(size_t count, int threads, const std::function<void(size_t, int)>& job,
                        const std::function<void(size_t)>& progress) {
  std::atomic<size_t> next{0};
  size_t done = 0;
  std::mutex reporting;
  auto worker = [&](int id) {
    // fetch_add hands each index to exactly one worker. The first value at or past count ends that
    // worker's loop.
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      job(i, id);
      if (!progress) continue;
      // Held while done rises and progress runs, so progress sees 1, 2, 3 in turn and need not
      // lock anything itself.
      std::lock_guard<std::mutex> lock(reporting);
      progress(++done);
    }
  };
  std::vector<std::thread> pool;
  // The calling thread works as id 0, so 8 threads and 3 jobs start only 2 more.
  for (int t = 1; t < threads && size_t(t) < count; t++) pool.emplace_back(worker, t);
  worker(0);
  for (auto& t : pool) t.join();
}

void RunParallel(size_t count, int threads, const std::function<void(size_t)>& job,
                 const std::function<void(size_t)>& progress) {
  RunParallelWorkers(count, threads, [&](size_t i, int) { job(i); }, progress);
}

}  // namespace kovmap
