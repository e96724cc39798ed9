// What a thread keeps, freed as the thread ends.
#include "core/text/thread_spare.h"

#include <pthread.h>

namespace mirn {

void KeepThreadSpares() {
    // A key's destructor runs as the thread ends, and setting the value of one of the first keys
    // takes no memory.
    thread_local bool kept = false;
    if (kept) return;
    kept = true;
    static pthread_key_t key;
    static const bool made =
        pthread_key_create(&key, [](void*) { ReleaseThreadSpares(); }) == 0;
    if (made) pthread_setspecific(key, &key);
}

void ReleaseThreadSpares() {
    ReleaseSpareLineBuffer();
    ReleaseSpareDecisionBuffers();
}

}  // namespace mirn
