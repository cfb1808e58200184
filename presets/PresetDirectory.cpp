#include "presets/PresetDirectory.h"

#include "core/LocaleFreeText.h"
#include "presets/WholeFileWriter.h"

#include <optional>
#include <sys/statvfs.h>

namespace
{
    juce::String fixedFolderName (DirectoryType type, const juce::String& name)
    {
        switch (type)
        {
            case DirectoryType::all:        return "ALL";
            case DirectoryType::user:       return "USER";
            case DirectoryType::favourites: return "FAVOURITES";
            case DirectoryType::pack:       break;
        }

        return name;
    }

    juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }

    const juce::String damagedArchive ("NOT INSTALLED: THE ARCHIVE IS DAMAGED");
    const juce::String diskFailed ("NOT INSTALLED: WRITING TO THE DISK FAILED");
    const juce::String stopped ("NOT INSTALLED: STOPPED");

    juce::String sizeText (juce::int64 bytes)
    {
        constexpr juce::int64 megabyte = 1024 * 1024;

        if (bytes >= 1024 * megabyte)
            return juce::String (localeFree::formatFixed ((double) bytes / (1024 * megabyte), 1)) + " GB";

        return juce::String (bytes / megabyte) + " MB";
    }

    // The bytes the volume of file offers whoever writes there; none when it can't be told.
    std::optional<juce::int64> freeSpaceAt (const juce::File& file)
    {
        struct statvfs volume {};

        if (statvfs (file.getFullPathName().toRawUTF8(), &volume) != 0)
            return std::nullopt;

        return (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    }

    // Writes one entry whole, or says why not. The bytes are counted as they inflate: an
    // entry that inflates to more or fewer than its header declares is damaged (the header
    // lies, or the data is cut short), and reading stops one byte past the declared size,
    // which the caller has held within the bounds. JUCE's own unpacking takes a short or
    // broken entry for a good one, and its file stream a write the disk took only part of.
    juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& target)
    {
        const auto& entry = *zip.getEntry (index);

        if (entryPath (entry).endsWithChar ('/'))
            return target.createDirectory().wasOk() ? juce::Result::ok() : juce::Result::fail (diskFailed);

        const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail (damagedArchive);

        if (! target.getParentDirectory().createDirectory().wasOk())
            return juce::Result::fail (diskFailed);

        WholeFileWriter writer (target);

        if (writer.open().failed())
            return juce::Result::fail (diskFailed);

        juce::HeapBlock<char> buffer (0x8000);
        juce::int64 inflated = 0;

        for (;;)
        {
            const auto wanted = (int) juce::jmin ((juce::int64) 0x8000, entry.uncompressedSize + 1 - inflated);
            const auto bytes = in->read (buffer, wanted);

            if (juce::Thread::currentThreadShouldExit())
                return juce::Result::fail (stopped);

            if (bytes <= 0)
                break;

            inflated += bytes;

            if (inflated > entry.uncompressedSize)
                return juce::Result::fail (damagedArchive);

            if (writer.write (buffer, (size_t) bytes).failed())
                return juce::Result::fail (diskFailed);
        }

        if (inflated != entry.uncompressedSize)
            return juce::Result::fail (damagedArchive);

        return writer.commit().wasOk() ? juce::Result::ok() : juce::Result::fail (diskFailed);
    }

    // Unpacks every entry into folder, or nothing, saying why. An archive with no entries,
    // with a link or with an entry that would land outside folder is refused before
    // anything is written, and so is one whose entries declare more than a pack holds, or
    // more than the disk has room for; unpackEntry holds each to what it declares. The
    // entries are unpacked beside the folder first, so that a broken archive leaves no half
    // of itself behind.
    juce::Result unpackArchive (const juce::File& archive, const juce::File& folder)
    {
        juce::ZipFile zip (archive);
        const auto staging = folder.getSiblingFile (folder.getFileName() + ".unpacking");

        // Where an unpacked file moves to. Its path relative to the staging folder can name
        // another root (an entry "./~/x" unpacks to "~/x", the home folder), so entries are
        // checked against both folders.
        const auto targetFor = [&staging, &folder] (const juce::File& unpacked)
        {
            return folder.getChildFile (unpacked.getRelativePathFrom (staging));
        };

        if (zip.getNumEntries() == 0)
            return juce::Result::fail (damagedArchive);

        juce::int64 declared = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto& entry = *zip.getEntry (i);
            const auto path = entryPath (entry);
            const auto unpacked = staging.getChildFile (path);

            if (entry.isSymbolicLink || path.isEmpty() || ! unpacked.isAChildOf (staging)
                || ! targetFor (unpacked).isAChildOf (folder) || entry.uncompressedSize < 0)
                return juce::Result::fail (damagedArchive);

            if (entry.uncompressedSize > maxPackEntrySize)
                return juce::Result::fail ("NOT INSTALLED: A FILE IN THE ARCHIVE IS OVER " + sizeText (maxPackEntrySize));

            declared += entry.uncompressedSize;

            if (declared > maxPackSize)
                return juce::Result::fail ("NOT INSTALLED: THE ARCHIVE UNPACKS TO OVER " + sizeText (maxPackSize));
        }

        const auto needed = declared + packSpaceToSpare;

        if (const auto space = freeSpaceAt (folder); ! space.has_value() || *space < needed)
            return juce::Result::fail ("NOT INSTALLED: IT NEEDS " + sizeText (needed) + " OF FREE DISK SPACE");

        staging.deleteRecursively();
        auto result = staging.createDirectory().wasOk() ? juce::Result::ok() : juce::Result::fail (diskFailed);

        for (int i = 0; result.wasOk() && i < zip.getNumEntries(); ++i)
            result = juce::Thread::currentThreadShouldExit() ? juce::Result::fail (stopped)
                                                             : unpackEntry (zip, i, staging.getChildFile (entryPath (*zip.getEntry (i))));

        if (result.wasOk())
        {
            for (const auto& file : staging.findChildFiles (juce::File::findFiles, true))
            {
                const auto target = targetFor (file);

                if (! (target.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (target)))
                {
                    result = juce::Result::fail (diskFailed);
                    break;
                }
            }
        }

        staging.deleteRecursively();
        return result;
    }

    bool isAllowedPathCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::String ("-._~!$&'()*+,;=@").containsChar (c);
    }

    // A segment of a relative address path that names a file or folder below its parent.
    bool isPlainSegment (const juce::String& segment)
    {
        if (segment.isEmpty() || segment == "." || segment == "..")
            return false;

        for (int i = 0; i < segment.length(); ++i)
        {
            const auto c = segment[i];

            if (c == '%')
            {
                // Two hex digits must follow inside the segment: none are read past its end.
                if (i + 2 >= segment.length())
                    return false;

                const auto high = juce::CharacterFunctions::getHexDigitValue (segment[i + 1]);
                const auto low = juce::CharacterFunctions::getHexDigitValue (segment[i + 2]);

                if (high < 0 || low < 0)
                    return false;

                // An escaped dot could make a "." or ".." segment at the server.
                const auto decoded = (juce::juce_wchar) (high * 16 + low);

                if (decoded < 0x20 || decoded == 0x7f || decoded == '.' || decoded == '/' || decoded == '\\')
                    return false;

                i += 2;
            }
            else if (! isAllowedPathCharacter (c))
            {
                return false;
            }
        }

        return true;
    }
}

