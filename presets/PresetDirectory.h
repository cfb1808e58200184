#pragma once

#include "presets/PackInfo.h"
#include "presets/Preset.h"
#include "presets/PresetDownloadQueue.h"
#include "presets/PresetFolders.h"
#include "presets/PresetParser.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>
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
    // address, there is no user folder or the name is no plain file name.
    juce::File getDownloadFolder() const;

    // Fetches the pack's archive through the queue, unless every preset of the pack already
    // has a file, when the pack is marked installed at once. The pack stays downloading
    // without a request when the folder or its package address is missing, and goes back to
    // none when the address is refused or there is no download folder. Call it under the
    // preset manager's catalogue lock (PresetManager::startDownload does), which guards the
    // presets' paths.
    void startDownload (PresetDownloadQueue& queue);

    // The download's reports, on its thread. A finished download is unpacked into the
    // download folder and the delegate told; a failed one, or an archive that does not
    // unpack whole (or is refused: see maxPackEntrySize), installs nothing and leaves the
    // pack as if never requested, but for the install failure. The archive is deleted
    // either way.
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
    bool hasAllPresetFiles() const;

    const PresetFolders folders;

    juce::CriticalSection lock;     // serialises download requests
    juce::File downloadFile;        // the archive of the latest request; lock
    juce::String installFailure;    // lock
};

// What a pack's archive may unpack to, its entries' sizes as their headers declare them
// (and unpacking holds each entry to what it declares). An entry holds at most the largest
// file the plug-in reads from a pack (a preset or packInfo.plist: maxPresetFileSize, 32 MiB
// + 64 KiB; packImage.png is read up to 16 MiB). The whole holds at most 4 GiB: 127 presets
// of that size, or some 200 each carrying the longest sample the plug-in records (60 s of
// stereo, about 21 MB). The disk must offer the whole and packSpaceToSpare more.
constexpr juce::int64 maxPackEntrySize = maxPresetFileSize;
constexpr juce::int64 maxPackSize = (juce::int64) 4 * 1024 * 1024 * 1024;
constexpr juce::int64 packSpaceToSpare = 64 * 1024 * 1024;

// The folder order: by type (ALL, USER, FAVOURITES, packs), the maker's own packs first
// within a type, then by name (code points).
bool comparePresetDirectories (const PresetDirectory& a, const PresetDirectory& b);

// Where a pack archive is fetched from: the prefix followed by the package address without
// a leading "https://". The rest must be a plain relative path (segments of letters, digits,
// "-._~!$&'()*+,;=@" and %-escapes that are no separator, dot or control character; no "."
// or ".." segment), so that a package address never reaches beyond the prefix; anything
// else, and an empty prefix, gives the empty text.
juce::String packDownloadAddress (const juce::String& prefix, const juce::String& packageURL);
