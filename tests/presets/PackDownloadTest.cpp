#include "core/TindrelProcessor.h"
#include "presets/CatalogueFixtures.h"
#include "presets/LocalHttpServer.h"
#include "presets/PackInstall.h"
#include "presets/PresetDownloadQueue.h"
#include "support/AssertionRecorder.h"
#include "support/ChildRoutine.h"
#include "support/Descriptors.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <unistd.h>

namespace
{
    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;
    using Ending = LocalHttpServer::Response::Ending;

    juce::MemoryBlock bytesOf (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // A preset file setting Cutoff.
    juce::MemoryBlock presetWithCutoff (float cutoff)
    {
        return bytesOf (presetDocument ({ "keys" }, { { "Cutoff", cutoff } })->toString());
    }

    // An archive of files on disk (links stay links) followed by the given entries.
    juce::MemoryBlock makeZip (const Entries& entries, const std::vector<std::pair<juce::File, juce::String>>& files = {})
    {
        juce::ZipFile::Builder builder;

        for (const auto& [file, name] : files)
            builder.addFile (file, 0, name);

        for (const auto& [name, data] : entries)
            builder.addEntry (new juce::MemoryInputStream (data, true), 9, name, juce::Time::getCurrentTime());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // A run of zeros, deflated as an archive holds it.
    juce::MemoryBlock deflatedZeros (size_t count)
    {
        juce::MemoryOutputStream out;

        {
            juce::GZIPCompressorOutputStream deflate (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
            const juce::HeapBlock<char> zeros (0x10000, true);

            for (size_t written = 0; written < count; written += 0x10000)
                deflate.write (zeros, std::min ((size_t) 0x10000, count - written));
        }

        return out.getMemoryBlock();
    }

    // An archive written byte by byte, whose headers declare whatever size each entry is
    // given, whatever its deflated data inflates to (JUCE checks no CRC; none is written).
    struct DeclaredEntry
    {
        juce::String name;
        juce::int64 declaredSize;
        const juce::MemoryBlock& deflated;
    };

    juce::MemoryBlock archiveDeclaring (const std::vector<DeclaredEntry>& entries)
    {
        juce::MemoryOutputStream out, directory;

        for (const auto& e : entries)
        {
            const auto offset = (int) out.getPosition();
            const auto name = e.name.toStdString();

            const auto header = [&] (juce::OutputStream& to, bool central)
            {
                to.writeInt (central ? 0x02014b50 : 0x04034b50);

                if (central)
                    to.writeShort (20);                             // made by: no file type

                for (const int field : { 20, 0, 8, 0, 0x21 })     // version, flags, deflated, 1980-01-01
                    to.writeShort ((short) field);

                to.writeInt (0);
                to.writeInt ((int) e.deflated.getSize());
                to.writeInt ((int) e.declaredSize);
                to.writeShort ((short) name.size());
                to.writeShort (0);

                if (central)
                {
                    for (int field = 0; field < 3; ++field)         // comment, disk, internal attributes
                        to.writeShort (0);

                    to.writeInt (0);
                    to.writeInt (offset);
                }

                to.write (name.data(), name.size());
            };

            header (out, false);
            out << e.deflated;
            header (directory, true);
        }

        const auto directoryOffset = (int) out.getPosition();
        out << directory.getMemoryBlock();
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) entries.size());
        out.writeShort ((short) entries.size());
        out.writeInt ((int) directory.getDataSize());
        out.writeInt (directoryOffset);
        out.writeShort (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock noise (size_t size)
    {
        juce::MemoryBlock block (size);
        juce::Random random (7);

        for (size_t i = 0; i < size; ++i)
            block[i] = (char) random.nextInt (256);

        return block;
    }

    LocalHttpServer::Response ok (juce::MemoryBlock body)
    {
        return { 200, std::move (body) };
    }

    // Hears a download's reports; can keep the end report waiting.
    class RecordingDelegate : public DownloadItemDelegate
    {
    public:
        void downloadProgressChanged (float fraction) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fractions.push_back (fraction);
        }

        void downloadFinished (bool success) override
        {
            std::unique_lock<std::mutex> lock (mutex);
            results.push_back (success);
            reporting = true;
            changed.notify_all();
            changed.wait (lock, [this] { return ! holdReports; });
            reporting = false;
        }

        std::vector<float> progress() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return fractions;
        }

        std::vector<bool> outcomes() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return results;
        }

        bool isReporting() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return reporting;
        }

        void setHoldReports (bool hold)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            holdReports = hold;
            changed.notify_all();
        }

    private:
        mutable std::mutex mutex;
        std::condition_variable changed;
        std::vector<float> fractions;
        std::vector<bool> results;
        bool reporting = false, holdReports = false;
    };

    PresetDirectory* findFolder (const PresetManager& manager, const juce::String& name)
    {
        for (auto* folder : manager.getDirectories())
            if (folder->name == name)
                return folder;

        return nullptr;
    }

    // Every file and folder under a folder by its path there, with a file's bytes.
    std::map<juce::String, juce::String> contentsOf (const juce::File& folder)
    {
        std::map<juce::String, juce::String> contents;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        {
            juce::MemoryBlock bytes;

            if (! entry.isDirectory())
                entry.getFile().loadFileAsData (bytes);

            contents[entry.getFile().getRelativePathFrom (folder)] = entry.isDirectory() ? "(folder)" : bytes.toString();
        }

        return contents;
    }

    bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return file.getParentDirectory().createDirectory().wasOk() && file.replaceWithData (bytes.getData(), bytes.getSize());
    }

    // The names in a folder, sorted.
    std::vector<juce::String> namesIn (const juce::File& folder)
    {
        std::vector<juce::String> names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.push_back (file.getFileName());

        std::sort (names.begin(), names.end());
        return names;
    }

    struct DownloadQueue : public ::testing::Test
    {
        juce::File target (const juce::String& name) const { return tree.root.getChildFile ("downloads").getChildFile (name); }

        LocalHttpServer server;
        TemporaryTree tree;
    };
}

