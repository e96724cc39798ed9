// The one pool of worker threads for work done in tasks whose results are taken in order: the
// chunks of one large file, the files of a batch run, the pieces of an encoding check.
//
// A run is a Work (see OrderedPool::Run) over tasks numbered 0, 1, 2 ...
// - What is ordered: workers take the tasks in number order, each the lowest not taken, and
//   may finish them in any order. The consumer, on the calling thread, gets them in number
//   order: Begin(i), the parts task i handed on while it ran (Take, in the order handed on),
//   its last part (End), and only then anything of task i + 1. The result is that of one
//   thread whatever the number of workers. Begin(i) comes before task i is known to exist: a run
//   that ends with its tasks has had Begin for the one after the last.
// - Which tasks there are: Has(i) on a worker says whether task i exists, and may wait until
//   that is known (a walk still finding files). Once one says no, no task past it is begun.
// - Bounds: a worker begins task i only while i < consumed + aheadTasks and, unless i is the
//   task the consumer is at, while the bytes waiting (parts handed on or kept, not consumed)
//   are at most aheadBytes: many small tasks are bounded by their number, large ones by their
//   bytes. A part handed on waits while its task has a part waiting already and the bytes
//   would pass aheadBytes, so the task being consumed never waits for those after it.
// - When a worker sleeps: for its turn (the bounds above), for room for a part, and, once it
//   found no task or saw the stop, until the last parts it keeps are consumed or the consumer
//   is done: a worker frees what it made, as memory freed on another thread than the one that
//   took it costs a lock shared with that thread. Workers waiting for their turn are woken when the consumer has taken
//   wakeAfter tasks since it last woke them, when it sleeps, and at the stop; a worker waiting
//   for room is woken alone, that of the task being consumed first, then the earliest.
// - When the consumer sleeps: while the task it is at has no part ready; or, that task done,
//   while fewer than wakeAfter tasks in a row from it are done and the first of the others has
//   begun (Has said yes) but has no part ready. A run of small tasks wakes it once, not each.
// - How a stop travels: Begin or End returning false, a task calling StopRun (its own result
//   decides the whole run), or an exception of a task reaching the consumer in order set the
//   one stop flag. Workers look at it before they take a task and in every wait; a long task
//   looks at Task::stopped() (a source that reads as ended once it is set). Then the Work's
//   Stopping() runs on the calling thread (to wake a Has that waits), every worker is joined,
//   and an exception of a task (or of the consumer) is rethrown.
// - Threads: `threads` workers are started besides the calling thread, which only consumes. A
//   thread that cannot be made (std::system_error, or no memory) means fewer workers; with none (or `threads` at most 1) the
//   calling thread does every task itself in order, its parts going straight to the consumer.
//   With firstHere, task 0 is done and consumed on the calling thread before any worker
//   starts: a run decided by its first task starts no thread. A Work with a member
//   `bool StayHere(size_t i)` keeps task i there as well while it says so (asked after task
//   i - 1 was consumed): a run it expects to end soon starts none either.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mirn {

struct PoolBounds {
    unsigned threads = 1;                  // workers besides the calling thread
    size_t aheadTasks = 64;                // tasks begun beyond the one being consumed, at most
    size_t aheadBytes = size_t{16} << 20;  // bytes of parts waiting, see above
    size_t wakeAfter = 1;                  // tasks in a row that wake the consumer; <= aheadTasks
    bool firstHere = false;                // task 0 on the calling thread first
};

// What a Work provides (a class with these members; Part is default-constructible and movable):
//   bool Has(size_t i, unsigned worker);     whether task i exists; on the worker that does it
//   void Produce(Task& task, Part& last);    does task task.index(); leaves its last part
//   size_t Bytes(const Part& part) const;    what a part weighs in the bytes bound
//   bool Begin(size_t i);                    consumer: before task i; false ends the run
//   void Take(size_t i, Part& piece);        consumer: a part task i handed on
//   bool End(size_t i, Part& last);          consumer: task i's last part; false ends the run
//   void Stopping();                         calling thread: the run is ending
template <class Part>
class OrderedPool {
public:
    class Task;

    template <class Work>
    static void Run(const PoolBounds& bounds, Work& work) {
        OrderedPool pool(bounds);
        pool.RunWith(work);
    }

