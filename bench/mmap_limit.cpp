// The limit of a mapped scan on N threads: map the file, cut it into N equal parts and run
// memchr over each for a byte that never occurs. Usage: mmap_limit FILE THREADS
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mmap_limit FILE THREADS\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return 2;
    const size_t size = size_t(st.st_size);
    const unsigned threads = unsigned(std::stoul(argv[2]));
    auto* base = static_cast<const unsigned char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
    if (base == MAP_FAILED) return 2;
    std::vector<std::thread> pool;
    std::vector<size_t> found(threads, 0);
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const size_t from = size / threads * t;
            const size_t to = t + 1 == threads ? size : size / threads * (t + 1);
            // 0x00 is in no text of the corpus; a hit would stop this part early.
            found[t] = memchr(base + from, 0, to - from) ? 1 : 0;
        });
    }
    for (auto& th : pool) th.join();
    size_t hits = 0;
    for (size_t f : found) hits += f;
    std::printf("%zu\n", hits);
    munmap(const_cast<unsigned char*>(base), size);
    close(fd);
    return 0;
}
