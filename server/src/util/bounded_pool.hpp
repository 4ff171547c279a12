// A thread pool that takes at most a fixed number of jobs at a time (running or waiting), so
// that a flood of one kind of work is refused at the door instead of piling up.
#pragma once

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <utility>

namespace tb::util {

class BoundedPool {
 public:
  BoundedPool(int threads, std::size_t max_jobs)
      : pool_(static_cast<std::size_t>(threads)), max_jobs_(max_jobs) {}

  // Runs job on the pool; false (and nothing runs) when max_jobs are already taken.
  template <class Job>
  bool try_post(Job job) {
    if (jobs_.fetch_add(1) >= max_jobs_) {
      --jobs_;
      return false;
    }
    boost::asio::post(pool_, [this, job = std::move(job)]() mutable {
      struct Release {
        std::atomic<std::size_t>& jobs;
        ~Release() { --jobs; }
      } release{jobs_};
      job();
    });
    return true;
  }

  void join() { pool_.join(); }

 private:
  boost::asio::thread_pool pool_;
  std::size_t max_jobs_;
  std::atomic<std::size_t> jobs_{0};
};

}  // namespace tb::util
