#pragma once

// The locales a host may run the plug-in under, set for a test's scope. Hosts built on GTK
// or Qt set the whole process locale from LANG: under de_DE the C library writes and reads
// numbers with a decimal comma, under tr_TR it upper-cases "i" to "İ".
//
// The locales are made with localedef into a folder of this process's and found through
// LOCPATH, which glibc reads at each setlocale (the programs a test starts inherit it).
// Only a missing localedef makes the tests skip.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <locale.h>
#include <locale>
#include <set>
#include <string>
#include <unistd.h>

// The process's locale (all of it, as hosts built on GTK or Qt set it from LANG) and the
// C++ library's global one, which streams follow (some hosts set it too), for a scope; the
// ones before come back afterwards.
class ScopedLocale
{
public:
    explicit ScopedLocale (const char* name)
        : previous (std::setlocale (LC_ALL, nullptr)), set (std::setlocale (LC_ALL, name) != nullptr)
    {
        if (set)
            previousGlobal = std::locale::global (std::locale (name));
    }

    ~ScopedLocale()
    {
        // Setting a named global locale sets the C library's as well: that one comes last.
        std::locale::global (previousGlobal);
        std::setlocale (LC_ALL, previous.c_str());
    }

    ScopedLocale (const ScopedLocale&) = delete;
    ScopedLocale& operator= (const ScopedLocale&) = delete;

    bool isSet() const { return set; }

private:
    const std::string previous;
    const bool set;
    std::locale previousGlobal;
};

// A UTF-8 locale every Debian system has.
constexpr const char* utf8Locale = "C.UTF-8";

// Hosts' locales that differ from C where it matters: the decimal comma and the Turkic i.
constexpr const char* germanLocale = "de_DE.UTF-8";
constexpr const char* turkishLocale = "tr_TR.UTF-8";

class GeneratedLocales
{
public:
    // Makes each named locale ("de_DE.UTF-8") loadable. False with the reason when it
    // can't be: skipped reports that localedef is missing, anything else is a failure.
    static bool make (std::initializer_list<const char*> names, std::string& reason, bool& skipped)
    {
        static GeneratedLocales instance;
        skipped = false;

        for (const auto* name : names)
        {
            // Made whether or not the system has it: glibc remembers a locale it failed to
            // find, so none is looked up before it is made.
            if (instance.made.count (name) != 0)
                continue;

            const auto localedef = findProgram ("localedef");

            if (localedef.isEmpty())
            {
                skipped = true;
                reason = "localedef is not installed (Debian's libc-bin has it), so the locale " + std::string (name)
                       + " can't be made for this test";
                return false;
            }

            if (! instance.generate (localedef, name, reason))
                return false;

            instance.made.insert (name);
        }

        return true;
    }

    // The folder of the locales made here, for a program's LOCPATH (it is this process's
    // LOCPATH already); empty when none was made.
    static juce::String path()
    {
        const auto* value = std::getenv ("LOCPATH");
        return value != nullptr ? juce::String (value) : juce::String();
    }

private:
    ~GeneratedLocales() { folder.deleteRecursively(); }

    static bool isLoadable (const char* name)
    {
        const auto l = newlocale (LC_ALL_MASK, name, nullptr);

        if (l == nullptr)
            return false;

        freelocale (l);
        return true;
    }

    static juce::String findProgram (const juce::String& program)
    {
        const auto* searchPath = std::getenv ("PATH");

        for (const auto& dir : juce::StringArray::fromTokens (searchPath != nullptr ? searchPath : "/usr/bin:/bin", ":", ""))
            if (const auto file = juce::File (dir).getChildFile (program);
                dir.startsWithChar ('/') && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0)
                return file.getFullPathName();

        return {};
    }

    bool generate (const juce::String& localedef, const juce::String& name, std::string& reason)
    {
        if (! folder.isDirectory() && ! folder.createDirectory())
        {
            reason = "can't make " + folder.getFullPathName().toStdString();
            return false;
        }

        // "de_DE.UTF-8": the definition "de_DE" in the character set "UTF-8".
        juce::ChildProcess process;
        const juce::StringArray command { localedef, "-i", name.upToFirstOccurrenceOf (".", false, false),
                                          "-f", name.fromFirstOccurrenceOf (".", false, false),
                                          folder.getChildFile (name).getFullPathName() };

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            reason = "can't start " + localedef.toStdString();
            return false;
        }

        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60 * 1000);
        const auto status = process.isRunning() ? -1 : (int) process.getExitCode();
        ::setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);

        if (status != 0 || ! isLoadable (name.toRawUTF8()))
        {
            reason = "localedef could not make " + name.toStdString() + " (exit status " + std::to_string (status)
                   + "; Debian's package \"locales\" has the definitions): " + output.toStdString();
            return false;
        }

        return true;
    }

    std::set<std::string> made;
    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("tindrel-locales-" + juce::Uuid().toString()) };
};

// In a test: makes the locales, or skips the test when localedef is missing, or fails it.
#define REQUIRE_LOCALES(...)                                                        \
    do                                                                              \
    {                                                                               \
        std::string localesReason;                                                  \
        bool localesSkipped = false;                                                \
                                                                                    \
        if (! GeneratedLocales::make ({ __VA_ARGS__ }, localesReason, localesSkipped)) \
        {                                                                           \
            if (localesSkipped)                                                     \
                GTEST_SKIP() << localesReason;                                      \
                                                                                    \
            FAIL() << localesReason;                                                \
        }                                                                           \
    } while (false)
