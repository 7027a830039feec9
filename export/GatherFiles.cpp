/*
 * Turns dropped paths into a flat list of audio files without repeats. gatherAudioFiles() takes
 * the paths in drop order, addFolder() searches a folder and sorts its finds before appending
 * them, and hasAudioName() is the name test behind the checks for both present and missing files.
 * Repeats are removed before the list is cut, so they use up no places.
 */
#include "export/GatherFiles.h"

#include "analysis/AnalyseFile.h"

#include <algorithm>
#include <set>

namespace tk
{

namespace
{
    constexpr int mostFiles = 1000;

    struct FoundFile
    {
        juce::String path;
        juce::StringArray parts;    // path below the dropped folder, split at "/" and "\"
    };

    // Compares folder by folder, ignoring case and taking digits as numbers: "2.wav" comes before
    // "10.wav". When one path is the beginning of the other, the shorter one comes first.
    bool comesBefore (const FoundFile& a, const FoundFile& b)
    {
        const int common = std::min (a.parts.size(), b.parts.size());
        for (int i = 0; i < common; ++i)
            if (const int order = a.parts[i].compareNatural (b.parts[i], false); order != 0)
                return order < 0;
        return a.parts.size() < b.parts.size();
    }

    bool hasAudioName (const juce::File& file)
    {
        if (file.getFullPathName().isEmpty() || file.getFileName().startsWith ("."))
            return false;
        const auto extension = file.getFileExtension();
        return extension.isNotEmpty() && getFormatManager().findFormatForFileExtension (extension) != nullptr;
    }

    void addFolder (const juce::File& folder, juce::StringArray& result, juce::StringArray* missing)
    {
        std::vector<FoundFile> found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*",
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            // An entry found here can still fail to exist as a file, such as a link whose target
            // is gone; it matters only when the caller asked for missing files.
            const auto file = entry.getFile();
            const bool audio = isAudioFile (file);
            if (! audio && (missing == nullptr || ! isMissingAudioFile (file)))
                continue;
            juce::StringArray parts;
            parts.addTokens (file.getRelativePathFrom (folder), "/\\", {});
            parts.removeEmptyStrings();
            // Dot-files and dot-folders are hidden on Linux and macOS, but only by name on Windows.
            if (std::any_of (parts.begin(), parts.end(), [] (const auto& part) { return part.startsWithChar ('.'); }))
                continue;
            if (audio)
                found.push_back ({ file.getFullPathName(), parts });
            else
                missing->add (file.getFullPathName());
        }

        // Only this folder's finds are sorted, so the order in which folders and files were
        // dropped stays as it was.
        std::stable_sort (found.begin(), found.end(), comesBefore);
        for (const auto& f : found)
            result.add (f.path);
    }
}

bool isAudioFile (const juce::File& file)
{
    return hasAudioName (file) && file.existsAsFile();
}

bool isMissingAudioFile (const juce::File& file)
{
    return hasAudioName (file) && ! file.existsAsFile() && ! file.isDirectory();
}

juce::StringArray gatherAudioFiles (const juce::StringArray& droppedPaths, int& leftOut, juce::StringArray* missing)
{
    juce::StringArray gathered;
    for (const auto& path : droppedPaths)
    {
        // This test comes before the juce::File is made, since that class expects an absolute
        // path.
        if (! juce::File::isAbsolutePath (path))
            continue;

        const juce::File file (path);
        if (file.isDirectory())
            addFolder (file, gathered, missing);
        else if (isAudioFile (file))
            gathered.add (path);
        else if (missing != nullptr && isMissingAudioFile (file))
            missing->add (path);
    }
    if (missing != nullptr)
        missing->removeDuplicates (false);

    juce::StringArray unique;
    // The set answers quickly whether a path was seen, while unique keeps the order of first
    // occurrence.
    std::set<juce::String> seen;
    for (const auto& path : gathered)
        if (seen.insert (path).second)
            unique.add (path);

    // With 1003 different files leftOut becomes 3 and entries 1000 to 1002 go; otherwise it is set
    // to 0.
    leftOut = std::max (0, unique.size() - mostFiles);
    if (leftOut > 0)
        unique.removeRange (mostFiles, leftOut);
    return unique;
}

} // namespace tk