PresetDirectory::PresetDirectory (DirectoryType t, juce::String n)
    : PresetObject (fixedFolderName (t, n), folder), type (t)
{
}

PresetDirectory::PresetDirectory (juce::String folderPath, PresetFolders f)
    : PresetObject (localeFree::toUpperCase (folderPath.substring (folderPath.lastIndexOfChar ('/') + 1)), folder),
      type (DirectoryType::pack),
      folders (std::move (f))
{
    path = std::move (folderPath);
}

void PresetDirectory::setPackInfo (PackInfo info)
{
    packState = info.packState;
    type = info.type;
    packName = std::move (info.packName);
    packDescription = std::move (info.packDescription);
    webURL = std::move (info.webURL);
    packageURL = std::move (info.packageURL);
    downloadCatalogue = std::move (info.downloadCatalogue);
    downloadProgress = info.downloadProgress;
    isMakerPack = info.isMakerPack;
}

juce::File PresetDirectory::getDownloadFolder() const
{
    if (packageURL.toString (false).isEmpty())
        return {};

    const auto packs = folders.getUserFolder ("Packs");

    // The name is a factory folder's, and "~" is a valid one.
    const auto folder = childFileWithin (packs, name);
    ensureDirectoryExists (folder);
    return folder;
}

bool PresetDirectory::hasAllPresetFiles() const
{
    for (const auto* preset : presets)
        if (fileAt (preset->path).getSize() <= 0)
            return false;

    return true;
}

void PresetDirectory::startDownload (PresetDownloadQueue& queue)
{
    const juce::ScopedLock sl (lock);
    packState = PackState::downloading;
    installFailure.clear();

    if (! fileAt (path).exists() || packageURL.toString (false).isEmpty())
        return;

    if (hasAllPresetFiles())
    {
        packState = PackState::installed;

        if (delegate != nullptr)
            delegate->presetDirectoryChanged (this);

        return;
    }

    const auto folder = getDownloadFolder();
    const auto address = packDownloadAddress (folders.packAddressPrefix, packageURL.toString (true));

    if (folder == juce::File() || address.isEmpty())
    {
        packState = PackState::none;
        return;
    }

    downloadFile = folder.getChildFile ("temp.zip");
    downloadProgress = 0.0f;
    queue.addDownload (this, address, downloadFile);
}

juce::String PresetDirectory::getInstallFailure() const
{
    const juce::ScopedLock sl (lock);
    return installFailure;
}

void PresetDirectory::downloadProgressChanged (float fraction)
{
    downloadProgress = fraction;
}

void PresetDirectory::downloadFinished (bool success)
{
    juce::File archive;

    {
        const juce::ScopedLock sl (lock);
        archive = downloadFile;
    }

    const auto folder = getDownloadFolder();
    auto result = juce::Result::fail ("DOWNLOAD FAILED");

    if (success)
        result = folder != juce::File() ? unpackArchive (archive, folder) : juce::Result::fail (diskFailed);

    archive.deleteFile();

    {
        const juce::ScopedLock sl (lock);
        installFailure = result.getErrorMessage();
    }

    if (result.failed())
    {
        downloadProgress = 0.0f;
        packState = PackState::none;
        return;
    }

    packState = PackState::installed;

    if (delegate != nullptr)
        delegate->presetDirectoryChanged (this);
}

juce::String packDownloadAddress (const juce::String& prefix, const juce::String& packageURL)
{
    const auto path = packageURL.startsWith ("https://") ? packageURL.substring (8) : packageURL;

    if (prefix.isEmpty() || path.isEmpty())
        return {};

    for (const auto& segment : juce::StringArray::fromTokens (path, "/", {}))
        if (! isPlainSegment (segment))
            return {};

    return prefix + path;
}

bool comparePresetDirectories (const PresetDirectory& a, const PresetDirectory& b)
{
    if (a.type != b.type)
        return a.type < b.type;

    if (a.isMakerPack != b.isMakerPack)
        return a.isMakerPack;

    return a.name.compare (b.name) < 0;
}
