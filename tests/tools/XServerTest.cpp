// The X server the tests share (DISPLAY). Every test program that puts a window on screen
// connects to it as it starts, while others leave. A server that resets whenever its last
// client leaves (an X server's default) ends every client connected at that moment, one that
// has only just connected included: that test program finds no display, or its first write
// ends it with SIGPIPE. An Xvfb for the tests runs with -noreset (tools/test.sh, the README).

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    // The inodes of the sockets an X server listens on for a display number.
    std::set<std::string> listeningSocketsOf (const std::string& display)
    {
        std::set<std::string> inodes;
        std::ifstream table ("/proc/net/unix");
        std::string line;
        std::getline (table, line);   // the header

        // "Num RefCount Protocol Flags Type St Inode Path"
        while (std::getline (table, line))
        {
            std::istringstream fields (line);
            std::string num, refs, protocol, flags, type, state, inode, path;

            if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path
                && state == "01" && (path == "@/tmp/.X11-unix/X" + display || path == "/tmp/.X11-unix/X" + display))
                inodes.insert (inode);
        }

        return inodes;
    }

    // The command line of the process holding one of these sockets; empty if none is seen.
    std::vector<std::string> commandLineOfTheHolder (const std::set<std::string>& inodes)
    {
        auto* processes = ::opendir ("/proc");

        if (processes == nullptr)
            return {};

        std::vector<std::string> result;

        while (const auto* process = ::readdir (processes))
        {
            const std::string pid (process->d_name);

            if (pid.find_first_not_of ("0123456789") != std::string::npos || ! result.empty())
                continue;

            if (auto* descriptors = ::opendir (("/proc/" + pid + "/fd").c_str()))
            {
                while (const auto* descriptor = ::readdir (descriptors))
                {
                    char target[64] {};
                    const auto link = "/proc/" + pid + "/fd/" + descriptor->d_name;

                    if (::readlink (link.c_str(), target, sizeof (target) - 1) <= 0)
                        continue;

                    const std::string socket (target);

                    if (socket.rfind ("socket:[", 0) == 0 && inodes.count (socket.substr (8, socket.size() - 9)) > 0)
                    {
                        std::ifstream file ("/proc/" + pid + "/cmdline");

                        for (std::string word; std::getline (file, word, '\0');)
                            result.push_back (word);

                        break;
                    }
                }

                ::closedir (descriptors);
            }
        }

        ::closedir (processes);
        return result;
    }
}

TEST (XServer, AnXvfbTheTestsShareNeverResets)
{
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || display[0] != ':')
        GTEST_SKIP() << "no local X display";

    const auto number = std::string (display + 1).substr (0, std::string (display + 1).find ('.'));
    const auto server = commandLineOfTheHolder (listeningSocketsOf (number));

    if (server.empty())
        GTEST_SKIP() << "the X server of " << display << " is not to be seen from here";

    const auto& program = server.front();

    if (program.substr (program.rfind ('/') + 1) != "Xvfb")
        GTEST_SKIP() << program << " is no Xvfb: a desktop's server keeps its own clients";

    std::string words;

    for (const auto& word : server)
        words += " " + word;

    EXPECT_NE (words.find (" -noreset"), std::string::npos) << "the tests' X server:" << words;
}
