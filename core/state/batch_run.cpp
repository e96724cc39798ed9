// The batch search, one job for both front ends.
#include "core/state/batch_run.h"

#include "core/engine/replacing_file.h"

namespace mirn {

BatchRun::BatchRun(const Query& query, Options options) : query_(query), options_(options) {}

BatchRun::~BatchRun() = default;  // the queue waits for its walk; the output is dropped

void BatchRun::SearchList(std::vector<std::string> paths) {
    named_ = paths;
    paths_ = std::move(paths);
}

void BatchRun::SearchWalk(std::vector<std::string> named, std::function<void(FileQueue&)> walk) {
    named_ = std::move(named);
    walk_ = std::move(walk);
    queue_ = std::make_unique<FileQueue>();
}

bool BatchRun::Open(const std::string& path) {
    // Writing the output over a file named for the search would lose that file: refused
    // before anything is written.
    end_.outputIsInput = InputThatIsOutput(path, named_);
    if (end_.outputIsInput < named_.size()) return false;
    end_.outputIsInput = BatchRunEnd::kNone;
    if (!out_.Create(path)) {
        end_.outputError = out_.error();
        return false;
    }
    return Opened();
}

bool BatchRun::OpenDescriptor(int fd, int standsFor) {
    end_.outputIsInput = InputThatIsOutput(standsFor, named_);
    if (end_.outputIsInput < named_.size()) return false;
    end_.outputIsInput = BatchRunEnd::kNone;
    toDescriptor_ = true;
    if (!out_.Adopt(fd)) {
        end_.outputError = out_.error();
        return false;
    }
    return Opened();
}

bool BatchRun::Opened() {
    try {
        WriteBatchHeader(out_);
    } catch (const std::exception& e) {
        end_.outputError = e.what();  // no converter to be had: nothing is put in place
        return false;
    }
    end_.outputMade = true;
    return true;
}

const BatchRunEnd& BatchRun::Run() {
    ListedFiles listed(paths_);
    if (queue_) queue_->Start(walk_);
    BatchFiles& files = queue_ ? static_cast<BatchFiles&>(*queue_) : listed;
    BatchSummary summary;
    try {
        summary = SearchFilesToBatchOutput(query_, files, out_, progress_, &stop_, kMappedReads,
                                           options_.endAtFailure);
    } catch (const std::exception& e) {
        summary.failure = e.what();
    }
    end_.found = Found();
    end_.files = summary.files;
    end_.records = summary.records;
    end_.unopened = std::move(summary.unopened);
    end_.stopped = summary.stopped;
    end_.failedFile = std::move(summary.failedFile);
    end_.failure = std::move(summary.failure);
    const size_t unreadable = unreadableInputs_.load();
    const size_t inputs = end_.files + unreadable;
    end_.noneOpened = options_.keepOldWhenNoneOpened && inputs > 0 &&
                      end_.unopened.size() + unreadable == inputs;
    // The old output stays where the run failed or read nothing it was given; what went to a
    // descriptor has no old output to keep.
    if (!end_.failure.empty() || (end_.noneOpened && !toDescriptor_)) return end_;
    if (!out_.Close()) end_.outputError = out_.error();
    return end_;
}

void BatchRun::Stop() {
    stop_ = true;
    if (queue_) queue_->Close();
}

size_t BatchRun::Found() const { return queue_ ? queue_->Found() : paths_.size(); }

}  // namespace mirn
