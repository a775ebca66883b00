/*
 * Covers where the gateway address comes from, which addresses may be used, and that the region
 * lookup obeys both rules. The last test puts a fake transport in the app record and reads back
 * the addresses requested.
 */
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/services/gateway.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/tests/fake_transport.h"

using namespace desktop_kit;
using test_support::ScopedEnv;

TEST(Gateway, TheAddressComesFromTheEnvironmentWhenSet) {
    // No value and an empty value both give the built-in address. A set one loses outer spaces and
    // all its trailing slashes.
    struct Case { std::optional<std::string> set; std::string base; } cases[] = {
        {std::nullopt, std::string(addresses::gateway)},
        {"", std::string(addresses::gateway)},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {" https://gw.example// ", "https://gw.example"},
    };
    for (auto& c : cases) {
        ScopedEnv env("QUILLORA_GATEWAY_URL", c.set);
        EXPECT_EQ(gateway::base(), c.base) << c.set.value_or("(unset)");
    }
}

TEST(Gateway, PlainHttpOnlyToThisComputer) {
    struct Case { const char* base; bool usable; } cases[] = {
        {"https://api.zuro.example", true},
        {"HTTPS://api.zuro.example", true},
        {"http://127.0.0.1:4000", true},
        {"http://localhost", true},
        {"http://[::1]:9", true},
        {"http://[::1]", true},
        {"http://10.0.0.2", false},
        {"http://api.zuro.example", false},
        {"http://localhost.evil.example", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://localhost@evil.example", false},
        {"http://[::1]evil", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(gateway::usable(c.base), c.usable) << c.base;
}

// The process-wide record is set once per process, so this runs in a forked child.
TEST(Gateway, ClosedRegionsAreAskedWhereTheGatewayIsAndNotOverPlainHttpElsewhere) {
    auto child = [] {
        FakeTransport transport;
        transport.answers["http://127.0.0.1:5/v1/regions"] = {R"({"regions":[{"id":"usa","available":false}]})", 200};
        app::init(transport.app());
        bool ok = true;
        {
            // The inner block ends this setting before the next one begins.
            ScopedEnv env("QUILLORA_GATEWAY_URL", "http://127.0.0.1:5");
            ok = ok && region::fetch_closed() == std::vector<std::string>{"usa"};
        }
        {
            ScopedEnv env("QUILLORA_GATEWAY_URL", "http://192.0.2.7");
            ok = ok && region::fetch_closed().empty();
        }
        // An empty list could also come from a request that failed. The single recorded address
        // shows that the second lookup sent none.
        ok = ok && transport.urls() == std::vector<std::string>{"http://127.0.0.1:5/v1/regions"};
        std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