    // The handle of one task, given to Produce.
    class Task {
    public:
        size_t index() const { return index_; }
        unsigned worker() const { return worker_; }
        // The run is ending: what the task does now is not used.
        bool stopped() const { return pool_.stop_.load(std::memory_order_relaxed); }
        const std::atomic<bool>& stopFlag() const { return pool_.stop_; }
        // Hands on a part of the task's result before the task ends; may wait for room.
        void HandOn(Part&& piece) { pool_.HandOn(*this, std::move(piece)); }
        // Ends the run: no further task is begun, the consumer stops where it is.
        void StopRun() { pool_.Stop(); }

    private:
        friend class OrderedPool;
        Task(OrderedPool& pool, size_t index, unsigned worker, void* inlineWork)
            : pool_(pool), index_(index), worker_(worker), inline_(inlineWork) {}
        OrderedPool& pool_;
        size_t index_;
        unsigned worker_;
        void* inline_;  // the Work, when the calling thread does the task
        void (*take_)(void*, size_t, Part&) = nullptr;
    };

private:
    struct Slot {
        std::vector<Part> pieces;  // handed on, not yet taken (under mu_)
        int waiter = -1;           // under mu_: the worker waiting for room for a piece
        Part* last = nullptr;      // set before `done`; the worker's until consumed
        size_t lastBytes = 0;      // set before `done`
        std::exception_ptr error;  // set before `done`
        std::atomic<bool> begun{false}, done{false};
    };

    explicit OrderedPool(const PoolBounds& b)
        : bounds_(b), ahead_(std::max<size_t>(b.aheadTasks, 1)),
          wakeAfter_(std::clamp<size_t>(b.wakeAfter, 1, ahead_)) {}

    Slot& SlotOf(size_t i) const { return slots_[i % ahead_]; }

    template <class Work>
    static void TakeInline(void* work, size_t i, Part& piece) {
        static_cast<Work*>(work)->Take(i, piece);
    }

    // Task i on the calling thread, from Begin to End; false when the run ends there.
    template <class Work>
    bool RunHere(Work& work, size_t i) {
        if (!work.Begin(i) || !work.Has(i, 0)) return false;
        Part last{};
        Task task(*this, i, 0, &work);
        task.take_ = &TakeInline<Work>;
        work.Produce(task, last);
        return work.End(i, last) && !stop_.load();
    }

    template <class Work>
    void RunWith(Work& work) {
        size_t first = 0;
        try {
            if (bounds_.firstHere || bounds_.threads <= 1) {
                if (!RunHere(work, 0)) return work.Stopping();
                first = 1;
                // The tasks a Work expects to be its last stay here too: no thread is started
                // for work that ends before it would be running.
                if constexpr (requires { work.StayHere(first); }) {
                    while (bounds_.threads > 1 && work.StayHere(first)) {
                        if (!RunHere(work, first)) return work.Stopping();
                        ++first;
                    }
                }
            }
            if (bounds_.threads > 1) {
                pieceWork_ = &work;
                pieceBytes_ = [](void* w, const Part& p) {
                    return static_cast<const Work*>(w)->Bytes(p);
                };
                next_ = first;
                consumed_ = first;
                slots_.reset(new Slot[ahead_]);
                handCv_.reset(new std::condition_variable[bounds_.threads]);
                // Made here: a worker that could not make its own would hold up the run.
                mine_.resize(bounds_.threads);
                pool_.reserve(bounds_.threads);
                for (unsigned t = 0; t < bounds_.threads; ++t) {
                    try {
                        pool_.emplace_back([this, &work, t] { Work_(work, t); });
                    } catch (const std::exception&) {
                        break;  // no thread (or no memory for one): those there are do the work
                    }
                }
            }
            if (!pool_.empty()) {
                Consume(work, first);
            } else {
                for (size_t i = first; RunHere(work, i); ++i) {
                }
            }
        } catch (...) {
            if (!error_) error_ = std::current_exception();
        }
        Stop();
        {
            std::lock_guard lock(mu_);
            consumerDone_ = true;  // the parts workers keep are theirs to free again
            workerCv_.notify_all();
        }
        work.Stopping();
        for (auto& t : pool_) t.join();
        if (error_) std::rethrow_exception(error_);
    }

