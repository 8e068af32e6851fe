/*
 * Carries disk-error questions from worker threads to the calling thread and the answers back. A
 * worker posts its request in pending_ and sleeps; the calling thread picks it up in wait or
 * serve_pending, runs the handler and wakes the worker. The pool's count of ended threads shares
 * the same lock and condition variable, so one wait sees both.
 */
#include "keys/build_relay.h"

#include <system_error>
#include <utility>

namespace kt::keys {

using platform::CriticalAnswer;
using platform::CriticalError;

BuildRelay::BuildRelay(platform::CriticalErrorHandler handler)
    : handler_(std::move(handler)), main_(std::this_thread::get_id()) {}

platform::CriticalErrorHandler BuildRelay::handler() {
  return [this](const CriticalError& e) {
    return std::this_thread::get_id() == main_ ? ask_here(e) : ask_from_worker(e);
  };
}

CriticalAnswer BuildRelay::ask_here(const CriticalError& e) {
  if (stopping_ || !handler_) return CriticalAnswer::abort;
  try {
    return handler_(e);
  } catch (...) {
    // The program ends once the workers have stopped; the request fails.
    abort_ = std::current_exception();
    {
      // Needed although stopping_ is atomic: without the lock, a worker between testing its
      // condition and sleeping could miss the notify.
      std::lock_guard hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    return CriticalAnswer::abort;
  }
}

CriticalAnswer BuildRelay::ask_from_worker(const CriticalError& e) {
  std::unique_lock hold(lock_);
  changed_.wait(hold, [&] { return pending_ == nullptr || stopping_; });
  if (stopping_) return CriticalAnswer::abort;
  // r lives on this worker's stack and serve writes to it, so once posted only an answer ends the
  // wait, not stopping_.
  Request r{&e};
  pending_ = &r;
  changed_.notify_all();
  changed_.wait(hold, [&] { return r.answered; });
  return r.answer;
}

void BuildRelay::serve(std::unique_lock<std::mutex>& hold) {
  Request* r = std::exchange(pending_, nullptr);
  hold.unlock();
  const CriticalAnswer a = ask_here(*r->error);
  hold.lock();
  r->answer = a;
  r->answered = true;
  changed_.notify_all();
}

void BuildRelay::serve_pending() {
  std::unique_lock hold(lock_);
  if (pending_ != nullptr) serve(hold);
}

void BuildRelay::rethrow_abort() {
  if (abort_) std::rethrow_exception(std::exchange(abort_, nullptr));
}

bool WorkerPool::start(std::function<void()> work) {
  try {
    threads_.emplace_back([this, work = std::move(work)] {
      work();
      {
        std::lock_guard hold(relay_.lock());
        ++ended_;
      }
      relay_.changed().notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void WorkerPool::join() {
  if (threads_.empty()) return;
  {
    std::unique_lock hold(relay_.lock());
    // Joining straight away would block the calling thread while a worker still waits for its
    // answer.
    relay_.wait(hold, [&] { return ended_ == threads_.size(); });
  }
  for (auto& t : threads_) t.join();
  threads_.clear();
  ended_ = 0;
}

}  // namespace kt::keys
