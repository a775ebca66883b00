#pragma once
// A stranger on a loopback port for tests: it passes every connection on to another port, both
// ways, and keeps what the connecting sides sent. Until it is told where to pass them it holds
// them, keeping what they send, and passes all of it on once it knows.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace test_support {

struct RelayState;

struct Relay {
    Relay();
    ~Relay();  // ends every connection
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    uint16_t port = 0;
    // Where connections go; 0 while unknown.
    void pass_to(uint16_t port);
    // Everything the connecting sides sent, one connection after another.
    std::string heard() const;
    // Connections passed on to the other port.
    int passed() const;

    std::shared_ptr<RelayState> state;
};

}  // namespace test_support
