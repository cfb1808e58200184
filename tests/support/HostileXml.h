#pragma once

// XML that declares entities in the spellings JUCE's parser takes under some locale, and
// markup that only holds the text of such declarations.
//
// JUCE's parser takes a DOCTYPE only as "<!DOCTYPE", byte for byte, but the "<!ENTITY" of
// its internal subset (and a "SYSTEM") without regard to case, through the C library's
// towupper: under a UTF-8 locale a dotless i (U+0131) folds to I and a long s (U+017F) to S.

#include "support/Locales.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

struct XmlProlog
{
    const char* what;
    juce::String text;   // goes before the root element
};

// DOCTYPEs for a root element of that name whose internal subset declares the entity "e"
// as value (which may name "e" itself), each spelled another way.
inline std::vector<XmlProlog> entityDeclaringPrologs (const juce::String& root, const juce::String& value)
{
    const auto dotlessI = juce::String::charToString ((juce::juce_wchar) 0x131);
    const auto longS = juce::String::charToString ((juce::juce_wchar) 0x17f);
    const auto declaring = [&] (const juce::String& keyword) { return keyword + " e \"" + value + "\">"; };
    const auto doctype = [&] (const juce::String& subset) { return "<!DOCTYPE " + root + " [" + subset + "]>\n"; };

    return {
        { "ENTITY", doctype (declaring ("<!ENTITY")) },
        { "ENTITY after a line break, followed by a tab", doctype ("\n  <!ENTITY\te \"" + value + "\">") },
        { "entity in lower case", doctype (declaring ("<!entity")) },
        { "ENTITY with a dotless i", doctype (declaring ("<!ENT" + dotlessI + "TY")) },
        { "entity in lower case with a dotless i", doctype (declaring ("<!ent" + dotlessI + "ty")) },
        { "a parameter entity from SYSTEM with a long s, beside ENTITY with a dotless i",
          doctype ("<!ENTITY % p " + longS + "YSTEM \"/etc/hostname\"> %p; " + declaring ("<!ENT" + dotlessI + "TY")) },
        { "a DOCTYPE in lower case (a parser that folds its case would take it)", "<!doctype " + root + " [" + declaring ("<!ENTITY") + "]>\n" },

        // The parser reads a DOCTYPE as tokens between its first "[" and its last "]": a
        // comment in it hides nothing.
        { "ENTITY after a comment in the internal subset", doctype ("<!-- a comment --> " + declaring ("<!ENTITY")) },
        { "ENTITY inside a comment in the internal subset", doctype ("<!-- " + declaring ("<!ENTITY") + " -->") },
        { "ENTITY after a \"]\" inside a comment in the internal subset", doctype ("<!-- ] --> " + declaring ("<!ENTITY")) },
        { "the internal subset's \"[\" inside a comment", "<!DOCTYPE " + root + " <!-- [ --> " + declaring ("<!ENTITY") + " ]>\n" },
        { "the whole internal subset inside a comment", "<!DOCTYPE " + root + " <!-- [" + declaring ("<!ENTITY") + "] -->>\n" },
    };
}

// Markup before the root element that declares nothing, though it holds the text of
// declarations (a CDATA section can't stand there: it goes in the document's values).
inline std::vector<XmlProlog> declarationLookalikes()
{
    const auto dotlessI = juce::String::charToString ((juce::juce_wchar) 0x131);

    return {
        { "a comment holding an entity declaration", "<!-- <!ENTITY e \"x&e;\"> -->\n" },
        { "a comment holding a DOCTYPE that declares one", "<!-- <!DOCTYPE r [<!ENT" + dotlessI + "TY e \"x&e;\">]> -->\n" },
        { "a processing instruction holding an entity declaration", "<?note <!ENTITY e \"x&e;\"> ?>\n" },
        { "the DOCTYPE of a property list saved on a Mac, which names an outside DTD",
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n" },
    };
}

// Text for a CDATA section: a whole DOCTYPE declaring an entity, and one naming it.
inline juce::String declarationInCData()
{
    return "<![CDATA[<!DOCTYPE r [<!ENTITY e \"x&e;\">]>&e;]]>";
}
