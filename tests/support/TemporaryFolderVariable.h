#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// TMPDIR says `value` (unset for null) while this lives. Set it before the plug-in's instances
// are made: each reads it as it is made, for the folder of its takes' files.
class TemporaryFolderVariable
{
public:
    explicit TemporaryFolderVariable (const char* value)
    {
        if (const char* old = std::getenv ("TMPDIR"))
            previous = old;

        set (value);
    }

    ~TemporaryFolderVariable() { set (previous.has_value() ? previous->c_str() : nullptr); }

    TemporaryFolderVariable (const TemporaryFolderVariable&) = delete;
    TemporaryFolderVariable& operator= (const TemporaryFolderVariable&) = delete;

private:
    static void set (const char* value)
    {
        if (value != nullptr)
            setenv ("TMPDIR", value, 1);
        else
            unsetenv ("TMPDIR");
    }

    std::optional<std::string> previous;
};