//==============================================================================
TEST_F (DownloadQueue, ProgressRunsFromZeroToOneAndTheFileHoldsTheBody)
{
    const auto body = noise (200000);
    server.serve ("big.zip", ok (body));

    RecordingDelegate delegate;
    PresetDownloadQueue queue;
    queue.addDownload (&delegate, server.address() + "big.zip", target ("big.zip"));

    ASSERT_TRUE (eventually ([&] { return ! delegate.outcomes().empty(); }));
    EXPECT_EQ (delegate.outcomes(), std::vector<bool> { true });

    juce::MemoryBlock written;
    ASSERT_TRUE (target ("big.zip").loadFileAsData (written));
    EXPECT_EQ (written, body);

    const auto progress = delegate.progress();
    ASSERT_GE (progress.size(), 2u);
    EXPECT_EQ (progress.front(), 0.0f);
    EXPECT_EQ (progress.back(), 1.0f);
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
}

TEST_F (DownloadQueue, AFailedDownloadEndsAsFailedAndTheNextOneRuns)
{
    server.serve ("good.zip", ok (noise (5000)));
    server.serve ("error.zip", { 500, bytesOf ("<html>Internal error</html>") });
    server.serve ("short.zip", { 200, noise (50000), Ending::close, 1000 });

    const struct { const char* name; juce::String address; } cases[] = {
        { "nothing listening", LocalHttpServer::closedAddress() + "pack.zip" },
        { "not found", server.address() + "missing.zip" },
        { "server error", server.address() + "error.zip" },
        { "connection closed mid-body", server.address() + "short.zip" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RecordingDelegate failing, next;
        PresetDownloadQueue queue;
        queue.addDownload (&failing, c.address, target ("failing.zip"));
        queue.addDownload (&next, server.address() + "good.zip", target ("good.zip"));

        ASSERT_TRUE (eventually ([&] { return ! next.outcomes().empty(); }));
        EXPECT_EQ (failing.outcomes(), std::vector<bool> { false });
        EXPECT_EQ (next.outcomes(), std::vector<bool> { true });
    }
}

// A disk that takes only part of the body (full, a quota, a file-size limit) ends the download
// as failed, leaving no file cut short.
TEST_F (DownloadQueue, ABodyTheDiskTakesOnlyPartOfEndsAsFailedAndLeavesNoFile)
{
    const size_t size = 200000;
    server.serve ("big.zip", ok (noise (size)));

    RecordingDelegate delegate;
    PresetDownloadQueue queue;
    const FileSizeLimit limit (size - 10);
    ASSERT_TRUE (limit.isSet);
    queue.addDownload (&delegate, server.address() + "big.zip", target ("big.zip"));

    ASSERT_TRUE (eventually ([&] { return ! delegate.outcomes().empty(); }));
    EXPECT_EQ (delegate.outcomes(), std::vector<bool> { false });
    EXPECT_EQ (target ("big.zip").getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (DownloadQueue, DownloadsRunOneAtATime)
{
    server.serve ("first.zip", { 200, noise (5000), Ending::hold, 1000 });
    server.serve ("second.zip", ok (noise (5000)));

    RecordingDelegate first, second;
    PresetDownloadQueue queue;
    queue.addDownload (&first, server.address() + "first.zip", target ("first.zip"));
    queue.addDownload (&second, server.address() + "second.zip", target ("second.zip"));

    // The first is under way and stalls; the second waits for it.
    ASSERT_TRUE (eventually ([&] { return ! server.requests().empty(); }));
    juce::Thread::sleep (300);
    EXPECT_EQ (server.requests(), std::vector<juce::String> { "first.zip" });
    EXPECT_TRUE (second.progress().empty());

    server.release();
    ASSERT_TRUE (eventually ([&] { return ! second.outcomes().empty(); }));
    EXPECT_EQ (first.outcomes(), std::vector<bool> { true });
    EXPECT_EQ (second.outcomes(), std::vector<bool> { true });
    EXPECT_EQ (server.requests(), (std::vector<juce::String> { "first.zip", "second.zip" }));
}

TEST_F (DownloadQueue, ASecondRequestForAWaitingDelegateIsDropped)
{
    server.serve ("first.zip", { 200, noise (5000), Ending::hold, 1000 });

    RecordingDelegate delegate;
    PresetDownloadQueue queue;
    queue.addDownload (&delegate, server.address() + "first.zip", target ("first.zip"));
    queue.addDownload (&delegate, server.address() + "other.zip", target ("other.zip"));

    ASSERT_TRUE (eventually ([&] { return ! server.requests().empty(); }));
    server.release();
    ASSERT_TRUE (eventually ([&] { return ! delegate.outcomes().empty(); }));

    // Anything queued for the other address would have run by the time it's checked.
    juce::Thread::sleep (300);
    EXPECT_EQ (delegate.outcomes(), std::vector<bool> { true });
    EXPECT_EQ (server.requests(), std::vector<juce::String> { "first.zip" });
}

TEST_F (DownloadQueue, ARequestWhileTheLastEndIsReportedIsKept)
{
    server.serve ("pack.zip", ok (noise (5000)));

    RecordingDelegate delegate;
    delegate.setHoldReports (true);
    PresetDownloadQueue queue;
    queue.addDownload (&delegate, server.address() + "pack.zip", target ("pack.zip"));
    ASSERT_TRUE (eventually ([&] { return delegate.isReporting(); }));

    // As when a pack is asked for again while its last archive is being unpacked.
    queue.addDownload (&delegate, server.address() + "pack.zip", target ("pack.zip"));
    delegate.setHoldReports (false);

    ASSERT_TRUE (eventually ([&] { return delegate.outcomes().size() == 2; }));
    EXPECT_EQ (delegate.outcomes(), (std::vector<bool> { true, true }));
}

TEST_F (DownloadQueue, StoppingCancelsTheRunningDownloadAndLeavesNoFile)
{
    server.serve ("silent.zip", { 200, noise (50000), Ending::hold, -1 });
    server.serve ("stalled.zip", { 200, noise (50000), Ending::hold, 1000 });

    for (const auto* name : { "silent.zip", "stalled.zip" })
    {
        SCOPED_TRACE (name);
        RecordingDelegate delegate, queued;
        auto queue = std::make_unique<PresetDownloadQueue>();
        queue->addDownload (&delegate, server.address() + name, target (name));
        queue->addDownload (&queued, server.address() + "never.zip", target ("never.zip"));

        ASSERT_TRUE (eventually ([&] { return ! server.requests().empty() && server.requests().back() == name; }));
        queue.reset();

        EXPECT_FALSE (target (name).exists());
        EXPECT_TRUE (delegate.outcomes().empty());
        EXPECT_TRUE (queued.outcomes().empty());
    }

    // A stopped queue takes no more requests.
    RecordingDelegate late;
    PresetDownloadQueue queue;
    queue.stop();
    queue.addDownload (&late, server.address() + "never.zip", target ("never.zip"));
    juce::Thread::sleep (300);
    EXPECT_TRUE (late.progress().empty());
    EXPECT_EQ (server.requests().back(), "stalled.zip");
}

//==============================================================================
TEST (PackDownloadAddress, OnlyAPlainPathIsAppendedToThePrefix)
{
    const juce::String prefix ("https://packs.example/");

    const struct { const char* packageURL; const char* address; } cases[] = {
        { "https://files.example.com/packs/keys.zip", "https://packs.example/files.example.com/packs/keys.zip" },
        { "packs/keys.zip", "https://packs.example/packs/keys.zip" },
        { "https://files.example.com/Glass%20Keys_v1.2.zip", "https://packs.example/files.example.com/Glass%20Keys_v1.2.zip" },

        // Another scheme, a server of its own, or a way out of the prefix's path.
        { "http://evil.example/keys.zip", "" },
        { "file:///etc/passwd", "" },
        { "ftp://evil.example/keys.zip", "" },
        { "https://user:secret@evil.example/keys.zip", "" },
        { "https://evil.example:8443/keys.zip", "" },
        { "xhttps://evil.example/keys.zip", "" },
        { "https://https://evil.example/keys.zip", "" },
        { "https:///evil.example/keys.zip", "" },
        { "/etc/passwd", "" },
        { "https://files.example.com/../../admin/keys.zip", "" },
        { "https://files.example.com/./keys.zip", "" },
        { "https://files.example.com/%2e%2e/keys.zip", "" },
        { "https://files.example.com/a%2Fb/keys.zip", "" },
        { "https://files.example.com/a%5cb/keys.zip", "" },
        { "https://files.example.com/keys.zip%", "" },

        // An escape at a segment's end, whole or cut short: never read past the segment.
        { "%", "" },
        { "k%", "" },
        { "ke%", "" },
        { "https://files.example.com/keys.zip%4", "" },
        { "https://files.example.com/a%4/keys.zip", "" },
        { "https://files.example.com/a%41/keys.zip", "https://packs.example/files.example.com/a%41/keys.zip" },
        { "https://files.example.com/keys.zip%41", "https://packs.example/files.example.com/keys.zip%41" },
        { "https://files.example.com//keys.zip", "" },
        { "https://files.example.com/", "" },
        { "https://files.example.com\\..\\keys.zip", "" },
        { "https://files.example.com/keys.zip?next=http://evil.example", "" },
        { "https://files.example.com/keys.zip#top", "" },
        { "https://files.example.com/keys .zip", "" },
        { "https://files.example.com/keys\r\nHost: evil.example", "" },
        { "https://files.example.com/keys%0d%0a.zip", "" },
        { "https://fïles.example.com/keys.zip", "" },

        // Bytes that are no UTF-8 are no part of an address, whatever ASCII JUCE read them as
        // (0xAF as '/', 0xAE as '.', 0xBA as ':').
        { "\xaf", "" },
        { "https://files.example.com/\xaf\xaf/keys.zip", "" },
        { "https://files.example.com/\xae\xaf/keys.zip", "" },
        { "https://files.example.com/keys.zip\xba\xaf", "" },
        { "https://", "" },
        { "", "" },
    };

    // JUCE asserts on a read past a string's end, which may leave its memory.
    const AssertionRecorder assertions;

    for (const auto& c : cases)
        EXPECT_EQ (packDownloadAddress (prefix, juce::CharPointer_UTF8 (c.packageURL)), juce::String (c.address)) << c.packageURL;

    EXPECT_EQ (packDownloadAddress ({}, "https://files.example.com/keys.zip"), juce::String());
    EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
}

//==============================================================================
namespace
{
    // A pack "Keys" whose archive, at files.example.com/packs/keys.zip, delivers two
    // presets, downloaded from a local server.
    struct KeysPack : public ::testing::Test
    {
        KeysPack()
        {
            writePackInfo (tree.factoryPack ("Keys"), "Keys", true, { "Warm Pad", "Glass Bell" },
                           "https://files.example.com/packs/keys.zip");
        }

        void serveArchive (juce::MemoryBlock archive)
        {
            server.serve ("files.example.com/packs/keys.zip", ok (std::move (archive)));
        }

        juce::File downloads() const { return tree.root.getChildFile ("user/Packs/KEYS"); }

        // Beside the pack's folder, the lock its installs take.
        const juce::String lockFile { ".KEYS.lock" };

        Entries presets() const
        {
            return { { "WARM PAD.tdrpx", presetWithCutoff (300.0f) }, { "GLASS BELL.tdrpx", presetWithCutoff (400.0f) } };
        }

        const std::vector<juce::String> archiveRequest { "files.example.com/packs/keys.zip" };
        LocalHttpServer server;
        TemporaryTree tree;
    };
}

TEST_F (KeysPack, ADownloadInstallsThePresetsAndTheManagerListsThem)
{
    serveArchive (makeZip (presets()));

    Catalogue catalogue (tree.folders (server.address()));
    auto& manager = catalogue.manager;
    auto* keys = findFolder (catalogue.manager, "KEYS");
    ASSERT_NE (keys, nullptr);
    manager.refreshPacks();
    manager.reloadRequested = false;
    EXPECT_FALSE (downloads().getChildFile ("WARM PAD.tdrpx").exists());

    PresetDownloadQueue queue;
    manager.startDownload (*keys, queue);
    EXPECT_NE (keys->packState, PackState::none);

    // Installed, and the manager asked to reload (just after, on the download's thread).
    ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::installed && manager.reloadRequested; }));
    EXPECT_EQ (keys->downloadProgress, 1.0f);
    EXPECT_FALSE (downloads().getChildFile ("temp.zip").exists());
    EXPECT_EQ (server.requests(), archiveRequest);

    manager.refreshPacks();
    auto* warmPad = catalogue.find ("KEYS", "WARM PAD");
    EXPECT_EQ (warmPad->path, downloads().getChildFile ("WARM PAD.tdrpx").getFullPathName());
    ASSERT_TRUE (manager.loadPreset (warmPad));
    EXPECT_EQ (catalogue.processor.valueOf ("Cutoff"), 300.0f);
    ASSERT_TRUE (manager.loadPreset (catalogue.find ("KEYS", "GLASS BELL")));
    EXPECT_EQ (catalogue.processor.valueOf ("Cutoff"), 400.0f);

    // Complete now: asking again installs at once, without fetching.
    manager.reloadRequested = false;
    manager.startDownload (*keys, queue);
    EXPECT_EQ (keys->packState, PackState::installed);
    EXPECT_TRUE (manager.reloadRequested);
    EXPECT_EQ (server.requests(), archiveRequest);
}

