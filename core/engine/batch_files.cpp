#include "core/engine/batch_files.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

namespace mirn {

FileQueue::~FileQueue() {
    // Close comes before the join: it wakes a producer blocked in Push, which then gets false and
    // can return.
    Close();
    if (thread_.joinable()) thread_.join();
}

void FileQueue::Start(std::function<void(FileQueue&)> produce) {
    auto walk = [this](const std::function<void(FileQueue&)>& produce) {
        try {
            produce(*this);
        } catch (const std::exception&) {
            // Out of memory in the walk: the run has the files found so far.
        }
        std::lock_guard lock(mu_);
        ended_ = true;
        namesCv_.notify_all();
    };
    try {
        thread_ = std::thread(walk, produce);  // a copy: kept should no thread be made
    } catch (const std::system_error&) {
        // No thread for the walk: it runs here, whole, before the run searches.
        {
            std::lock_guard lock(mu_);
            room_ = std::numeric_limits<size_t>::max();
        }
        walk(produce);
    }
}

// Names the run passed are let go of this many at a time: a lock per file would be taken
// against the walk and every worker.
constexpr size_t kFreeEvery = 256;

void FileQueue::Free() {
    const size_t passed = passed_.load();
    for (; first_ < passed && !names_.empty(); ++first_) names_.pop_front();
}

bool FileQueue::HasRoom(std::unique_lock<std::mutex>& lock) {
    if (names_.size() >= room_) Free();
    if (names_.size() >= room_) {
        // Full: the walk sleeps until an eighth of the room is free, not for each name passed.
        pushWaiting_.store(true);
        roomCv_.wait(lock, [&] {
            if (closed_) return true;
            Free();
            return names_.size() <= LowWater();
        });
        pushWaiting_.store(false);
    }
    return !closed_;
}

void FileQueue::Tell(size_t from) {
    // Only for a thread that waits for one of these very names: the walk woke every waiting
    // one for each name it found.
    const size_t to = first_ + names_.size();
    for (size_t i : wanted_) {
        if (i >= from && i < to) {
            namesCv_.notify_all();
            return;
        }
    }
}

bool FileQueue::Push(std::string path) {
    std::unique_lock lock(mu_);
    if (!HasRoom(lock)) return false;
    names_.push_back(std::move(path));
    Tell(first_ + names_.size() - 1);
    return true;
}

bool FileQueue::Push(std::vector<std::string>& paths) {
    std::unique_lock lock(mu_);
    for (size_t k = 0; k < paths.size();) {
        if (!HasRoom(lock)) break;
        const size_t from = first_ + names_.size();
        for (; k < paths.size() && names_.size() < room_; ++k)
            names_.push_back(std::move(paths[k]));
        Tell(from);
    }
    paths.clear();
    return !closed_;
}

size_t FileQueue::Found() const {
    std::lock_guard lock(mu_);
    return first_ + names_.size();
}

void BatchFiles::Get(size_t first, size_t count, std::vector<std::string>& paths) {
    paths.resize(count);
    for (size_t k = 0; k < count; ++k) {
        if (!Get(first + k, paths[k])) {
            paths.resize(k);
            return;
        }
    }
}

bool FileQueue::Get(size_t i, std::string& path) {
    std::unique_lock lock(mu_);
    if (!closed_ && !ended_ && i >= first_ + names_.size()) {
        wanted_.push_back(i);
        namesCv_.wait(lock, [&] { return closed_ || ended_ || i < first_ + names_.size(); });
        wanted_.erase(std::find(wanted_.begin(), wanted_.end(), i));
    }
    if (i < first_ || i >= first_ + names_.size()) return false;
    path = names_[i - first_];
    return true;
}

void FileQueue::Get(size_t first, size_t count, std::vector<std::string>& paths) {
    if (count == 0) return paths.clear();
    const size_t last = first + count - 1;
    std::unique_lock lock(mu_);
    if (!closed_ && !ended_ && last >= first_ + names_.size()) {
        wanted_.push_back(last);
        namesCv_.wait(lock, [&] { return closed_ || ended_ || last < first_ + names_.size(); });
        wanted_.erase(std::find(wanted_.begin(), wanted_.end(), last));
    }
    const size_t end = first_ + names_.size();
    // Assigned into the strings there are: their room is kept from task to task.
    paths.resize(first < first_ || first >= end ? 0 : std::min(last + 1, end) - first);
    for (size_t k = 0; k < paths.size(); ++k) paths[k] = names_[first + k - first_];
}

size_t FileQueue::Known() const {
    std::lock_guard lock(mu_);
    return closed_ ? 0 : first_ + names_.size();
}

size_t FileQueue::Room() const {
    std::lock_guard lock(mu_);
    return room_;
}

void FileQueue::Passed(size_t i) {
    passed_.store(i + 1);
    if (i + 1 - freedTo_ < kFreeEvery && !pushWaiting_.load()) return;
    std::lock_guard lock(mu_);
    freedTo_ = i + 1;
    Free();
    if (pushWaiting_.load() && names_.size() <= LowWater()) roomCv_.notify_one();
}

void FileQueue::Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    roomCv_.notify_all();
    namesCv_.notify_all();
}

}  // namespace mirn
