// The code page 932 tables, made from glibc's converter when the program was built.
#include "core/text/cp932_tables.h"

namespace mirn {
namespace {

// In the program's read-only data: a page is only read in when a code on it is met.
constexpr Cp932Tables kTables = {
#include "core/text/cp932_tables.inc"
};

}  // namespace

const Cp932Tables& Cp932() { return kTables; }

}  // namespace mirn
