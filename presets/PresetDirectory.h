#pragma once

#include "presets/PackInfo.h"
#include "presets/PackInstall.h"
#include "presets/Preset.h"
#include "presets/PresetDownloadQueue.h"
#include "presets/PresetFolders.h"
#include "presets/PresetParser.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class PresetDirectory;

// Told when a pack folder's presets changed on disk (a download was installed).
class PresetDirectoryDelegate
{
public:
    virtual ~PresetDirectoryDelegate() = default;
    virtual void presetDirectoryChanged (PresetDirectory* folder) = 0;
};

// A folder of the preset browser: ALL, USER, FAVOURITES, or one preset pack.
//
// The pack information is set once, by the factory scan; afterwards only the download
// state changes. The preset list changes under the preset manager's catalogue lock.
class PresetDirectory : public PresetObject,
                        public DownloadItemDelegate
{
public:
    // A fixed folder, named "ALL", "USER" or "FAVOURITES" by its type (other types take
    // the given name).
    PresetDirectory (DirectoryType type, juce::String name);

    // A pack folder: named by the last component of its path, upper-cased. Its downloads
    // go under the user folder of folders.
    PresetDirectory (juce::String folderPath, PresetFolders folders);

    // Takes every field of a pack-info file's record.
    void setPackInfo (PackInfo info);

    // Where the pack's downloaded presets go: the user's "Packs" folder and a sub-folder
    // named like this folder, created when missing. None when the pack has no package
    // address, there is no user folder or the name is no plain file name. The catalogue's
    // scans look here: what installs of the pack that died left is finished or removed first,
    // where the pack's lock is free (PackInstall::finishDeadInstalls).
    juce::File getDownloadFolder() const;

    // Fetches the pack's archive through the queue, unless every preset of the pack already
    // has a file, when the pack is marked installed at once. The pack stays downloading
    // without a request when the folder or its package address is missing, and goes back to
    // none when the address is refused, there is no download folder, or another install of
    // the pack runs (in any instance, in any process: PackInstall.h), which the install
    // failure then says. Call it under the preset manager's catalogue lock
    // (PresetManager::startDownload does), which guards the presets' paths.
    void startDownload (PresetDownloadQueue& queue);

    // The download's reports, on its thread. A finished download is installed into the
    // download folder (PackInstall.h) and the delegate told; a failed one, or an archive that
    // does not unpack whole (or is refused: see maxPackEntrySize), installs nothing and
    // leaves the pack as if never requested, but for the install failure. The archive is
    // deleted either way.
    void downloadProgressChanged (float fraction) override;
    void downloadFinished (bool success) override;

    // Why the latest download installed nothing, for the pack's status ("NOT INSTALLED: THE
    // ARCHIVE IS DAMAGED"); empty while one runs, after one that installed the pack, and
    // before any. Any thread.
    juce::String getInstallFailure() const;

    PresetDirectoryDelegate* delegate = nullptr;

    // Written by downloads, read by the browser.
    std::atomic<PackState> packState { PackState::none };
    std::atomic<float> downloadProgress { 0.0f };

    DirectoryType type;
    juce::String packName, packDescription;
    juce::URL webURL, packageURL;
    std::vector<juce::String> downloadCatalogue;    // upper case
    bool isMakerPack = false;

    // The pack's image (the drawn user-presets image for USER); null when there is none.
    juce::Image packImage;

    // The presets owned by this folder, in the order they were made; not owned.
    std::vector<Preset*> presets;

private:
    juce::File downloadFolder() const;
    bool hasAllPresetFiles() const;

    const PresetFolders folders;

    juce::CriticalSection lock;     // serialises download requests

    // The installs of the requests the queue took, oldest first, which its reports reach in
    // that order; and the pack's lock while an install of this folder's holds it (a request
    // while the last one's install runs shares it). Under lock.
    std::deque<std::unique_ptr<PackInstall>> installs;
    std::weak_ptr<PackInstallLock> packLock;
    juce::String installFailure;
};

// The folder order: by type (ALL, USER, FAVOURITES, packs), the maker's own packs first
// within a type, then by name (code points).
bool comparePresetDirectories (const PresetDirectory& a, const PresetDirectory& b);

// Where a pack archive is fetched from: the prefix followed by the package address without
// a leading "https://". The rest must be a plain relative path (segments of letters, digits,
// "-._~!$&'()*+,;=@" and %-escapes that are no separator, dot or control character; no "."
// or ".." segment), so that a package address never reaches beyond the prefix; anything
// else, and an empty prefix, gives the empty text.
juce::String packDownloadAddress (const juce::String& prefix, const juce::String& packageURL);
