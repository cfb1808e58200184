#include "presets/HostileFiles.h"
#include "presets/TemporaryTree.h"
#include "presets/WholeFileWriter.h"
#include "support/ChildRoutine.h"
#include "support/Descriptors.h"
#include "support/FileSizeLimit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    mode_t modeOf (const juce::File& file)
    {
        struct stat info {};
        ::stat (file.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 07777;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (file.getFileName());

        names.sort (false);
        return names;
    }

    juce::MemoryBlock noise (size_t size)
    {
        juce::MemoryBlock bytes (size);
        juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    // Writes through the writer's own call, or through its stream in pieces, as the WAV
    // writer does.
    juce::Result writeWhole (const juce::File& file, const juce::MemoryBlock& bytes, bool throughStream)
    {
        WholeFileWriter writer (file);

        if (const auto opened = writer.open(); opened.failed())
            return opened;

        if (throughStream)
        {
            const auto stream = writer.createStream();

            for (size_t at = 0; at < bytes.getSize(); at += 1000)
                stream->write (static_cast<const char*> (bytes.getData()) + at, juce::jmin ((size_t) 1000, bytes.getSize() - at));
        }
        else if (const auto written = writer.write (bytes.getData(), bytes.getSize()); written.failed())
        {
            return written;
        }

        return writer.commit();
    }
}

// write() may take only part of what it is given (a full disk, a quota, a file-size limit)
// without failing: the rest must still go in, or the write fail. A failed write leaves the
// file that was there, its permissions and nothing beside it; one that succeeds replaces it
// whole with a file of the same permissions.
TEST (WholeFileWriter, AWriteCutShortLeavesWhatWasThere)
{
    for (const bool throughStream : { false, true })
    {
        SCOPED_TRACE (throughStream ? "through the stream" : "in one call");
        TemporaryTree tree;
        const auto file = tree.root.getChildFile ("kept.bin");
        const auto old = noise (3000), replacement = noise (50000);
        ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0640), 0);

        {
            const FileSizeLimit limit (20000);
            ASSERT_TRUE (limit.isSet);
            const auto result = writeWhole (file, replacement, throughStream);
            EXPECT_TRUE (result.failed());
            EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr ("File too large (the file there is left as it was)"));
        }

        EXPECT_EQ (bytesOf (file), old);
        EXPECT_EQ (modeOf (file), 0640u);
        EXPECT_EQ (namesIn (tree.root), juce::StringArray ("kept.bin"));

        EXPECT_TRUE (writeWhole (file, replacement, throughStream).wasOk());
        EXPECT_EQ (bytesOf (file), replacement);
        EXPECT_EQ (modeOf (file), 0640u);
        EXPECT_EQ (namesIn (tree.root), juce::StringArray ("kept.bin"));
    }
}

// Only a regular file (or none) is written, and only one the user may write; a link is
// followed to the file it names, which is replaced while the link stays.
TEST (WholeFileWriter, OnlyFilesTheUserMayWriteAreReplaced)
{
    const struct { const char* what; std::function<void (const juce::File&, const juce::File&)> make; const char* refusal; } cases[] {
        { "nothing", [] (const juce::File&, const juce::File&) {}, nullptr },
        { "a file", [] (const juce::File& f, const juce::File&) { f.replaceWithText ("old"); }, nullptr },
        { "a link to a file", [] (const juce::File& f, const juce::File& e) {
              e.getChildFile ("real").replaceWithText ("old");
              e.getChildFile ("real").createSymbolicLink (f, false); }, nullptr },
        { "a read-only file", [] (const juce::File& f, const juce::File&) {
              f.replaceWithText ("old");
              ::chmod (f.getFullPathName().toRawUTF8(), 0444); }, "it is read-only" },
        { "a directory", [] (const juce::File& f, const juce::File&) { f.getChildFile ("inside").create(); }, "it is a directory" },
        { "a FIFO", [] (const juce::File& f, const juce::File&) { makeFifo (f); }, "it is not a regular file" },
        { "a link to a device", [] (const juce::File& f, const juce::File&) { juce::File ("/dev/zero").createSymbolicLink (f, false); },
          "it is not a regular file" },
        { "a link to nothing", [] (const juce::File& f, const juce::File& e) { e.getChildFile ("missing").createSymbolicLink (f, false); },
          "is a link to a file that does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryTree tree;
        const auto elsewhere = tree.root.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        const auto target = tree.root.getChildFile ("target");
        c.make (target, elsewhere);
        const auto before = namesIn (tree.root);

        const auto result = WholeFileWriter::replace (target, "new", 3);

        if (c.refusal == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (target.loadFileAsString(), "new");
            EXPECT_EQ (target.isSymbolicLink(), juce::String (c.what).startsWith ("a link"));
        }
        else
        {
            EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr (c.refusal));
        }

        // Nothing beside it, and nothing new but a file that wasn't there.
        EXPECT_EQ (namesIn (tree.root), c.refusal == nullptr ? juce::StringArray ("elsewhere", "target") : before);
    }
}

