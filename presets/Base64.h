#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The standard base64 alphabet (A-Z, a-z, 0-9, "+", "/"), padded with "=" to a multiple of
// four characters, without line breaks: how samples travel inside presets and host states.
std::string base64Encode (const void* data, size_t size);

// Decodes up to the first character outside the alphabet ("=", a line break, anything
// else); bits left over at the end are dropped, so padded and unpadded texts decode alike.
std::string base64Decode (std::string_view text);