TEST_F (KeysPack, OnePresetWithoutItsFileIsEnoughToFetchTheArchive)
{
    serveArchive (makeZip (presets()));

    // Both files are there from an earlier download, one of them empty.
    downloads().createDirectory();
    ASSERT_TRUE (downloads().getChildFile ("WARM PAD.tdrpx").replaceWithData (presetWithCutoff (1.0f).getData(), 100));
    ASSERT_TRUE (downloads().getChildFile ("GLASS BELL.tdrpx").create());

    Catalogue catalogue (tree.folders (server.address()));
    auto* keys = findFolder (catalogue.manager, "KEYS");
    PresetDownloadQueue queue;
    catalogue.manager.startDownload (*keys, queue);

    ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::installed; }));
    EXPECT_EQ (server.requests(), archiveRequest);
    EXPECT_GT (downloads().getChildFile ("GLASS BELL.tdrpx").getSize(), 0);
    EXPECT_EQ (downloads().getChildFile ("WARM PAD.tdrpx").getSize(), (juce::int64) presetWithCutoff (300.0f).getSize());
}

TEST_F (KeysPack, AFailedDownloadInstallsNothingAndCanBeAskedForAgain)
{
    Catalogue catalogue (tree.folders (server.address()));
    auto& manager = catalogue.manager;
    auto* keys = findFolder (catalogue.manager, "KEYS");
    manager.reloadRequested = false;

    PresetDownloadQueue queue;
    manager.startDownload (*keys, queue);
    ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::none; }));
    EXPECT_FALSE (manager.reloadRequested);
    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    serveArchive (makeZip (presets()));
    manager.startDownload (*keys, queue);
    ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::installed; }));
    EXPECT_TRUE (downloads().getChildFile ("WARM PAD.tdrpx").existsAsFile());
}