    // Whether a worker may begin task i now.
    bool MayBegin(size_t i) const {
        const size_t c = consumed_.load();
        return i < c + ahead_ && (i == c || bytes_.load() <= bounds_.aheadBytes);
    }

    // Under mu_. Whether the consumer, at task w, has something to take.
    bool ConsumerMayGo(size_t w) const {
        if (stop_.load() || end_.load() <= w) return true;
        for (size_t k = 0; k < wakeAfter_; ++k) {
            const Slot& s = SlotOf(w + k);
            if (s.done.load()) continue;
            if (k == 0) return !s.pieces.empty();
            return !s.begun.load() || !s.pieces.empty() || end_.load() <= w + k;
        }
        return true;
    }

    // After slot i changed: wakes the consumer when it has something to take now.
    void Changed(size_t i, bool locked) {
        // The consumer says it sleeps before it looks at the slots, and a worker marks its slot
        // before it looks at that: one of them sees the other.
        if (!consumerWaiting_.load()) return;
        const size_t w = consumed_.load();
        if (i < w || i >= w + wakeAfter_) return;  // it looks at slot i when it gets there
        std::unique_lock lock(mu_, std::defer_lock);
        if (!locked) lock.lock();
        if (ConsumerMayGo(w)) consumerCv_.notify_one();
    }

    void Stop() {
        stop_.store(true);
        std::lock_guard lock(mu_);
        consumerCv_.notify_all();
        workerCv_.notify_all();
        if (handCv_)
            for (unsigned t = 0; t < bounds_.threads; ++t) handCv_[t].notify_all();
    }

    void HandOn(Task& task, Part&& piece) {
        if (task.inline_) {
            task.take_(task.inline_, task.index_, piece);
            return;
        }
        const size_t weight = pieceBytes_(pieceWork_, piece);
        std::unique_lock lock(mu_);
        Slot& slot = SlotOf(task.index_);
        auto mayGo = [&] {
            return slot.pieces.empty() || bytes_.load() + weight <= bounds_.aheadBytes ||
                   stop_.load();
        };
        if (!mayGo()) {
            slot.waiter = static_cast<int>(task.worker_);
            ++handWaiters_;
            handCv_[task.worker_].wait(lock, mayGo);
            --handWaiters_;
            slot.waiter = -1;
        }
        if (stop_.load()) return;
        bytes_ += weight;
        slot.pieces.push_back(std::move(piece));
        Changed(task.index_, true);
    }

    // Under mu_, after the pieces of slot i were taken: its worker may go on, else the worker
    // of the earliest task that now has room.
    void WakeHandWaiter(size_t i) {
        if (handWaiters_ == 0) return;
        if (SlotOf(i).waiter >= 0) return handCv_[SlotOf(i).waiter].notify_one();
        if (bytes_.load() > bounds_.aheadBytes) return;
        for (size_t k = i + 1, taken = next_.load(); k < taken && k < i + ahead_; ++k)
            if (SlotOf(k).waiter >= 0) return handCv_[SlotOf(k).waiter].notify_one();
    }

    // A worker found that task i does not exist.
    void NoTask(size_t i) {
        std::lock_guard lock(mu_);
        size_t end = end_.load();
        while (i < end && !end_.compare_exchange_weak(end, i)) {
        }
        consumerCv_.notify_one();
        workerCv_.notify_all();
    }