// A replacement outlasts a power cut only once the folder that names it is on disk too: the
// file is synced, moved into place, and then its folder synced. A folder that can't be synced
// fails the save, which says that the file is in place; on a file system that syncs no folders
// (EINVAL) the move is as lasting as it can be.
TEST (WholeFileWriter, TheFolderIsSyncedAfterTheMove)
{
    const struct { int folderSyncError; const char* failure; } cases[] {
        { 0, nullptr },
        { EINVAL, nullptr },
        { EIO, "is in place, but may not outlast a power cut: cannot sync its folder: Input/output error" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.folderSyncError);
        TemporaryTree tree;
        const auto folder = tree.root.getLinkedTarget().getFullPathName().toStdString();
        const auto target = juce::File (folder).getChildFile ("target");

        // Each call, naming the file by what it is.
        std::vector<std::string> calls;
        const auto describe = [&] (const std::string& path) -> std::string
        {
            const auto name = juce::File (path).getFileName();
            return path == folder ? "the folder" : path == target.getFullPathName().toStdString() ? "the target"
                 : name.startsWith (".target.") && name.endsWith (".tmp") ? "the temporary file" : path;
        };

        WholeFileWriter writer (target);
        writer.setDiskCalls ({ [&] (int descriptor)
                               {
                                   calls.push_back ("sync " + describe (pathOf (descriptor)));

                                   if (pathOf (descriptor) == folder && c.folderSyncError != 0)
                                   {
                                       errno = c.folderSyncError;
                                       return -1;
                                   }

                                   return ::fsync (descriptor);
                               },
                               [&] (const char* from, const char* to)
                               {
                                   calls.push_back ("move " + describe (from) + " to " + describe (to));
                                   return ::rename (from, to);
                               } });

        ASSERT_TRUE (writer.open().wasOk());
        ASSERT_TRUE (writer.write ("new", 3).wasOk());
        const auto committed = writer.commit();

        EXPECT_EQ (calls, (std::vector<std::string> { "sync the temporary file", "move the temporary file to the target", "sync the folder" }));
        EXPECT_EQ (target.loadFileAsString(), "new");

        if (c.failure == nullptr)
            EXPECT_TRUE (committed.wasOk()) << committed.getErrorMessage();
        else
            EXPECT_EQ (committed.getErrorMessage(), target.getFullPathName() + " " + juce::String (c.failure));
    }
}

namespace
{
    // Begins replacing a file with "partial", says its temporary file's name, and commits it
    // when told to; ends without committing when its input ends, or when killed.
    int writeWhenTold (const std::vector<std::string>& arguments)
    {
        struct : WholeFileWriter::TemporaryFileWatcher
        {
            void temporaryFileComing (const std::string& path) override { name = juce::File (path).getFileName(); }
            void temporaryFileSettled() override {}
            juce::String name;
        } temporary;

        WholeFileWriter writer (juce::File (arguments.at (0)));

        if (writer.open (&temporary).failed() || writer.write ("partial", 7).failed())
            return 1;

        childRoutines::say (temporary.name.toStdString());

        if (childRoutines::hear() == "commit")
            childRoutines::say (writer.commit().wasOk() ? "committed" : "failed");

        return 0;
    }

    const bool writeWhenToldRegistered = childRoutines::add ("write-when-told", writeWhenTold);
}

