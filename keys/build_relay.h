// The threads of one BUILD and the thread that runs it. The program's
// critical-error handler draws its prompt and reads the keyboard, which only
// the thread that runs the program may do: a worker whose file services meet
// a failure a person can mend posts it here and waits, and the calling
// thread answers it with the program's handler while it waits for the
// workers. An Abort there (the handler ends the program by throwing) is held
// until every worker has stopped: the workers are told to stop at their next
// request, and the calling thread throws it again once they are joined.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/critical_error.h"

namespace kt::keys {

class BuildRelay {
 public:
  // `handler` is the program's (empty: every failure stands, no one asked).
  explicit BuildRelay(platform::CriticalErrorHandler handler);
  BuildRelay(const BuildRelay&) = delete;
  BuildRelay& operator=(const BuildRelay&) = delete;

  // The handler for file services used on any thread of this BUILD, the
  // calling thread's included: asked on the calling thread, it answers at
  // once; on a worker, it waits for the calling thread's answer.
  platform::CriticalErrorHandler handler();

  // Set once the program is to end (an Abort): requests of the workers are
  // to fail from now on.
  const std::atomic<bool>& stopping() const { return stopping_; }

  // The lock of the state the threads share; `changed` is notified whenever
  // it changes (each wait of a worker waits on it).
  std::mutex& lock() { return lock_; }
  std::condition_variable& changed() { return changed_; }

  // On the calling thread, with `hold` holding lock(): waits until `done()`,
  // answering the workers' requests meanwhile.
  template <typename Done>
  void wait(std::unique_lock<std::mutex>& hold, Done done) {
    for (;;) {
      if (pending_ != nullptr) {
        serve(hold);
        continue;
      }
      if (done()) return;
      changed_.wait(hold);
    }
  }
  // On the calling thread: answers a request that is waiting, if any.
  void serve_pending();

  // On the calling thread, after every worker is joined: ends the program as
  // the handler asked, if it did.
  void rethrow_abort();

 private:
  struct Request {
    const platform::CriticalError* error;
    platform::CriticalAnswer answer = platform::CriticalAnswer::abort;
    bool answered = false;
  };
  platform::CriticalAnswer ask_here(const platform::CriticalError& e);
  platform::CriticalAnswer ask_from_worker(const platform::CriticalError& e);
  void serve(std::unique_lock<std::mutex>& hold);

  platform::CriticalErrorHandler handler_;
  std::thread::id main_;
  std::mutex lock_;
  std::condition_variable changed_;
  Request* pending_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::exception_ptr abort_;  // only the calling thread touches it
};

// Worker threads of a BUILD, joined by the calling thread while it answers
// their requests on the relay.
class WorkerPool {
 public:
  explicit WorkerPool(BuildRelay& relay) : relay_(relay) {}
  ~WorkerPool() { join(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `work` on a new thread; false when no thread could be had.
  bool start(std::function<void()> work);
  std::size_t size() const { return threads_.size(); }
  // Waits until every thread has ended, answering their requests meanwhile.
  void join();

 private:
  BuildRelay& relay_;
  std::vector<std::thread> threads_;
  std::size_t ended_ = 0;  // under the relay's lock
};

}  // namespace kt::keys
