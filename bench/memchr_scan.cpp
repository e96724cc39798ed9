// The physical limit of a one-thread scan: read() in large blocks and count the line ends with
// the engine's vector loop; nothing else is done with the bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/text/bytescan.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0) return 2;
    std::vector<unsigned char> buf(1 << 20);
    unsigned long long lines = 0;
    for (;;) {
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        // A CR at a block's end counts as lone; close enough for a limit.
        lines += mirn::scan::CountLineEnds(buf.data(), size_t(n), mirn::scan::kNone);
    }
    close(fd);
    std::printf("%llu\n", lines);
    return 0;
}
