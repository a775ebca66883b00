/*
 * Compares the keyed hash with published results, as lower-case hexadecimal text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/sha256.h"

// RFC 4231's test cases: a short key, a key longer than the block, and an empty one.
TEST(Sha256, HmacOfKnownKeysAndMessages) {
    // The third key has 131 bytes, more than SHA-256's block of 64, so HMAC hashes it first and
    // uses the digest as the key.
    struct Case { std::string key, message, mac; } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) EXPECT_EQ(base::sha256::hmac_hex(c.key, c.message), c.mac) << c.message;
    // HMAC is not the plain hash of the key followed by the message.
    EXPECT_NE(base::sha256::hmac_hex("Jefe", "what do ya want for nothing?"),
              base::sha256::hex("Jefewhat do ya want for nothing?"));
}