    template <class Work>
    void Work_(Work& work, unsigned worker) {
        // The last parts this worker made, freed here once consumed; a deque keeps the place of
        // each one its slot points to.
        std::deque<std::pair<size_t, Part>>& mine = mine_[worker];
        for (;;) {
            while (!mine.empty() && mine.front().first < consumed_.load()) mine.pop_front();
            const size_t i = next_.fetch_add(1);
            if (stop_.load() || i >= end_.load()) break;
            if (!MayBegin(i)) {
                std::unique_lock lock(mu_);
                ++waitingWorkers_;
                workerCv_.wait(lock, [&] { return stop_.load() || MayBegin(i); });
                --waitingWorkers_;
                if (stop_.load()) break;
            }
            Slot& slot = SlotOf(i);
            bool failed = false;
            try {
                if (!work.Has(i, worker)) {
                    NoTask(i);
                    break;
                }
                slot.begun.store(true);
                mine.emplace_back(i, Part{});
                Task task(*this, i, worker, nullptr);
                work.Produce(task, mine.back().second);
                slot.lastBytes = work.Bytes(mine.back().second);
                slot.last = &mine.back().second;
            } catch (...) {
                slot.error = std::current_exception();
                failed = true;
            }
            bytes_ += slot.lastBytes;
            slot.done.store(true);
            Changed(i, false);
            if (failed) break;
        }
        if (mine.empty()) return;
        // The consumer may be at one of them even after a stop, until it is done.
        {
            std::unique_lock lock(mu_);
            ++waitingWorkers_;
            workerCv_.wait(lock,
                           [&] { return consumerDone_ || mine.back().first < consumed_.load(); });
            --waitingWorkers_;
        }
        mine.clear();
    }

    // The consumer's loop on the calling thread, from task `first`.
    template <class Work>
    void Consume(Work& work, size_t first) {
        size_t sinceWake = 0;  // tasks consumed since waiting workers were last woken
        for (size_t i = first;; ++i) {
            if (!work.Begin(i)) return;
            std::unique_lock lock(mu_);
            Slot& slot = SlotOf(i);
            for (;;) {
                // After a stop, a task may have dropped parts: nothing more is taken.
                if (stop_.load()) return;
                // Takes on while the task is ready; once it is not, sleeps until a run is.
                if (!slot.done.load() && slot.pieces.empty()) {
                    if (end_.load() <= i) return;
                    if (waitingWorkers_ > 0) workerCv_.notify_all();
                    sinceWake = 0;
                    consumerWaiting_.store(true);
                    consumerCv_.wait(lock, [&] { return ConsumerMayGo(i); });
                    consumerWaiting_.store(false);
                    continue;
                }
                std::vector<Part> pieces;
                pieces.swap(slot.pieces);
                for (const auto& piece : pieces) bytes_ -= work.Bytes(piece);
                const bool done = slot.done.load();
                if (!pieces.empty()) WakeHandWaiter(i);
                lock.unlock();
                for (auto& piece : pieces) work.Take(i, piece);
                lock.lock();
                if (done && stop_.load()) return;
                if (done) break;
            }
            if (slot.error) {
                error_ = slot.error;
                return;
            }
            lock.unlock();
            // A finished slot is its worker's no more until consumed_ passes it.
            const bool go = work.End(i, *slot.last);
            lock.lock();
            bytes_ -= slot.lastBytes;
            slot.last = nullptr;
            slot.lastBytes = 0;
            slot.begun.store(false);
            slot.done.store(false);
            consumed_.store(i + 1);
            if (waitingWorkers_ > 0 && ++sinceWake >= wakeAfter_) {
                workerCv_.notify_all();
                sinceWake = 0;
            }
            if (!go) return;
        }
    }

    const PoolBounds bounds_;
    const size_t ahead_;      // slots: tasks begun beyond the one consumed, at most
    const size_t wakeAfter_;
    std::unique_ptr<Slot[]> slots_;
    std::vector<std::thread> pool_;
    std::vector<std::deque<std::pair<size_t, Part>>> mine_;  // each worker's, see Work_
    std::mutex mu_;
    std::condition_variable consumerCv_, workerCv_;
    std::unique_ptr<std::condition_variable[]> handCv_;  // one per worker
    std::atomic<size_t> next_{0}, consumed_{0}, end_{static_cast<size_t>(-1)};
    std::atomic<size_t> bytes_{0};  // parts handed on or kept, not yet consumed
    int waitingWorkers_ = 0;        // under mu_: workers waiting for their turn or their parts
    int handWaiters_ = 0;           // under mu_: workers waiting for room for a piece
    std::atomic<bool> stop_{false};
    std::atomic<bool> consumerWaiting_{false};
    bool consumerDone_ = false;  // under mu_
    std::exception_ptr error_;
    void* pieceWork_ = nullptr;
    size_t (*pieceBytes_)(void*, const Part&) = nullptr;
};

}  // namespace mirn
