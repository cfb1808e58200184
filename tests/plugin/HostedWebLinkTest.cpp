// The web link in the built plug-in's header, clicked in a host. The opener it starts runs
// with no signal blocked, as any program the desktop starts, and may run long after the click
// has stopped waiting for it (a desktop's opener starting on a loaded machine, a fallback that
// runs the browser in the foreground). Whenever it ends, it leaves the host's process no
// zombie: with the editor open, once the editor has closed, and once the host has unloaded
// the plug-in.

#include "plugin/BuiltPlugin.h"
#include "support/ChildRoutine.h"
#include "support/Children.h"
#include "support/EditorRig.h"
#include "support/XServer.h"
#include "tools/ApplicationProcess.h"
#include "tools/EditorSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace
{
    // The names of the files in a folder.
    std::set<std::string> namesIn (const juce::File& folder)
    {
        std::set<std::string> names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            names.insert (file.getFileName().toStdString());

        return names;
    }

    // A host of the built plug-in, its editor on the display (the routine's own X server),
    // acting on the test's lines:
    //   click   clicks the web link; answers "clicked" and the process id of the opener that
    //           started (as the opener noted it in the given folder)
    //   close   closes the editor; open opens it again
    //   unload  ends the plug-in and JUCE, whose hosting then unloads the module (its exit
    //           function and dlclose), as a host unloading it does; the process goes on
    int hostClickingTheWebLink (const std::vector<std::string>& arguments)
    {
        if (arguments.size() != 3)
            return 2;

        const juce::Point<int> webLink { std::stoi (arguments[0]), std::stoi (arguments[1]) };
        const juce::File startedOpeners (arguments[2]);

        {
            const juce::ScopedJuceInitialiser_GUI juce;
            declareJuceApplicationProcess();

            juce::String error;
            auto session = EditorSession::start (builtPluginBundle(), {}, error);

            if (session == nullptr || session->resizeEditor (1400, 590).failed())
            {
                childRoutines::say ("failed: " + error.toStdString());
                return 1;
            }

            childRoutines::say ("ready " + std::to_string (::getpid()));

            for (auto line = childRoutines::hear(); line != "unload"; line = childRoutines::hear())
            {
                if (line.empty())
                    return 0;

                if (line == "click")
                {
                    const auto before = namesIn (startedOpeners);
                    auto answer = session->click (webLink).wasOk() ? std::string() : "failed";

                    // The plug-in handles the click on this thread, in the message loop.
                    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (1);
                         answer.empty() && std::chrono::steady_clock::now() < limit;)
                    {
                        for (const auto& name : namesIn (startedOpeners))
                            if (before.count (name) == 0)
                                answer = "clicked " + name;

                        session->wait (10);
                    }

                    childRoutines::say (answer.empty() ? "no opener started" : answer);
                }
                else if (line == "close")
                {
                    session->closeEditor();
                    childRoutines::say ("closed");
                }
                else if (line == "open")
                {
                    childRoutines::say (session->openEditor().wasOk() ? "opened" : "failed");
                }
            }
        }

        childRoutines::say ("unloaded");

        while (! childRoutines::hear().empty()) {}

        return 0;
    }

    // A stand-in opener, to be put first on a PATH: it notes the signals blocked in a program
    // it starts (bash passes on the mask it was given; dash would clear it) in a file named by
    // its process id, then notes that id as a file in another folder and holds on until a file
    // of that name appears in a third (or for a minute, against a hang), longer than any click
    // waits. Every one still held is let go at the end.
    struct HeldOpener
    {
        HeldOpener()
        {
            for (const auto& f : { bin, started, released, masks })
                ready = f.createDirectory().wasOk() && ready;

            const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "/'"; };
            const auto program = bin.getChildFile ("xdg-open");
            ready = program.replaceWithText ("#!/bin/bash\n/bin/grep '^SigBlk:' /proc/self/status > " + quoted (masks) + "$$\n"
                                             ": > " + quoted (started) + "$$\n"
                                             "i=0\nwhile [ $i -lt 6000 ] && [ ! -e " + quoted (released) + "$$ ]; do /bin/sleep 0.01; i=$((i + 1)); done\n",
                                             false, false, "\n")
                    && program.setExecutePermission (true) && ready;
        }

        ~HeldOpener()
        {
            for (const auto& name : namesIn (started))
                released.getChildFile (name).create();

            folder.deleteRecursively();
        }

        void release (pid_t process) const { released.getChildFile (juce::String (process)).create(); }

        // The signals blocked in what an opener starts, as /proc shows them ("SigBlk: <hex>").
        std::string blockedSignals (pid_t process) const
        {
            return masks.getChildFile (juce::String (process)).loadFileAsString().trim().toStdString();
        }

        const juce::File folder = juce::File::createTempFile ("opener");
        const juce::File bin = folder.getChildFile ("bin"), started = folder.getChildFile ("started"),
                         released = folder.getChildFile ("released"), masks = folder.getChildFile ("masks");
        bool ready = true;
    };

    const bool hostClickingTheWebLinkRegistered = childRoutines::add ("host-clicking-the-web-link", hostClickingTheWebLink);
}

