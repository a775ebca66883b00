// The media server as the webview uses it: a seek (one 1 MiB range at a random place of a
// 4 GB recording) and a whole file streamed from the page cache.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "desktop_kit/services/media.h"

namespace media = desktop_kit::media;

namespace {

// The process id in the name keeps two runs at once from sharing a file.
std::filesystem::path sparse(const std::string& name, uint64_t size) {
    auto path = std::filesystem::temp_directory_path() / ("quillora-media-bench-" + std::to_string(::getpid()) + "-" + name);
    // The temporary stream closes at the end of this statement, so the file exists with its one
    // byte before it is extended. The added part reads as zeros.
    std::ofstream(path).put('x');
    std::filesystem::resize_file(path, size);
    return path;
}

int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Without this, a small request could be held back until earlier data is acknowledged, and
    // that wait would count as server time.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Sends one request and reads its whole answer; answers the body's size.
uint64_t exchange(int fd, const std::string& request, std::string& buffer) {
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The head is read byte by byte up to the blank line, so no body byte is taken with it and the
    // count below starts at the body's first byte.
    std::string head;
    for (;;) {
        ssize_t n = ::recv(fd, buffer.data(), 1, 0);
        // A closed connection or an error answers 0, the same as an empty body.
        if (n <= 0) return 0;
        head += buffer[0];
        if (head.ends_with("\r\n\r\n")) break;
    }
    const auto at = head.find("Content-Length: ");
    // 16 is the length of "Content-Length: " with its space; the number ends at the carriage
    // return.
    uint64_t left = std::stoull(head.substr(at + 16));
    const uint64_t body = left;
    while (left > 0) {
        // Asking for no more than what is left keeps the next answer on this connection untouched.
        // Each read overwrites the buffer, as the bytes are just counted.
        ssize_t n = ::recv(fd, buffer.data(), std::min<uint64_t>(buffer.size(), left), 0);
        if (n <= 0) return 0;
        left -= static_cast<uint64_t>(n);
    }
    return body;
}

// Keeps the last slash and what follows, so a URL ending in "/a" gives "/a".
std::string target(const std::string& url) { return url.substr(url.rfind('/')); }

void BM_SeekInFourGigabytes(benchmark::State& state) {
    const uint64_t size = 4'000'000'000;
    auto file = sparse("seek.mov", size);
    auto url = *media::publish(file);
    int fd = connect_to(media::server()->port);
    std::string buffer(1 << 20, '\0');
    // The fixed seed repeats the same series of offsets on each run.
    std::mt19937_64 random(7);
    for (auto _ : state) {
        // The range's end is inclusive, hence the - 1 below for exactly 1,048,576 bytes. The
        // largest start, 3,998,951,423, ends at 3,999,999,998, still inside the file.
        const uint64_t start = random() % (size - (1 << 20));
        const std::string request = "GET " + target(url) + " HTTP/1.1\r\nRange: bytes=" + std::to_string(start) + "-" +
                                    std::to_string(start + (1 << 20) - 1) + "\r\n\r\n";
        benchmark::DoNotOptimize(exchange(fd, request, buffer));
    }
    ::close(fd);
    std::filesystem::remove(file);
}
BENCHMARK(BM_SeekInFourGigabytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_WholeGigabyte(benchmark::State& state) {
    const uint64_t size = 1'000'000'000;
    auto file = sparse("whole.mov", size);
    auto url = *media::publish(file);
    int fd = connect_to(media::server()->port);
    std::string buffer(1 << 20, '\0');
    const std::string request = "GET " + target(url) + " HTTP/1.1\r\n\r\n";
    exchange(fd, request, buffer);  // into the page cache
    uint64_t bytes = 0;
    // Adds up body bytes, heads left out; a failed exchange adds 0 and so lowers the reported
    // rate.
    for (auto _ : state) bytes += exchange(fd, request, buffer);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    ::close(fd);
    std::filesystem::remove(file);
}
BENCHMARK(BM_WholeGigabyte)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
