#include "renderer/tracing/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include <system_error>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace renderer {

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::uint64_t ThreadPool::threads_started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

void ThreadPool::worker(int index) {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index + 1 >= count_) continue;  // not needed for this job
    const std::function<void(int)>* task = task_;
    lock.unlock();
    (*task)(index + 1);
    lock.lock();
    if (--running_ == 0) done_.notify_one();
  }
}

void ThreadPool::run(int count, const std::function<void(int)>& task) {
  if (count <= 1) {
    task(0);
    return;
  }
  // Indexes no thread could be started for run here after task(0): each index runs once.
  int first_left = count;
  std::unique_lock<std::mutex> job(busy_, std::try_to_lock);
  if (!job.owns_lock()) {
    // Busy with another job: this one runs on threads of its own, as renders did before the pool.
    std::vector<std::thread> own;
    own.reserve(static_cast<std::size_t>(count - 1));
    try {
      for (int k = 1; k < count; ++k) own.emplace_back(task, k);
    } catch (const std::system_error&) {
      first_left = static_cast<int>(own.size()) + 1;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      started_ += own.size();
    }
    task(0);
    for (int k = first_left; k < count; ++k) task(k);
    for (std::thread& t : own) t.join();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Started under the lock: a new worker first sees the generation it was started in.
    try {
      while (static_cast<int>(workers_.size()) < count - 1) {
        workers_.emplace_back(&ThreadPool::worker, this, static_cast<int>(workers_.size()));
#if defined(__linux__)
        // Named before run() returns, so that a debugger, top or a test can tell the pool's
        // threads from others (Embree's) as soon as they exist.
        pthread_setname_np(workers_.back().native_handle(), "render-worker");
#endif
        ++started_;
      }
    } catch (const std::system_error&) {
      first_left = static_cast<int>(workers_.size()) + 1;
    }
    task_ = &task;
    count_ = first_left;
    running_ = first_left - 1;
    ++generation_;
  }
  wake_.notify_all();
  task(0);
  for (int k = first_left; k < count; ++k) task(k);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
  task_ = nullptr;
}

namespace {

// On a cache line of its own, so taking an item does not evict the
// read-only data the other threads use.
struct alignas(64) ItemCounter {
  std::atomic<int> next{0};
};

}  // namespace

void run_items(int items, int threads, const std::function<void(int thread, int item)>& work,
               const std::function<void(double)>& progress) {
  ItemCounter counter;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
  auto worker = [&](int thread) {
    try {
      for (;;) {
        const int item = counter.next.fetch_add(1, std::memory_order_relaxed);
        if (item >= items) break;
        work(thread, item);
        if (thread == 0 && progress) {
          const int started = std::min(counter.next.load(std::memory_order_relaxed), items);
          progress(static_cast<double>(started) / items);
        }
      }
    } catch (...) {
      errors[static_cast<size_t>(thread)] = std::current_exception();
      counter.next.store(items, std::memory_order_relaxed);
    }
  };
  // The session's parked workers: a run starts and joins no thread of its own, and wakes no more
  // of them than it has items (a single item, such as an image of one tile, is the caller's).
  ThreadPool::shared().run(std::max(1, std::min(threads, items)), worker);
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
  if (progress) progress(1.0);
}

}  // namespace renderer
