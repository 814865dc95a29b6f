#pragma once
// The ordered batch engine: items read on the caller's thread, evaluated on
// worker threads, delivered one at a time in the order they were read, on a
// thread of their own. What is held in flight (items read and not yet
// evaluated, results waiting for the ones before them) is bounded by count
// and by bytes: when either bound is full the reader waits, and so does a
// worker whose result would pass the byte bound, unless its result is the
// next to be delivered. Nothing is dropped or reordered, and memory does not
// grow with the batch or with a slow item or a slow reader of the results.
//
//     OrderedBatch<std::string, std::string> batch({
//         .evaluate = [](std::string& line, std::size_t) { return Evaluate(line); },
//         .failed = [](std::exception_ptr e, std::size_t) { return ErrorLine(Classify(e)); },
//         .bytes = [](const std::string& result) { return result.size(); },
//         .deliver = [&](std::string&& result, std::size_t) { return Write(result); },
//     }, {.threads = 4});
//     while (Read(line)) if (!batch.Add(std::move(line), line.size())) break;
//     batch.Finish();
//
// A binding with an interpreter lock passes hooks: aroundWait runs every wait
// of the caller's thread (release the lock in it), poll is called between
// waits (check for signals; false cancels the batch).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ordwyn {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned AvailableCores();

struct BatchBounds {
    unsigned threads = 0;                        // workers; 0: AvailableCores()
    std::size_t maxItems = 0;                    // in flight; 0: 2,048 per worker, at least 4,096
    std::size_t maxBytes = std::size_t(64) << 20; // in flight, of items and of results waiting
};

struct BatchHooks {
    // Runs each wait of the caller's thread (in Add and Finish).
    std::function<void(const std::function<void()>& wait)> aroundWait;
    // Called on the caller's thread, outside aroundWait, at least every
    // 100 ms while it waits; false cancels the batch.
    std::function<bool()> poll;
};

// The progress of a batch, as a person reads it.
struct BatchProgress {
    std::size_t done = 0;          // items delivered
    std::size_t bytesRead = 0;     // of the input, so far
    std::size_t totalBytes = 0;    // of the input, when known (a file); 0: unknown
    double seconds = 0;            // since the start
};

// "1,234 lines, 45% of 12.0 MB, 5,120 lines/s, 2.1 s, 2.6 s left": done and
// rate always, the share of the input and the time left when its size is
// known. `unit` names the items ("lines", "documents").
std::string FormatProgress(const BatchProgress& progress, const char* unit = "lines");