TEST_F (KeysPack, AnArchiveThatDoesNotUnpackWholeInstallsNothing)
{
    const auto outside = tree.root.getChildFile ("outside");
    const auto good = makeZip (presets());

    // A link to a folder outside, which a later entry would write through.
    outside.createDirectory();
    const auto link = tree.root.getChildFile ("link");
    ASSERT_TRUE (juce::File::createSymbolicLink (link, outside.getFullPathName(), true));

    // The first entry's deflated data, overwritten: it no longer inflates.
    auto damaged = good;
    std::memset (juce::addBytesToPointer (damaged.getData(), 30 + juce::String ("WARM PAD.tdrpx").length()), 0xff, 16);

    const struct { const char* name; juce::MemoryBlock archive; } cases[] = {
        { "an entry climbing out", makeZip ({ presets()[0], { "../evil.tdrpx", bytesOf ("evil") }, presets()[1] }) },
        { "an entry climbing out from a folder", makeZip ({ presets()[0], { "sub/../../../evil.tdrpx", bytesOf ("evil") } }) },
        { "an entry into the home folder", makeZip ({ presets()[0], { "./~/evil.tdrpx", bytesOf ("evil") } }) },
        { "an absolute entry", makeZip ({ presets()[0], { outside.getChildFile ("evil.tdrpx").getFullPathName(), bytesOf ("evil") } }) },
        { "a link", makeZip (presets(), { { link, "sub" } }) },
        { "a truncated archive", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "a damaged entry", damaged },
        { "no archive at all", bytesOf ("<html>Welcome</html>") },
        { "an empty archive", makeZip ({}) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        downloads().deleteRecursively();
        serveArchive (c.archive);

        Catalogue catalogue (tree.folders (server.address()));
        auto& manager = catalogue.manager;
        auto* keys = findFolder (catalogue.manager, "KEYS");
        manager.reloadRequested = false;

        PresetDownloadQueue queue;
        manager.startDownload (*keys, queue);
        ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::none; }));

        EXPECT_FALSE (manager.reloadRequested);
        EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_EQ (outside.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("evil.tdrpx").exists());
        EXPECT_FALSE (tree.listing().joinIntoString (" ").contains ("evil"));
        EXPECT_FALSE (tree.listing().joinIntoString (" ").contains ("unpacking"));
    }
}