// A writer killed half-way (a crash, SIGKILL, a host killed while saving) leaves its temporary
// file beside the target. The next save of that target removes it; a running writer's stays,
// in another process or this one, and so does everything else beside the target, and what a
// link there names. A user's own files stay however much they look like temporary files: one
// named as other programs name theirs (as earlier versions of this writer did), and one named
// as this writer names them that it did not make.
TEST (WholeFileWriter, ASaveRemovesTheTemporaryFilesOfWritersThatDied)
{
    TemporaryTree tree;
    const auto target = tree.root.getChildFile ("target.bin");
    const auto elsewhere = tree.root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.getChildFile ("named").create().wasOk());

    ChildRoutine killed ("write-when-told", { target.getFullPathName().toStdString() }),
                 running ("write-when-told", { target.getFullPathName().toStdString() });
    const auto killedFile = killed.readLine(), runningFile = running.readLine();
    ASSERT_TRUE (juce::String (killedFile).startsWith (".target.bin.") && juce::String (runningFile).startsWith (".target.bin."));
    killed.kill (SIGKILL);
    ASSERT_EQ (killed.wait(), 128 + SIGKILL);

    WholeFileWriter runningHere (target);
    ASSERT_TRUE (runningHere.open().wasOk());

    const auto make = [&] (const char* name) { return tree.root.getChildFile (name).replaceWithText ("x"); };
    ASSERT_TRUE (make (".target.bin.notes.tmp") && make (".target.bin.12.tmp.kept") && make ("target.bin.cdef.tmp")
                 && make (".other.bin.89ab.tmp"));

    // The user's: two in other programs' form, and one in the writer's own (the dead writer's
    // name with another number).
    auto writersForm = killedFile;
    auto& digit = writersForm.at (std::string (".target.bin.").size());
    digit = digit == '0' ? '1' : '0';
    ASSERT_TRUE (make (".target.bin.1a2b.tmp") && make (".target.bin.0123abcd.tmp") && make (writersForm.c_str()));
    ASSERT_TRUE (tree.root.getChildFile (".target.bin.4567.tmp").createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("named").createSymbolicLink (tree.root.getChildFile (".target.bin.89ab.tmp"), false));

    auto expected = namesIn (tree.root);
    expected.removeString (killedFile);
    expected.addIfNotAlreadyThere ("target.bin");
    expected.sort (false);

    ASSERT_TRUE (WholeFileWriter::replace (target, "new", 3).wasOk());
    EXPECT_EQ (namesIn (tree.root).joinIntoString (" | "), expected.joinIntoString (" | "));
    EXPECT_TRUE (elsewhere.getChildFile ("named").existsAsFile());

    // The running writers still put their files in place.
    running.writeLine ("commit");
    EXPECT_EQ (running.readLine(), "committed");
    EXPECT_EQ (target.loadFileAsString(), "partial");
    EXPECT_TRUE (runningHere.write ("here", 4).wasOk());
    EXPECT_TRUE (runningHere.commit().wasOk());
    EXPECT_EQ (target.loadFileAsString(), "here");
}

// Another program may keep a dead writer's temporary file open and locked (a backup, a sync
// client, a user's own tool), with a lock of any of the three kinds Linux has: flock() (which
// meets neither of the others), a process's fcntl() lock or an open file description's. A
// locked file is in use and stays; once let go, the next save removes it.
TEST (WholeFileWriter, ATemporaryFileLockedByAnotherOpenFileStays)
{
    const auto fcntlLock = [] (int command)
    {
        return [command] (int descriptor)
        {
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            return ::fcntl (descriptor, command, &whole) == 0;
        };
    };

    const struct { const char* what; std::function<bool (int)> lock; } holders[] {
        { "flock()", [] (int descriptor) { return ::flock (descriptor, LOCK_EX | LOCK_NB) == 0; } },
        { "a shared flock()", [] (int descriptor) { return ::flock (descriptor, LOCK_SH | LOCK_NB) == 0; } },
        { "a process's fcntl() lock", fcntlLock (F_SETLK) },
        { "an open file description's lock", fcntlLock (F_OFD_SETLK) },
    };

    TemporaryTree tree;
    const auto target = tree.root.getChildFile ("target.bin");

    // A dead writer's temporary file for each holder, and one more that nothing holds.
    std::vector<std::string> dead;

    for (size_t i = 0; i <= std::size (holders); ++i)
    {
        ChildRoutine writer ("write-when-told", { target.getFullPathName().toStdString() });
        dead.push_back (writer.readLine());
        writer.kill (SIGKILL);
        ASSERT_EQ (writer.wait(), 128 + SIGKILL);
    }

    std::vector<int> held;

    for (size_t i = 0; i < std::size (holders); ++i)
    {
        held.push_back (::open (tree.root.getChildFile (dead[i]).getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE (holders[i].lock (held.back())) << holders[i].what;
    }

    ASSERT_TRUE (WholeFileWriter::replace (target, "new", 3).wasOk());

    for (size_t i = 0; i < std::size (holders); ++i)
        EXPECT_TRUE (tree.root.getChildFile (dead[i]).existsAsFile()) << holders[i].what;

    EXPECT_FALSE (tree.root.getChildFile (dead.back()).exists());

    for (const auto descriptor : held)
        ::close (descriptor);

    ASSERT_TRUE (WholeFileWriter::replace (target, "newer", 5).wasOk());
    EXPECT_EQ (namesIn (tree.root), juce::StringArray ("target.bin"));
}
