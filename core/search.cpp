#include "core/search.h"

// Placeholders until the search is built; they keep the windows linking.
namespace mirn {
void AskKeyAndSearch(Record&, WindowServices&) {}
void SearchTargetFile(Record&, WindowServices&) {}
}  // namespace mirn