// A preset the disk takes only part of makes the install fail whole: no pack with a preset cut
// short.
TEST_F (KeysPack, APresetTheDiskTakesOnlyPartOfInstallsNothing)
{
    const size_t size = 300000;
    auto entries = presets();
    entries.push_back ({ "LONG PAD.tdrpx", bytesOf (juce::String::repeatedString ("a", (int) size)) });
    const auto archive = makeZip (entries);
    ASSERT_LT (archive.getSize(), size / 10);
    serveArchive (archive);

    Catalogue catalogue (tree.folders (server.address()));
    auto* keys = findFolder (catalogue.manager, "KEYS");
    catalogue.manager.reloadRequested = false;

    const FileSizeLimit limit (size - 10);
    ASSERT_TRUE (limit.isSet);
    PresetDownloadQueue queue;
    catalogue.manager.startDownload (*keys, queue);
    ASSERT_TRUE (eventually ([&] { return keys->packState == PackState::none; }));

    EXPECT_FALSE (catalogue.manager.reloadRequested);
    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (tree.listing().joinIntoString (" ").contains ("unpacking"));
}

// An archive that would unpack to more than a pack holds is refused before it fills the
// disk: an entry declaring more than a preset may hold, entries declaring more in all than a
// pack, and an entry declaring little that inflates to much, which unpacking stops as
// damaged once it passes what it declared (it would otherwise write on until the disk, here
// a file-size limit, takes no more). Nothing is installed, the pack's folder stays as it was,
// and the pack says why.
TEST_F (KeysPack, AnArchiveThatUnpacksBeyondWhatAPackHoldsInstallsNothingAndSaysWhy)
{
    const auto largestEntry = deflatedZeros ((size_t) maxPackEntrySize);
    const auto oneByteMore = deflatedZeros ((size_t) maxPackEntrySize + 1);
    const auto twoMegabytes = deflatedZeros (2 * 1024 * 1024);

    std::vector<DeclaredEntry> pastTheWhole;

    for (int i = 0; i <= maxPackSize / maxPackEntrySize; ++i)
        pastTheWhole.push_back ({ "PAD " + juce::String (i) + ".tdrpx", maxPackEntrySize, largestEntry });

    const struct
    {
        const char* name;
        juce::MemoryBlock archive;
        rlim_t fileSizeLimit;       // 0: none
        const char* failure;
    } cases[] = {
        { "an entry past the bound", archiveDeclaring ({ { "WARM PAD.tdrpx", maxPackEntrySize + 1, oneByteMore } }), 0,
          "NOT INSTALLED: A FILE IN THE ARCHIVE IS OVER 32 MB" },
        { "entries past the bound in all", archiveDeclaring (pastTheWhole), 0, "NOT INSTALLED: THE ARCHIVE UNPACKS TO OVER 4.0 GB" },
        { "an entry inflating past what it declares", archiveDeclaring ({ { "WARM PAD.tdrpx", 1000, twoMegabytes } }),
          1024 * 1024, "NOT INSTALLED: THE ARCHIVE IS DAMAGED" },
    };

    // One preset there from an earlier download, the other without its file.
    downloads().createDirectory();
    ASSERT_TRUE (downloads().getChildFile ("GLASS BELL.tdrpx").replaceWithData (presetWithCutoff (400.0f).getData(),
                                                                                 presetWithCutoff (400.0f).getSize()));
    ASSERT_TRUE (downloads().getChildFile ("WARM PAD.tdrpx").create());

    // The downloaded packs' folder, file by file with their sizes.
    const auto packsFolder = [this]
    {
        juce::StringArray files;

        for (const auto& entry : juce::RangedDirectoryIterator (downloads().getParentDirectory(), true, "*",
                                                                juce::File::findFilesAndDirectories))
            if (entry.getFile().getFileName() != lockFile)
                files.add (entry.getFile().getRelativePathFrom (tree.root) + " " + juce::String (entry.getFileSize()));

        files.sort (false);
        return files.joinIntoString ("\n");
    };

    const auto before = packsFolder();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        serveArchive (c.archive);

        Catalogue catalogue (tree.folders (server.address()));
        auto* keys = findFolder (catalogue.manager, "KEYS");
        catalogue.manager.reloadRequested = false;

        std::unique_ptr<FileSizeLimit> limit;

        if (c.fileSizeLimit > 0)
        {
            limit = std::make_unique<FileSizeLimit> (c.fileSizeLimit);
            ASSERT_TRUE (limit->isSet);
        }

        PresetDownloadQueue queue;
        catalogue.manager.startDownload (*keys, queue);
        ASSERT_TRUE (eventually ([&] { return keys->packState != PackState::downloading; }));
        limit.reset();

        EXPECT_EQ (keys->packState, PackState::none);
        EXPECT_EQ (keys->getInstallFailure(), c.failure);
        EXPECT_FALSE (catalogue.manager.reloadRequested);
        EXPECT_EQ (packsFolder(), before);
    }
}

