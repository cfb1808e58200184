#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Every web page the editor opens goes through openWebLink.
//
// The address comes from our own code or from pack information files (outside input).
// It never passes through a shell: only an http(s) address made of plain URL characters
// is accepted, and the desktop's opener (xdg-open) gets it as one argument of an
// argument list.

// True for "http://" or "https://" (any case), a host, and then only letters, digits and
// - . _ ~ : / ? # = % + @ , (no quotes, spaces, controls, ; & | $ ` \ < > ( ) { } [ ] * ! ^).
bool isSafeWebLink (const juce::String& url);

// How long a click waits for an opener that fails at once (no browser set up).
inline constexpr int webLinkFailureWaitMilliseconds = 300;

// Opens the address in the system's browser. Message thread.
//
// False when the address is refused, when no opener (xdg-open) is on the PATH, when it
// can't be started, or when it fails (ends with a code other than 0, or by a signal, as in
// a crash) within failureWaitMilliseconds. An opener still busy after that counts as
// success: a click never holds the message thread for longer. Such an opener is no child
// of the host's process: init (or the host's subreaper) reaps it whenever it ends, and
// nothing of the plug-in runs on for it.
bool openWebLink (const juce::String& url, int failureWaitMilliseconds = webLinkFailureWaitMilliseconds);

// A hyperlink whose click opens its address through openWebLink (JUCE's own button
// hands the address to a shell).
class WebLinkButton : public juce::HyperlinkButton
{
public:
    WebLinkButton (const juce::String& text, const juce::String& url);

    void clicked() override;

    // The address as given (juce::URL would re-encode its query).
    const juce::String address;

    // Whether the last click opened the page.
    bool lastOpenSucceeded = false;
};
