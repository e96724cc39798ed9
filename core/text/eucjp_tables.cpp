// The EUC-JP tables, made from glibc's converter when the program was built.
#include "core/text/eucjp_tables.h"

namespace mirn {
namespace {

// In the program's read-only data: a page is only read in when a code on it is met.
constexpr EucJpTables kTables = {
#include "core/text/eucjp_tables.inc"
};

}  // namespace

const EucJpTables& EucJpTable() { return kTables; }

}  // namespace mirn
