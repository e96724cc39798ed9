// The in-order pool: what the consumer sees is the tasks in order, whatever the threads, bounds
// and timing; a stop from any side ends the run; no thread means the calling thread does it all.
#include "core/text/ordered_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/RunInChild.h"

namespace mirn {
namespace {

using Pool = OrderedPool<std::string>;

// Tasks 0 .. tasks-1, each handing on `pieces(i)` parts and keeping one, at uneven speeds.
// The consumer writes down what it gets.
struct Recorder {
    bool Has(size_t i, unsigned) { return i < tasks; }
    void Produce(Pool::Task& task, std::string& last) {
        const size_t i = task.index();
        if (i == throwAt) throw std::runtime_error("task " + std::to_string(i));
        if (i == stopRunAt) task.StopRun();
        std::minstd_rand random(static_cast<unsigned>(i) + 1);
        for (size_t p = 0; p < i % 4; ++p) {
            if (random() % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            task.HandOn(std::to_string(i) + "." + std::to_string(p) + ";");
        }
        if (random() % 5 == 0) std::this_thread::yield();
        last = std::to_string(i) + "!";
        producers[i % producers.size()] = std::this_thread::get_id();
    }
    size_t Bytes(const std::string& part) const { return part.size(); }
    bool Begin(size_t i) {
        if (i == stopBeforeAt) return false;
        seen += "<";
        return true;
    }
    void Take(size_t, std::string& piece) { seen += piece; }
    bool End(size_t i, std::string& last) {
        seen += last;
        ++ended;
        return i != stopAfterAt;
    }
    void Stopping() { ++stoppings; }

    size_t tasks = 0;
    size_t throwAt = SIZE_MAX, stopRunAt = SIZE_MAX, stopBeforeAt = SIZE_MAX,
           stopAfterAt = SIZE_MAX;
    std::string seen;
    size_t ended = 0;
    int stoppings = 0;
    std::vector<std::thread::id> producers = std::vector<std::thread::id>(64);
};

// What one thread sees of the first `n` tasks; a run that ends at the end of its tasks has had
// Begin for the one after them.
std::string InOrder(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += "<";
        for (size_t p = 0; p < i % 4; ++p) s += std::to_string(i) + "." + std::to_string(p) + ";";
        s += std::to_string(i) + "!";
    }
    return s;
}

TEST(OrderedPool, TheConsumerGetsTheTasksInOrderWhateverTheBounds) {
    struct Case {
        unsigned threads;
        size_t tasks, ahead, bytes, wakeAfter;
        bool firstHere;
    };
    const Case cases[] = {
        {1, 50, 64, 1 << 20, 1, false},  {2, 0, 64, 1 << 20, 1, false},
        {2, 1, 64, 1 << 20, 1, true},    {4, 300, 1, 1 << 20, 1, false},
        {4, 300, 4, 0, 1, false},        {8, 1000, 64, 1 << 20, 8, false},
        {8, 1000, 128, 16, 32, true},    {15, 2000, 240, 1 << 20, 32, false},
        {3, 500, 7, 0, 7, true},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            Recorder work;
            work.tasks = c.tasks;
            PoolBounds b{c.threads, c.ahead, c.bytes, c.wakeAfter, c.firstHere};
            Pool::Run(b, work);
            ASSERT_EQ(work.seen, InOrder(c.tasks) + "<")
                << c.threads << " threads, " << c.tasks << " tasks, ahead " << c.ahead;
            EXPECT_EQ(work.stoppings, 1);
        }
    }
}

TEST(OrderedPool, AStopFromAnySideEndsTheRunWhereItSays) {
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        {
            Recorder work;  // Begin says no: nothing of that task or after it
            work.tasks = 500;
            work.stopBeforeAt = 123;
            Pool::Run({threads, 16, 1 << 20, 4, false}, work);
            EXPECT_EQ(work.seen, InOrder(123));
            EXPECT_EQ(work.stoppings, 1);
        }
        {
            Recorder work;  // End says no: that task is the last
            work.tasks = 500;
            work.stopAfterAt = 77;
            Pool::Run({threads, 16, 1 << 20, 4, true}, work);
            EXPECT_EQ(work.seen, InOrder(78));
        }
        {
            Recorder work;  // a task ends the run: nothing after it is taken
            work.tasks = 100000;
            work.stopRunAt = 40;
            Pool::Run({threads, 16, 1 << 20, 4, false}, work);
            EXPECT_LE(work.ended, 41u);
            // What came of the task after the last ended, if anything, came whole and in order.
            EXPECT_EQ(work.seen.rfind(InOrder(work.ended), 0), 0u);
            EXPECT_EQ(InOrder(work.ended + 1).rfind(work.seen, 0), 0u);
        }
        {
            Recorder work;  // a task's exception reaches the caller after the tasks before it
            work.tasks = 500;
            work.throwAt = 200;
            EXPECT_THROW(Pool::Run({threads, 16, 1 << 20, 4, false}, work),
                         std::runtime_error);
            EXPECT_EQ(work.seen, InOrder(200) + "<");
            EXPECT_EQ(work.stoppings, 1);
        }
    }
}

// Tasks found while the run goes on, as a walk finds files: Has waits for them.
TEST(OrderedPool, TasksKnownLaterAreWaitedForAndTheEndIsSeen) {
    struct Late : Recorder {
        bool Has(size_t i, unsigned) {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return i < known || ended; });
            return i < known;
        }
        void Stopping() {
            std::lock_guard lock(mu);
            ended = true;
            cv.notify_all();
        }
        std::mutex mu;
        std::condition_variable cv;
        size_t known = 0;
        bool ended = false;
    } work;
    std::thread walk([&] {
        for (size_t i = 1; i <= 300; ++i) {
            if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard lock(work.mu);
            work.known = i;
            work.cv.notify_all();
        }
        std::lock_guard lock(work.mu);
        work.ended = true;
        work.cv.notify_all();
    });
    Pool::Run({6, 64, 1 << 20, 16, false}, work);
    walk.join();
    EXPECT_EQ(work.seen, InOrder(300) + "<");
}

TEST(OrderedPool, NoThreadToBeHadMeansTheCallingThreadDoesItAll) {
    // No process more for the user: every thread the run asks for is refused (root, who is
    // exempt, runs it as nobody).
    const std::optional<uid_t> nobody =
        ::geteuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt;
    const test::ChildRun run = test::RunInChild([]() -> std::string {
        const struct rlimit one{1, 1};
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) return "setrlimit failed";
        for (unsigned threads : {2u, 8u}) {
            Recorder work;
            work.tasks = 40;
            Pool::Run({threads, 16, 1 << 20, 4, false}, work);
            if (work.seen != InOrder(40) + "<") return "out of order: " + work.seen;
            for (size_t i = 0; i < 40; ++i)
                if (work.producers[i] != std::this_thread::get_id()) return "a thread was made";
        }
        return "";
    }, 60, nobody);
    EXPECT_EQ(run.why, "") << run.said;
}

}  // namespace
}  // namespace mirn
