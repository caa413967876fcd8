// Worker threads that stay for the whole render session: started when a render first needs them
// and parked between renders, so that a render costs no thread start and no join.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace renderer {

class ThreadPool {
 public:
  ThreadPool() = default;
  ~ThreadPool();  // stops and joins the workers
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The renderer's pool, for every render of the process.
  static ThreadPool& shared();

  // Runs task(0) .. task(count - 1) at once and returns when all have returned: task(0) on the
  // calling thread, the others on parked workers (started now if there are too few). One job at
  // a time: while the pool is busy (a render inside a render, or renders from several threads)
  // the job gets threads of its own for this call. The task must not throw; count >= 1.
  void run(int count, const std::function<void(int)>& task);

  // Threads this pool has started since it was made (parked ones included).
  std::uint64_t threads_started() const;

 private:
  void worker(int index);

  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;   // worker k runs task(k + 1)
  std::mutex busy_;                    // held for the length of a job
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;                      // workers that take part in the current job, plus the caller
  int running_ = 0;                    // workers still working on it
  std::uint64_t generation_ = 0;       // one per job
  std::uint64_t started_ = 0;
  bool stopping_ = false;
};

// Runs work(thread, item) for every item in [0, items) on `threads` threads of the shared pool,
// the calling thread being thread 0; the only shared, written value is the item counter.
// Progress, when given, is reported from thread 0 after each of its items and with 1.0 at the
// end. The first exception (the callers' callbacks', passed on to them) stops the others after
// their item and is rethrown here.
void run_items(int items, int threads, const std::function<void(int thread, int item)>& work,
               const std::function<void(double)>& progress = {});

}  // namespace renderer