TEST_F (KeysPack, AHostilePackageAddressIsRefused)
{
    const auto pack = tree.factoryPack ("Strings");
    writePackInfo (pack, "Strings", false, { "Cello" }, "http://127.0.0.1:1/strings.zip");

    Catalogue catalogue (tree.folders (server.address()));
    auto* strings = findFolder (catalogue.manager, "STRINGS");
    ASSERT_NE (strings, nullptr);

    PresetDownloadQueue queue;
    catalogue.manager.startDownload (*strings, queue);
    EXPECT_EQ (strings->packState, PackState::none);
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (KeysPack, DestroyingTheProcessorMidDownloadStopsItAndLeavesNoArchive)
{
    server.serve ("files.example.com/packs/keys.zip", { 200, makeZip (presets()), Ending::hold, 100 });

    auto processor = std::make_unique<TindrelProcessor> (tree.folders (server.address()));
    auto& manager = processor->getPresetManager();
    auto* keys = findFolder (manager, "KEYS");
    ASSERT_NE (keys, nullptr);
    manager.startDownload (*keys, processor->getDownloadQueue());

    // The archive's first bytes are being written (in the install's own folder, beside the
    // pack's).
    const auto packs = downloads().getParentDirectory();
    ASSERT_TRUE (eventually ([&] { return ! packs.findChildFiles (juce::File::findFiles, true, "*.tmp").isEmpty(); }));
    processor.reset();

    EXPECT_EQ (downloads().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (namesIn (packs), (std::vector<juce::String> { lockFile, "KEYS" }));
}

// A file in the pack's folder where the archive has a folder, or a folder where it has a file,
// at its top or further down, can't give way (neither is the archive's to drop): the install
// fails saying which, and the pack's folder stays exactly as it was, with none of the
// archive's files.
TEST_F (KeysPack, AFileInTheWayOfAFolderInstallsNothing)
{
    const struct { const char* name; const char* inTheWay; const char* entry; const char* failure; } cases[] = {
        { "a file where the archive has a folder", "sub", "sub/PAD.tdrpx",
          "NOT INSTALLED: THE PACK'S FOLDER HOLDS A FILE \"sub\" WHERE THE ARCHIVE HAS A FOLDER" },
        { "a folder where the archive has a file", "sub/PAD.tdrpx", "sub",
          "NOT INSTALLED: THE PACK'S FOLDER HOLDS A FOLDER \"sub\" WHERE THE ARCHIVE HAS A FILE" },
        { "a file in a folder where the archive has a folder", "sub/deep", "sub/deep/PAD.tdrpx",
          "NOT INSTALLED: THE PACK'S FOLDER HOLDS A FILE \"sub/deep\" WHERE THE ARCHIVE HAS A FOLDER" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // An earlier download's preset, a file of the user's, and what is in the way.
        downloads().deleteRecursively();
        ASSERT_TRUE (writeFile (downloads().getChildFile ("WARM PAD.tdrpx"), presetWithCutoff (1.0f)));
        ASSERT_TRUE (writeFile (downloads().getChildFile ("MINE.tdrpx"), bytesOf ("mine")));
        ASSERT_TRUE (writeFile (downloads().getChildFile (c.inTheWay), bytesOf ("in the way")));
        const auto before = contentsOf (downloads());

        auto entries = presets();
        entries.push_back ({ c.entry, presetWithCutoff (500.0f) });
        serveArchive (makeZip (entries));

        Catalogue catalogue (tree.folders (server.address()));
        auto* keys = findFolder (catalogue.manager, "KEYS");
        PresetDownloadQueue queue;
        catalogue.manager.startDownload (*keys, queue);
        ASSERT_TRUE (eventually ([&] { return keys->packState != PackState::downloading; }));

        EXPECT_EQ (keys->packState, PackState::none);
        EXPECT_EQ (keys->getInstallFailure(), c.failure);
        EXPECT_EQ (contentsOf (downloads()), before);
        EXPECT_EQ (namesIn (downloads().getParentDirectory()), (std::vector<juce::String> { lockFile, "KEYS" }));
    }
}

namespace
{
    // An instance of the plug-in in another process, installing the pack "Keys" of the tree at
    // the first argument from the server at the second: says how the install ended
    // ("installed", or the failure), then waits for its input to end.
    int installKeysPack (const std::vector<std::string>& arguments)
    {
        // The download's progress lines would go to the test.
        std::cout.setstate (std::ios::badbit);

        const juce::ScopedJuceInitialiser_GUI juce;
        const juce::File root (arguments.at (0));
        Catalogue catalogue ({ root.getChildFile ("factory"), root.getChildFile ("user"), root.getChildFile ("settings"),
                               juce::String (arguments.at (1)) });
        auto* keys = findFolder (catalogue.manager, "KEYS");
        PresetDownloadQueue queue;
        catalogue.manager.startDownload (*keys, queue);

        if (! eventually ([&] { return keys->packState != PackState::downloading; }))
            childRoutines::say ("still downloading");
        else
            childRoutines::say (keys->packState == PackState::installed ? "installed" : keys->getInstallFailure().toStdString());

        while (! childRoutines::hear().empty()) {}

        return 0;
    }

    const bool installKeysPackRegistered = childRoutines::add ("install-keys-pack", installKeysPack);
}

// Two instances install one pack at once (two tracks of a session, or two hosts): the first
// holds the pack until its install ends, and the second, asked meanwhile, says so and fetches
// nothing. The pack's folder is the old one until the first install is done, then the whole
// new one (with the user's file); after that the second installs.
TEST_F (KeysPack, OneInstallOfAPackRunsAtATime)
{
    const auto archive = makeZip (presets());

    for (const bool inAnotherProcess : { false, true })
    {
        SCOPED_TRACE (inAnotherProcess ? "the first in another process" : "both in this process");

        // The first install stalls half-way through the archive.
        LocalHttpServer stalling;
        stalling.serve ("files.example.com/packs/keys.zip", { 200, archive, Ending::hold, (int) archive.getSize() / 2 });

        downloads().deleteRecursively();
        ASSERT_TRUE (writeFile (downloads().getChildFile ("MINE.tdrpx"), bytesOf ("mine")));
        const auto before = contentsOf (downloads());
        const auto folders = tree.folders (stalling.address());

        std::unique_ptr<Catalogue> first;
        std::unique_ptr<PresetDownloadQueue> firstQueue;
        std::unique_ptr<ChildRoutine> firstProcess;

        if (inAnotherProcess)
        {
            firstProcess = std::make_unique<ChildRoutine> ("install-keys-pack", std::vector<std::string> {
                                                               tree.root.getFullPathName().toStdString(), stalling.address().toStdString() });
        }
        else
        {
            first = std::make_unique<Catalogue> (folders);
            firstQueue = std::make_unique<PresetDownloadQueue>();
            first->manager.startDownload (*findFolder (first->manager, "KEYS"), *firstQueue);
        }

        ASSERT_TRUE (eventually ([&] { return stalling.requests().size() == 1; }));

        Catalogue second (folders);
        auto* keys = findFolder (second.manager, "KEYS");
        PresetDownloadQueue queue;
        second.manager.startDownload (*keys, queue);
        EXPECT_EQ (keys->packState, PackState::none);
        EXPECT_EQ (keys->getInstallFailure(), "NOT INSTALLED: ANOTHER INSTANCE IS INSTALLING THIS PACK");
        EXPECT_EQ (contentsOf (downloads()), before);

        stalling.release();

        if (inAnotherProcess)
            EXPECT_EQ (firstProcess->readLine(), "installed");
        else
            EXPECT_TRUE (eventually ([&] { return findFolder (first->manager, "KEYS")->packState == PackState::installed; }));

        auto after = before;

        for (const auto& [name, bytes] : presets())
            after[name] = bytes.toString();

        EXPECT_EQ (contentsOf (downloads()), after);
        EXPECT_EQ (stalling.requests().size(), 1u);

        second.manager.startDownload (*keys, queue);
        ASSERT_TRUE (eventually ([&] { return keys->packState != PackState::downloading; }));
        EXPECT_EQ (keys->packState, PackState::installed);
        EXPECT_EQ (contentsOf (downloads()), after);
    }
}

// An install killed half-way (a crash, SIGKILL, a host killed while downloading) leaves its own
// folder beside the pack's, which the catalogue's next scan removes; and nothing else of that
// look that no install of the pack made: another pack's, no folder, no number, and a folder of
// the user's holding an "old" folder, which stays where it is. The next install is whole.
TEST_F (KeysPack, AnInstallThatDiedLeavesAFolderTheNextScanRemoves)
{
    const auto archive = makeZip (presets());
    server.serve ("files.example.com/packs/keys.zip", { 200, archive, Ending::hold, (int) archive.getSize() / 2 });

    const auto packs = downloads().getParentDirectory();
    ChildRoutine killed ("install-keys-pack", { tree.root.getFullPathName().toStdString(), server.address().toStdString() });
    ASSERT_TRUE (eventually ([&] { return server.requests().size() == 1; }));
    killed.kill (SIGKILL);
    ASSERT_EQ (killed.wait(), 128 + SIGKILL);

    const auto left = namesIn (packs);
    ASSERT_EQ (left.size(), 3u);
    ASSERT_TRUE (left[0].startsWith (".KEYS.") && left[0].endsWith (".install"));

    // Look-alikes: the user's, another pack's, no folder, no number.
    downloads().deleteRecursively();
    ASSERT_TRUE (writeFile (packs.getChildFile (".KEYS.00ab.install/old/MINE.tdrpx"), bytesOf ("mine")));
    ASSERT_TRUE (packs.getChildFile (".OTHER.0123.install").createDirectory());
    ASSERT_TRUE (packs.getChildFile (".KEYS.0123.install").replaceWithText ("x"));
    ASSERT_TRUE (packs.getChildFile (".KEYS.notes.install").createDirectory());
    const std::vector<juce::String> afterScan { ".KEYS.00ab.install", ".KEYS.0123.install", lockFile, ".KEYS.notes.install",
                                                ".OTHER.0123.install", "KEYS" };

    serveArchive (archive);
    Catalogue catalogue (tree.folders (server.address()));
    EXPECT_EQ (namesIn (packs), afterScan);

    auto* keys = findFolder (catalogue.manager, "KEYS");
    PresetDownloadQueue queue;
    catalogue.manager.startDownload (*keys, queue);
    ASSERT_TRUE (eventually ([&] { return keys->packState != PackState::downloading; }));
    EXPECT_EQ (keys->packState, PackState::installed);

    EXPECT_EQ (namesIn (packs), afterScan);
    EXPECT_EQ (namesIn (downloads()), (std::vector<juce::String> { "GLASS BELL.tdrpx", "WARM PAD.tdrpx" }));
    EXPECT_EQ (contentsOf (packs.getChildFile (".KEYS.00ab.install")), (std::map<juce::String, juce::String> { { "old", "(folder)" }, { "old/MINE.tdrpx", "mine" } }));
}

// Installing a pack syncs nothing per file: the file system once, then the install's folder
// once it holds the record that the files are ready, then each of the pack's folders that
// changed once, after every file went in place there. Into a pack folder that holds the user's
// files and an earlier version, and into none yet, which is made.
TEST (PackInstall, TheFileSystemIsSyncedOnceAndEachChangedFolderOnceAfter)
{
    const struct { const char* name; bool packThere; std::vector<std::string> calls; } cases[] {
        { "over the pack's folder", true,
          { "sync the file system", "sync the install's folder", "move 100 files to the pack's folder/sub", "sync the pack's folder/sub" } },
        { "into no pack folder yet", false,
          { "sync the file system", "sync the install's folder", "make the pack's folder", "sync the packs folder", "make the pack's folder/sub",
            "move 100 files to the pack's folder/sub", "sync the pack's folder/sub", "sync the pack's folder" } },
    };

    Entries entries;

    for (int i = 0; i < 100; ++i)
        entries.push_back ({ "sub/PAD " + juce::String (i) + ".tdrpx", presetWithCutoff ((float) i) });

    const auto archive = makeZip (entries);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryTree tree;
        const auto packs = tree.root.getChildFile ("user/Packs"), pack = packs.getChildFile ("KEYS");
        ASSERT_TRUE (packs.createDirectory());

        if (c.packThere)
        {
            ASSERT_TRUE (writeFile (pack.getChildFile ("MINE.tdrpx"), bytesOf ("mine")));
            ASSERT_TRUE (writeFile (pack.getChildFile ("sub/PAD 1.tdrpx"), bytesOf ("old")));
        }

        auto expected = contentsOf (pack);
        expected["sub"] = "(folder)";

        for (const auto& [name, bytes] : entries)
            expected[name] = bytes.toString();

        std::weak_ptr<PackInstallLock> lock;
        juce::String failure;
        auto install = PackInstall::start (pack, lock, failure);
        ASSERT_NE (install, nullptr) << failure;
        ASSERT_TRUE (install->getArchive().replaceWithData (archive.getData(), archive.getSize()));

        // Each call, naming the folders by what they are; moves into one folder counted.
        char resolved[PATH_MAX] {};
        ASSERT_NE (::realpath (packs.getFullPathName().toRawUTF8(), resolved), nullptr);
        const std::string packsPath (resolved), installPath = install->getArchive().getParentDirectory().getFullPathName().toStdString();

        const auto describe = [&] (const std::string& path) -> std::string
        {
            if (path == packsPath)
                return "the packs folder";

            if (path == installPath)
                return "the install's folder";

            const auto packPath = packsPath + "/KEYS";
            return path.rfind (packPath, 0) == 0 ? "the pack's folder" + path.substr (packPath.size()) : path;
        };

        std::vector<std::string> calls;
        int moves = 0;

        const auto note = [&] (std::string call)
        {
            if (! call.empty())
                calls.push_back (std::move (call));
        };

        const auto movesDone = [&]
        {
            if (moves > 0)
                calls.back() = "move " + std::to_string (moves) + " files to " + calls.back();

            moves = 0;
        };

        install->setDiskCalls ({ [&] (int descriptor)
                                 {
                                     movesDone();
                                     note ("sync the file system");
                                     return ::syncfs (descriptor);
                                 },
                                 [&] (int descriptor)
                                 {
                                     movesDone();
                                     note ("sync " + describe (pathOf (descriptor)));
                                     return ::fsync (descriptor);
                                 },
                                 [&] (int fromFolder, const char* from, int toFolder, const char* to)
                                 {
                                     if (moves++ == 0)
                                         note (describe (pathOf (toFolder)));

                                     return ::renameat (fromFolder, from, toFolder, to);
                                 },
                                 [&] (int folder, const char* name, mode_t mode)
                                 {
                                     movesDone();
                                     note ("make " + describe (pathOf (folder) + "/" + name));
                                     return ::mkdirat (folder, name, mode);
                                 },
                                 {} });

        EXPECT_TRUE (install->install().wasOk());
        EXPECT_EQ (calls, c.calls);
        EXPECT_EQ (contentsOf (pack), expected);

        install.reset();
        EXPECT_EQ (namesIn (packs), (std::vector<juce::String> { ".KEYS.lock", "KEYS" }));
    }
}
