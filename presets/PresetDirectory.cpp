#include "presets/PresetDirectory.h"

#include "core/LocaleFreeText.h"
#include "presets/WholeFileWriter.h"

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

    // Writes one entry whole, or reports failure (JUCE's own unpacking takes a short or
    // broken entry for a good one, and its file stream a write the disk took only part of).
    bool unpackEntry (juce::ZipFile& zip, int index, const juce::File& target)
    {
        const auto& entry = *zip.getEntry (index);

        if (entryPath (entry).endsWithChar ('/'))
            return target.createDirectory().wasOk();

        const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr || ! target.getParentDirectory().createDirectory().wasOk())
            return false;

        WholeFileWriter writer (target);

        if (writer.open().failed())
            return false;

        const auto written = writer.createStream()->writeFromInputStream (*in, -1);
        return written == entry.uncompressedSize && writer.commit().wasOk();
    }

    // Unpacks every entry into folder, or nothing: an archive with no entries, with a link
    // or with an entry that would land outside folder is refused before anything is
    // written, and the entries are unpacked beside the folder first, so that a broken
    // archive leaves no half of itself behind.
    bool unpackArchive (const juce::File& archive, const juce::File& folder)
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
            return false;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto& entry = *zip.getEntry (i);
            const auto path = entryPath (entry);
            const auto unpacked = staging.getChildFile (path);

            if (entry.isSymbolicLink || path.isEmpty() || ! unpacked.isAChildOf (staging)
                || ! targetFor (unpacked).isAChildOf (folder))
                return false;
        }

        staging.deleteRecursively();
        bool unpacked = staging.createDirectory().wasOk();

        for (int i = 0; unpacked && i < zip.getNumEntries(); ++i)
            unpacked = ! juce::Thread::currentThreadShouldExit()
                    && unpackEntry (zip, i, staging.getChildFile (entryPath (*zip.getEntry (i))));

        if (unpacked)
        {
            for (const auto& file : staging.findChildFiles (juce::File::findFiles, true))
            {
                const auto target = targetFor (file);
                unpacked = unpacked && target.getParentDirectory().createDirectory().wasOk() && file.moveFileTo (target);
            }
        }

        staging.deleteRecursively();
        return unpacked;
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
    const bool installed = success && folder != juce::File() && unpackArchive (archive, folder);
    archive.deleteFile();

    if (! installed)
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
