#include "core/engine/batch_files.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <system_error>

namespace mirn {

FileQueue::~FileQueue() {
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

bool FileQueue::Push(std::string path) {
    std::unique_lock lock(mu_);
    if (names_.size() >= room_) {
        // Full: the walk sleeps until an eighth of the room is free, not for each name passed.
        pushWaiting_ = true;
        roomCv_.wait(lock, [&] { return closed_ || names_.size() <= LowWater(); });
        pushWaiting_ = false;
    }
    if (closed_) return false;
    names_.push_back(std::move(path));
    // Only for a thread that waits for this very name: the walk woke every waiting one for
    // each name it found.
    const size_t i = first_ + names_.size() - 1;
    if (std::find(wanted_.begin(), wanted_.end(), i) != wanted_.end()) namesCv_.notify_all();
    return true;
}

size_t FileQueue::Found() const {
    std::lock_guard lock(mu_);
    return first_ + names_.size();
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

size_t FileQueue::Known() const {
    std::lock_guard lock(mu_);
    return closed_ ? 0 : first_ + names_.size();
}

size_t FileQueue::Room() const {
    std::lock_guard lock(mu_);
    return room_;
}

void FileQueue::Passed(size_t i) {
    std::lock_guard lock(mu_);
    for (; first_ <= i && !names_.empty(); ++first_) names_.pop_front();
    if (pushWaiting_ && names_.size() <= LowWater()) roomCv_.notify_one();
}

void FileQueue::Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    roomCv_.notify_all();
    namesCv_.notify_all();
}

}  // namespace mirn
