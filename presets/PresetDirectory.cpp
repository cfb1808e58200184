/*
 * Models the browser's folders: the fixed ALL, USER and FAVOURITES, and pack folders that can be
 * downloaded and installed. startDownload, under the folder's lock, checks the pack and its
 * address. It then starts a PackInstall, which takes the pack's install lock, and queues the
 * download with that install. downloadFinished takes the oldest queued install and runs it off the
 * lock. It then records the failure text and moves the pack state to installed or none.
 * packDownloadAddress accepts a package URL only when every path segment is plain, so the result
 * stays below the given prefix.
 */
#include "presets/PresetDirectory.h"

#include "core/LocaleFreeText.h"

namespace
{
    // Pack folders keep the name they were given; the other types ignore it.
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

    // Only letters, digits and these marks are allowed. '%' is checked by the caller as an escape,
    // and '/' never gets here because the path is split on it.
    bool isAllowedPathCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::String ("-._~!$&'()*+,;=@").containsChar (c);
    }

    // A segment of a relative address path that names a file or folder below its parent.
    bool isPlainSegment (const juce::String& segment)
    {
        // An empty segment, or one that stays in place or climbs up, makes the whole address fail.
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

                // Skips the two hex digits just read.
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

// The name is the last path part, upper-cased: "/x/Packs/Lo-Fi" becomes "LO-FI".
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
    // Unlike downloadFolder, this first finishes or removes what dead installs left beside the
    // pack's folder.
    const auto folder = downloadFolder();

    if (folder != juce::File())
        PackInstall::finishDeadInstalls (folder);

    return folder;
}

juce::File PresetDirectory::downloadFolder() const
{
    // A pack with no package URL has no download folder.
    if (packageURL.toString (false).isEmpty())
        return {};

    const auto packs = folders.getUserFolder ("Packs");

    // The name is a factory folder's, and "~" is a valid one.
    const auto folder = childFileWithin (packs, name);
    // The folder is created if it is missing, before it is returned.
    ensureDirectoryExists (folder);
    return folder;
}

bool PresetDirectory::hasAllPresetFiles() const
{
    // A missing file reports size 0, so any preset that is absent or empty fails the check; a pack
    // with no presets passes.
    for (const auto* preset : presets)
        if (fileAt (preset->path).getSize() <= 0)
            return false;

    return true;
}

void PresetDirectory::startDownload (PresetDownloadQueue& queue)
{
    // Held for the whole start, so the state, the failure text and the install queue change
    // together.
    const juce::ScopedLock sl (lock);
    packState = PackState::downloading;
    installFailure.clear();

    if (! fileAt (path).exists() || packageURL.toString (false).isEmpty())
        return;

    // Every preset file is already on disk, so the pack is marked installed and nothing is
    // downloaded.
    if (hasAllPresetFiles())
    {
        packState = PackState::installed;

        if (delegate != nullptr)
            delegate->presetDirectoryChanged (this);

        return;
    }

    // What a dead install left, the install itself deals with, on the download's thread.
    const auto folder = downloadFolder();
    // toString (true) keeps the URL's parameters in the address that is checked.
    const auto address = packDownloadAddress (folders.packAddressPrefix, packageURL.toString (true));

    if (folder == juce::File() || address.isEmpty())
    {
        packState = PackState::none;
        return;
    }

    // Shares `packLock` while an earlier install of this pack still holds it; when it returns
    // none, `installFailure` says why.
    auto install = PackInstall::start (folder, packLock, installFailure);

    if (install == nullptr)
    {
        packState = PackState::none;
        return;
    }

    downloadProgress = 0.0f;

    // A request the queue drops (one of this folder's is under way) takes its install along.
    if (queue.addDownload (this, address, install->getArchive()))
        installs.push_back (std::move (install));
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
    // The install is taken under the lock but run outside it, so the disk work doesn't block
    // readers; the queue is used front first, in the order the downloads were added.
    std::unique_ptr<PackInstall> install;

    {
        const juce::ScopedLock sl (lock);

        if (! installs.empty())
        {
            install = std::move (installs.front());
            installs.pop_front();
        }
    }

    // Used when the download failed or no install was waiting.
    auto result = juce::Result::fail ("DOWNLOAD FAILED");

    if (success && install != nullptr)
        result = install->install();

    // Its folder goes, and the archive with it; the last install of the pack lets its lock go.
    install.reset();

    {
        const juce::ScopedLock sl (lock);
        // Empty on success, which clears any earlier failure text.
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
    // Sorted by type order first, then pack makers' folders before the rest, then by name in
    // code-point order.
    if (a.type != b.type)
        return a.type < b.type;

    if (a.isMakerPack != b.isMakerPack)
        return a.isMakerPack;

    return a.name.compare (b.name) < 0;
}