template <class In, class Out> class OrderedBatch {
public:
    struct Steps {
        // On a worker: the item's result. May throw: `failed` then makes
        // the result from the exception.
        std::function<Out(In& item, std::size_t index)> evaluate;
        std::function<Out(std::exception_ptr error, std::size_t index)> failed;
        // The bytes a result holds, for the bound.
        std::function<std::size_t(const Out&)> bytes;
        // On the delivery thread, in order: false stops the batch (an
        // output that cannot be written).
        std::function<bool(Out&& result, std::size_t index)> deliver;
        // On the delivery thread, when nothing is ready to deliver (flush
        // what was delivered), and every 250 ms while waiting (progress).
        // False stops the batch.
        std::function<bool()> idle;
    };

    OrderedBatch(Steps steps, BatchBounds bounds = {}, BatchHooks hooks = {})
        : steps_(std::move(steps)), hooks_(std::move(hooks)), threads_(bounds.threads ? bounds.threads : AvailableCores()),
          maxItems_(bounds.maxItems ? bounds.maxItems : std::max<std::size_t>(4096, 2048 * std::size_t(threads_))),
          maxBytes_(bounds.maxBytes), group_(std::clamp<std::size_t>(maxItems_ / 4, 1, kGroup)), slots_(maxItems_)
    {
        try {
            for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
            delivery_ = std::thread([this] { Deliver(); });
        } catch (...) {
            Stop(std::current_exception());
            Join();
            throw;
        }
    }

    OrderedBatch(const OrderedBatch&) = delete;
    OrderedBatch& operator=(const OrderedBatch&) = delete;

    // Stops and waits for the threads (the results not yet delivered are lost).
    ~OrderedBatch()
    {
        Stop(nullptr);
        Join();
    }

    // Takes an item that holds `bytes`. Items are handed to the workers a
    // group at a time (see Publish); waits while the bounds are full. False
    // once the batch has stopped: reading should stop too.
    bool Add(In item, std::size_t bytes)
    {
        pending_.push_back({std::move(item), 0, bytes});
        pendingBytes_ += bytes;
        if (pending_.size() < group_ && pendingBytes_ < kGroupBytes) return !stopped_.load(std::memory_order_relaxed);
        return Publish();
    }

    // Hands the items taken so far to the workers: call it before a wait
    // for more input, so that the items read do not wait with the reader.
    bool Publish()
    {
        if (pending_.empty()) return !stopped_;
        // The bounds are read without the lock while they have room: the
        // reader meets the workers and the delivery at a lock only when it
        // must wait.
        auto fits = [&] {
            return stopped_ || (added_ - next_ + pending_.size() <= maxItems_ &&
                                (held_ + pendingBytes_ <= maxBytes_ || added_ == next_));
        };
        if (!fits()) {
            std::unique_lock lock(mutex_);
            WaitOnCaller(lock, fits);
        }
        if (stopped_) return false;
        held_ += pendingBytes_;
        bool wake = false;
        {
            std::lock_guard queue(queueMutex_);
            for (Entry& entry : pending_) entry.index = added_++;
            // The group travels whole: one hand-over, not one per item.
            queue_.push_back(std::move(pending_));
            wake = idleWorkers_ > 0; // a group is one worker's
        }
        pending_ = {};
        pending_.reserve(group_);
        pendingBytes_ = 0;
        // Told after the lock is let go, so that the one woken finds it free.
        if (wake) work_.notify_one();
        return !stopped_;
    }

    // Waits until every item added has been delivered, or the batch has
    // stopped. True when all were delivered. Rethrows an exception that a
    // step let out of the engine (from failed, bytes, deliver or idle).
    bool Finish()
    {
        Publish();
        {
            std::lock_guard lock(mutex_);
            std::lock_guard queue(queueMutex_);
            closed_ = true;
        }
        work_.notify_all();
        ready_.notify_all();
        {
            std::unique_lock lock(mutex_);
            WaitOnCaller(lock, [&] { return stopped_ || finished_; });
        }
        Join();
        if (error_) std::rethrow_exception(error_);
        std::lock_guard lock(mutex_);
        return finished_ && !cancelled_;
    }

    // From any thread: stops reading, evaluating and delivering.
    void Cancel()
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        StopLocked();
    }

    bool Cancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }
    // Items delivered so far.
    std::size_t Delivered() const
    {
        std::lock_guard lock(mutex_);
        return next_;
    }
    unsigned Threads() const { return threads_; }