TEST (BuiltPluginWebLink, AnOpenerThatOutlivesTheClickLeavesTheHostNoZombie)
{
    const auto webLink = webLinkCentre();

    const HeldOpener opener;
    ASSERT_TRUE (opener.ready);

    // The host on an X server of its own: the real pointer it moves meets no other test's windows.
    const auto path = opener.bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    ChildRoutine host ("host-clicking-the-web-link",
                       { std::to_string (webLink.x), std::to_string (webLink.y), opener.started.getFullPathName().toStdString() },
                       { "/usr/bin/env", "PATH=" + path.toStdString(), "xvfb-run", "--auto-servernum", "--server-args=" + std::string (ownXServerArguments) });
    ASSERT_TRUE (host.isRunning());

    const auto ready = host.readLine();
    ASSERT_EQ (ready.rfind ("ready ", 0), 0u) << ready;
    const auto hostProcess = (pid_t) std::stol (ready.substr (6));

    const auto ask = [&host] (const std::string& line)
    {
        host.writeLine (line);
        return host.readLine();
    };

    // Clicks the link: an opener starts, with no signal blocked (so that SIGTERM, SIGINT and
    // SIGHUP reach the browser), and holds on. Its process id, or 0.
    const auto click = [&ask, &opener]
    {
        const auto answer = ask ("click");
        EXPECT_EQ (answer.rfind ("clicked ", 0), 0u) << answer;
        const auto openerProcess = answer.rfind ("clicked ", 0) == 0 ? (pid_t) std::stol (answer.substr (8)) : 0;
        EXPECT_EQ (opener.blockedSignals (openerProcess), "SigBlk:\t0000000000000000");
        return openerProcess;
    };

    // Lets the opener end. Once it has, the host must have no zombie child but those it had
    // before the click (JUCE's own).
    const auto openerEndsAndLeavesNoZombie = [&] (pid_t openerProcess, const std::set<pid_t>& zombiesBefore)
    {
        const ProcessWatch watch (openerProcess);
        opener.release (openerProcess);

        if (! watch.isWatching() || ! watch.waitForEnd())
            return false;

        return eventually ([&]
        {
            for (const auto zombie : zombieChildrenOf (hostProcess))
                if (zombiesBefore.count (zombie) == 0)
                    return false;

            return true;
        });
    };

    {
        SCOPED_TRACE ("with the editor open");
        const auto zombies = zombieChildrenOf (hostProcess);
        const auto openerProcess = click();
        ASSERT_NE (openerProcess, 0);
        ASSERT_TRUE (openerEndsAndLeavesNoZombie (openerProcess, zombies)) << "the host is left a zombie";
    }

    {
        SCOPED_TRACE ("once the editor has closed");
        const auto zombies = zombieChildrenOf (hostProcess);
        const auto openerProcess = click();
        ASSERT_NE (openerProcess, 0);
        ASSERT_EQ (ask ("close"), "closed");
        ASSERT_TRUE (openerEndsAndLeavesNoZombie (openerProcess, zombies)) << "the host is left a zombie";
        ASSERT_EQ (ask ("open"), "opened");
    }

    {
        SCOPED_TRACE ("once the module is unloaded");
        const auto zombies = zombieChildrenOf (hostProcess);
        const auto openerProcess = click();
        ASSERT_NE (openerProcess, 0);
        ASSERT_EQ (ask ("unload"), "unloaded");
        ASSERT_TRUE (openerEndsAndLeavesNoZombie (openerProcess, zombies)) << "the host is left a zombie";
    }

    host.closeInput();
    EXPECT_EQ (host.wait(), 0);
}
