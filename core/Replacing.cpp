/*
 * Guards a target file against half-finished writes and keeps file names within a byte budget.
 * temporaryBeside picks a free short name in the target's folder and ties it to the target; the
 * caller fills that file, and replaceTarget then moves it into place, so the two are called in
 * that order. fitName stands apart: it works on text and touches no file.
 */
#include "core/Replacing.h"

namespace tk
{

juce::TemporaryFile temporaryBeside (const juce::File& target, bool hidden, const juce::String& extension)
{
    const auto ending = extension.isNotEmpty() ? extension : target.getFileExtension();
    const auto folder = target.getParentDirectory();
    juce::File temporary;

    // The default File means "none found yet", so the loop stops at the first free name.
    for (int attempt = 0; attempt < 100 && temporary == juce::File(); ++attempt)
    {
        const auto candidate = folder.getChildFile ((hidden ? ".tk" : "tk")
                                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8)
                                                    + ending);
        if (! candidate.exists())
            temporary = candidate;
    }

    // After 100 taken names a UUID makes a clash so unlikely that this name isn't tested.
    if (temporary == juce::File())
        temporary = folder.getChildFile ((hidden ? ".tk" : "tk") + juce::Uuid().toString() + ending);

    return juce::TemporaryFile (target, temporary);
}

bool replaceTarget (const juce::TemporaryFile& temporary)
{
    if (temporary.getTargetFile().isDirectory())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String fitName (const juce::String& name, const juce::String& after, int maxBytes)
{
    // With maxBytes 10 and ".wav" after it, room is 6, so "ééééé" (10 bytes) keeps three letters.
    // When the text after is over the limit by itself, room is negative and the result is empty.
    const auto room = maxBytes - (int) after.getNumBytesAsUTF8();
    if ((int) name.getNumBytesAsUTF8() <= room)
        return name;

    juce::String cut;
    int bytes = 0;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto size = (int) juce::CharPointer_UTF8::getBytesRequiredFor (*p);
        if (bytes + size > room)
            break;
        cut += juce::String::charToString (*p);
        bytes += size;
    }

    // Windows drops spaces and dots at the end of a name, and a cut can expose them.
    return cut.trimCharactersAtEnd (" .");
}

} // namespace tk