private:
    struct Entry {
        In item;
        std::size_t index, bytes;
    };
    struct Slot {
        std::optional<Out> out;
        std::size_t bytes = 0;
    };

    // The caller's mutex is let go before the hook runs: a binding takes
    // its interpreter lock back after the wait, and a worker may hold that
    // lock while it asks for this one.
    template <class Ready> void WaitOnCaller(std::unique_lock<std::mutex>& lock, Ready ready)
    {
        while (!ready()) {
            lock.unlock();
            auto wait = [&] {
                std::unique_lock inner(mutex_);
                ++spaceWaiters_;
                space_.wait_for(inner, std::chrono::milliseconds(100), ready);
                --spaceWaiters_;
            };
            std::exception_ptr error;
            bool goOn = true;
            try {
                if (hooks_.aroundWait) hooks_.aroundWait(wait);
                else wait();
                if (hooks_.poll) goOn = hooks_.poll();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (error) SetError(std::move(error));
            else if (!goOn) {
                cancelled_ = true;
                StopLocked();
            }
        }
    }

    void SetError(std::exception_ptr error)
    {
        if (!error_) error_ = std::move(error);
        StopLocked();
    }
    // With mutex_ held (never with queueMutex_ alone: mutex_ comes first).
    void StopLocked()
    {
        {
            std::lock_guard queue(queueMutex_);
            stopped_ = true;
        }
        work_.notify_all();
        space_.notify_all();
        ready_.notify_all();
    }
    void Stop(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        if (error) SetError(std::move(error));
        else StopLocked();
    }
    void Join()
    {
        auto join = [&] {
            for (std::thread& t : workers_)
                if (t.joinable()) t.join();
            if (delivery_.joinable()) delivery_.join();
        };
        if (hooks_.aroundWait) hooks_.aroundWait(join);
        else join();
    }

    void Work()
    {
        std::vector<Entry> taken;
        for (;;) {
            taken.clear();
            {
                std::unique_lock lock(queueMutex_);
                ++idleWorkers_;
                work_.wait(lock, [&] { return !queue_.empty() || closed_ || stopped_; });
                --idleWorkers_;
                if (queue_.empty() || stopped_) return;
                // A group at a time, so that the threads meet at the lock
                // rarely; the rest is left to the others.
                taken = std::move(queue_.front());
                queue_.pop_front();
                const bool more = !queue_.empty() && idleWorkers_;
                lock.unlock();
                if (more) work_.notify_one();
            }
            // Results are stored a few at a time, under one lock: as long
            // as they are small and quick, and always by the group's end.
            std::vector<Done> done;
            std::size_t doneBytes = 0;
            auto since = std::chrono::steady_clock::now();
            for (std::size_t k = 0; k < taken.size(); ++k) {
                Entry& entry = taken[k];
                Done one{std::nullopt, entry.index, entry.bytes, 0};
                try {
                    try {
                        one.out.emplace(steps_.evaluate(entry.item, entry.index));
                    } catch (...) {
                        one.out.emplace(steps_.failed(std::current_exception(), entry.index));
                    }
                    entry.item = In();
                    one.bytes = steps_.bytes(*one.out);
                } catch (...) {
                    Stop(std::current_exception());
                    return;
                }
                doneBytes += one.bytes;
                done.push_back(std::move(one));
                if (k + 1 < taken.size() && doneBytes < kHandBytes &&
                    std::chrono::steady_clock::now() - since < std::chrono::milliseconds(2))
                    continue;
                if (!Store(done)) return;
                done.clear();
                doneBytes = 0;
                since = std::chrono::steady_clock::now();
            }
        }
    }

    struct Done {
        std::optional<Out> out;
        std::size_t index, inBytes, bytes;
    };

    // Puts finished results in their slots; false once the batch stopped.
    bool Store(std::vector<Done>& done)
    {
        std::unique_lock lock(mutex_);
        bool wake = false; // the delivery thread has a result to deliver
        const std::size_t before = held_;
        for (Done& one : done) {
            held_ -= one.inBytes;
            if (held_ + one.bytes > maxBytes_ && one.index != next_) {
                // Wait with the result in hand rather than hold more than
                // the bound: the next to be delivered is never held back,
                // so the results ahead of this one keep coming.
                if (spaceWaiters_) space_.notify_all();
                if (wake && deliveryWaiting_) ready_.notify_one();
                wake = false;
                ++spaceWaiters_;
                space_.wait(lock, [&] { return stopped_ || one.index == next_ || held_ + one.bytes <= maxBytes_; });
                --spaceWaiters_;
            }
            if (stopped_) return false;
            held_ += one.bytes;
            Slot& slot = slots_[one.index % maxItems_];
            slot.out = std::move(one.out);
            slot.bytes = one.bytes;
            wake |= one.index == next_;
        }
        const bool deliver = wake && deliveryWaiting_, space = spaceWaiters_ && held_ < before;
        lock.unlock();
        if (deliver) ready_.notify_one();
        if (space) space_.notify_all();
        return true;
    }

    void Deliver()
    {
        std::vector<std::pair<Out, std::size_t>> ready; // results and their bytes, from next_ on
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped_) return;
            for (std::size_t i = next_; ready.size() < group_ && slots_[i % maxItems_].out; ++i) {
                Slot& slot = slots_[i % maxItems_];
                ready.emplace_back(std::move(*slot.out), slot.bytes);
                slot.out.reset();
            }
            if (ready.empty()) {
                if (closed_ && next_ == added_) break;
                lock.unlock();
                bool goOn = CallIdle();
                lock.lock();
                if (!goOn) return;
                deliveryWaiting_ = true;
                ready_.wait_for(lock, std::chrono::milliseconds(250), [&] {
                    return stopped_ || slots_[next_ % maxItems_].out || (closed_ && next_ == added_);
                });
                deliveryWaiting_ = false;
                continue;
            }
            const std::size_t first = next_;
            lock.unlock();
            std::size_t delivered = 0, bytes = 0;
            bool goOn = true;
            try {
                for (auto& [out, size] : ready) {
                    bytes += size;
                    ++delivered;
                    if (!steps_.deliver(std::move(out), first + delivered - 1)) {
                        goOn = false;
                        break;
                    }
                }
            } catch (...) {
                Stop(std::current_exception());
                return;
            }
            ready.clear();
            lock.lock();
            next_ += delivered;
            held_ -= bytes;
            if (!goOn) {
                StopLocked();
                return;
            }
            if (spaceWaiters_) {
                lock.unlock();
                space_.notify_all();
                lock.lock();
            }
        }
        lock.unlock();
        const bool goOn = CallIdle();
        lock.lock();
        if (goOn) finished_ = true;
        space_.notify_all();
    }

    bool CallIdle()
    {
        if (!steps_.idle) return true;
        try {
            if (steps_.idle()) return true;
            Stop(nullptr);
        } catch (...) {
            Stop(std::current_exception());
        }
        return false;
    }

    static constexpr std::size_t kGroup = 64, kGroupBytes = std::size_t(1) << 20;
    // What a worker holds of its finished results before it stores them.
    static constexpr std::size_t kHandBytes = std::size_t(64) << 10;

    Steps steps_;
    BatchHooks hooks_;
    const unsigned threads_;
    const std::size_t maxItems_, maxBytes_;
    const std::size_t group_; // items handed over, taken and delivered at a time

    // mutex_ guards the slots and the waits for space and for results;
    // queueMutex_ the queue of items read and the workers' waits for it.
    mutable std::mutex mutex_;
    std::mutex queueMutex_;
    std::condition_variable work_, space_, ready_;
    std::deque<std::vector<Entry>> queue_; // groups of items, in order
    std::vector<Slot> slots_; // by index modulo maxItems_
    // next_ and held_ change under mutex_ (held_ also by the reader as it
    // adds), added_ by the reader alone under queueMutex_; the reader reads
    // them without a lock to check its bounds.
    std::atomic<std::size_t> added_{0}, next_{0}, held_{0};
    std::size_t idleWorkers_ = 0, spaceWaiters_ = 0;
    std::atomic<bool> closed_{false};
    bool cancelled_ = false, finished_ = false, deliveryWaiting_ = false;
    std::atomic<bool> stopped_{false}; // read by Add without the lock
    std::vector<Entry> pending_; // the caller's own, not yet handed over
    std::size_t pendingBytes_ = 0;
    std::exception_ptr error_;
    std::vector<std::thread> workers_;
    std::thread delivery_;
};

} // namespace ordwyn
