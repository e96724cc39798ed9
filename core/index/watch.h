// Keeping the index of a folder up to date while the folder changes, through inotify.
//
// How it runs, case by case:
// - Every folder of the tree that the walk takes (no hidden folders, no links to folders) is
//   watched before the first full update, so no change during that update is missed.
// - A change (a file written and closed, created, deleted, moved in or out, its times or mode
//   changed) marks its path; a new folder is watched at once and walked. After a quiet moment
//   (or half a second of steady changes) the marked paths are updated together.
// - A file read while it was being written, or just after, is held as stale and read again a
//   moment later, until it holds still.
// - A full event queue (the kernel dropped events) watches the whole tree again and runs a full
//   update: nothing that changed meanwhile is missed.
// - Each time nothing is marked and nothing stale waits, `upToDate` is called: from then on the
//   index answers as a scan of the folder does, until the next change.
// - The folder itself deleted or moved away ends the watch with an error: its index is of the
//   path, which holds nothing of it now.
#pragma once

#include <functional>
#include <string>

#include "core/index/folder_index.h"

namespace mirn {

struct WatchEvents {
    std::function<void()> upToDate;
    std::function<void()> overflowed;  // the queue overflowed: a full update follows
};

// Runs until `stopFd` (a descriptor, -1 for none) is readable; false with `error` when the
// folder cannot be watched or the index written.
bool WatchFolder(FolderIndex& index, int stopFd, const WatchEvents& events, std::string& error);

}  // namespace mirn
