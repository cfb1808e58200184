/*
 * Checks sha256::hex against fixed input/digest pairs, and on any mismatch reports the length of
 * the input that failed.
 */
#include "core/Sha256.h"

#include <gtest/gtest.h>

// FIPS 180-4's examples, and inputs whose padding takes one block, just two, and several.
TEST (Sha256, DigestsAsTheStandardGivesThem)
{
    // A 55-byte input, plus the 0x80 byte and the 8-byte length, fills exactly 64 bytes, which is
    // one block; at 56 bytes the same additions come to 65, so a second block is needed.
    const struct { std::string input; const char* digest; } cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { std::string (56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (sha256::hex (c.input), c.digest) << c.input.size() << " bytes";
}
