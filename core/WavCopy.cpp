/*
 * Provides a 24-bit WAV copy for sources flagged by needsWavCopy, reusing an earlier copy of the
 * same source where it finds one. makeWavCopy decodes the source, takes its fingerprint, then
 * tries numbered names until one is free or holds a matching copy. New audio passes through
 * copyFrames in blocks into a hidden temporary file, which is read back before it is moved to its
 * final name, so a failed or cancelled run leaves nothing half-written there. The fingerprint
 * stored in the metadata links runs: sourceFingerprint makes it and isCopyOf compares it.
 */
#include "core/WavCopy.h"

#include "core/AudioFormats.h"
#include "core/DecodedAudio.h"
#include "core/Translation.h"

#include <array>

namespace tk
{

namespace
{
    constexpr int copyBlockFrames = 65536;
    // Changing this size, or the wording of the fingerprint text, makes existing copies stop
    // matching their sources, and new ones are then written beside them.
    constexpr int64_t fingerprintBlockBytes = 65536;
    constexpr int maxCopyNumber = 999;

    /** The metadata field of a WAV copy that carries its source's fingerprint. */
    const char* const fingerprintKey = juce::WavAudioFormat::riffInfoComment2;

    /** 64-bit FNV-1a: a stable hash, the same on every platform and run. */
    uint64_t fnv1a (uint64_t hash, const void* data, size_t numBytes) noexcept
    {
        // Unsigned, because a negative char would be sign-extended and flip the upper bits of the
        // hash, giving different results where char is signed.
        const auto* bytes = static_cast<const unsigned char*> (data);

        for (size_t i = 0; i < numBytes; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ull;

        return hash;
    }

    juce::String copyName (const juce::String& base, int number)
    {
        return number == 1 ? base + ".wav" : base + " (" + juce::String (number) + ").wav";
    }

    /** An earlier copy of this very source: same fingerprint, length and rate. */
    bool isCopyOf (const juce::File& candidate, const DecodedAudio& source, const juce::String& fingerprint)
    {
        // Any file may sit under a copy's name: its chunk list is checked before a reader trusts it.
        if (! hasSaneChunks (candidate))
            return false;

        // The reader takes over the stream; the true argument has the stream deleted if no reader
        // can be made.
        const std::unique_ptr<juce::AudioFormatReader> copy (juce::WavAudioFormat().createReaderFor (candidate.createInputStream().release(), true));

        // The rate has half a hertz of slack because a WAV header stores it as a whole number.
        return copy != nullptr
            && copy->lengthInSamples == source.lengthInSamples
            && std::abs (copy->sampleRate - source.sampleRate) <= 0.5
            && copy->metadataValues[fingerprintKey] == fingerprint;
    }

    /** Copies every frame; false on the first read or write that fails, saying which in readFailed. */
    enum class CopyEnd { done, readFailed, writeFailed, stopped };

    CopyEnd copyFrames (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer, int numChannels,
                        const std::function<bool()>& keepGoing)
    {
        juce::AudioBuffer<float> buffer (numChannels, copyBlockFrames);

        // A length of 0 skips the loop and counts as done, which gives a WAV without audio.
        for (int64_t position = 0; position < reader.lengthInSamples;)
        {
            // The last block may be shorter: 150000 frames go as 65536, 65536 and 18928.
            const auto frames = (int) std::min<int64_t> (copyBlockFrames, reader.lengthInSamples - position);

            // Asked before each block, so a stop takes effect within 65536 frames. An empty
            // function means the copy can't be stopped.
            if (keepGoing && ! keepGoing())
                return CopyEnd::stopped;

            if (! reader.read (buffer.getArrayOfWritePointers(), numChannels, position, frames))
                return CopyEnd::readFailed;

            if (! writer.writeFromAudioSampleBuffer (buffer, 0, frames))
                return CopyEnd::writeFailed;

            position += frames;
        }

        return CopyEnd::done;
    }
}

//==============================================================================
std::optional<juce::String> sourceFingerprint (const juce::File& source)
{
    juce::FileInputStream in (source);

    if (! in.openedOk())
        return std::nullopt;

    const auto size = (int64_t) in.getTotalLength();
    auto hash = fnv1a (14695981039346656037ull, &size, sizeof (size));

    // A file of 1000000 bytes is read at 0, 467232 and 934464. One of 65536 bytes or fewer gives
    // three starts of 0 and is hashed whole three times. However long the file, at most 192 KiB
    // are read.
    const auto lastStart = std::max<int64_t> (0, size - fingerprintBlockBytes);
    const std::array<int64_t, 3> starts { 0, lastStart / 2, lastStart };
    juce::HeapBlock<char> block ((size_t) fingerprintBlockBytes);

    for (const auto start : starts)
    {
        const auto wanted = (int) std::min (fingerprintBlockBytes, size - start);

        // A short read is a failure, so no fingerprint rests on part of a block. An empty file
        // wants 0 bytes and still gets one.
        if (! in.setPosition (start) || in.read (block.get(), wanted) != wanted)
            return std::nullopt;

        hash = fnv1a (hash, block.get(), (size_t) wanted);
    }

    return "Tiklo copy of a file of " + juce::String (size) + " bytes, hash "
         + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

juce::String makeWavCopy (const Analysis& analysis, const juce::File& folder, juce::String& error,
                          const std::function<bool()>& keepGoing)
{
    // Cleared first, so a reason left from an earlier call can't be taken for this one's.
    error.clear();

    if (! analysis.needsWavCopy)
        return analysis.path;

    folder.createDirectory();   // a failure here shows up as a write failure below

    // Takes the path as it stands, even a relative one, so that cantRead can name the file when
    // the test below turns it away.
    const auto source = juce::File::createFileWithoutCheckingPath (analysis.path);
    const auto cantRead = [&] { error = translate ("Can't read %1", source.getFileName()); return juce::String(); };
    const auto cantWrite = [&] (const juce::File& f) { error = translate ("Can't write %1", f.getFullPathName()); return juce::String(); };
    const auto cancelled = [&] { error = translate ("Cancelled"); return juce::String(); };

    if (! juce::File::isAbsolutePath (analysis.path))
        return cantRead();

    // The decoded audio, never the file itself (see DecodedAudio).
    const auto outcome = openDecodedAudio (analysis.path, keepGoing);
    // Tested before the missing-reader check, so a stop during decoding is reported as cancelled
    // and not as an unreadable source.
    if (outcome.failure == DecodeFailure::cancelled)
        return cancelled();
    const auto& decoded = outcome.audio;
    const auto reader = decoded != nullptr ? decoded->createReader() : nullptr;
    // Taken from the file's own bytes, so it doesn't depend on how they are decoded.
    const auto fingerprint = sourceFingerprint (source);

    if (reader == nullptr || ! fingerprint.has_value() || reader->numChannels < 1 || reader->sampleRate <= 0.0
        || reader->lengthInSamples < 0)
        return cantRead();

    const auto base = source.getFileNameWithoutExtension();
    juce::File target;

    // If "song.wav" is some other file and "song (2).wav" was made from this source, the second is
    // returned and nothing is written. The first free number ends the search, so copies numbered
    // after a gap aren't looked at.
    for (int number = 1; number <= maxCopyNumber && target == juce::File(); ++number)
    {
        const auto candidate = folder.getChildFile (copyName (base, number));

        if (! candidate.exists())
            target = candidate;
        else if (isCopyOf (candidate, *decoded, *fingerprint))
            return candidate.getFullPathName();
    }

    // All 999 names are taken by other files, so the error names the folder.
    if (target == juce::File())
        return cantWrite (folder);

    const auto numChannels = (int) std::min (reader->numChannels, 2u);
    // Declared before the stream and writer, so on an early return they close first and the file
    // can then be deleted; Windows refuses to delete a file that is open.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), 32768);

        if (! stream->openedOk())
            return cantWrite (target);

        juce::StringPairArray metadata;
        metadata.set (fingerprintKey, *fingerprint);
        metadata.set (juce::WavAudioFormat::riffInfoSoftware, "Tiklo");

        // The writer takes the stream over only when it is created; if this gives null, the
        // unique_ptr still owns the stream and frees it.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), reader->sampleRate, (unsigned int) numChannels, 24, metadata, 0));

        if (writer == nullptr)
            return cantWrite (target);

        stream.release();   // the writer owns it now

        switch (copyFrames (*reader, *writer, numChannels, keepGoing))
        {
            case CopyEnd::done:        break;
            case CopyEnd::readFailed:  return cantRead();
            case CopyEnd::writeFailed: return cantWrite (target);
            case CopyEnd::stopped:     return cancelled();
        }
    }

    // The writer finishes the header when it closes and can't report a failure then (a full disk,
    // say): read the copy back before it takes the target's name.
    const auto isComplete = [&]
    {
        const std::unique_ptr<juce::AudioFormatReader> check (getFormatManager().createReaderFor (temporary.getFile()));
        return check != nullptr && check->lengthInSamples == reader->lengthInSamples
            && (int) check->numChannels == numChannels;
    };

    // The check comes first, so an incomplete copy never gets the target's name. If either step
    // fails, the temporary file is deleted with its object.
    if (! isComplete() || ! temporary.overwriteTargetFileWithTemporary())
        return cantWrite (target);

    return target.getFullPathName();
}

} // namespace tk
