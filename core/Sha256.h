#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), for names that must tell long inputs apart without doubt where only
// a short digest fits.
namespace sha256
{
    std::array<std::uint8_t, 32> digest (std::string_view bytes);

    // The digest as 64 lower-case hexadecimal digits.
    std::string hex (std::string_view bytes);
}
