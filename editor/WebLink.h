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

// Opens the address in the system's browser. Message thread.
//
// False when the address is refused, when no opener (xdg-open) is on the PATH, when it
// can't be started, or when it ends at once with a failure (no browser set up). A quick
// failure is waited for briefly; an opener still busy after that counts as success.
bool openWebLink (const juce::String& url);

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
