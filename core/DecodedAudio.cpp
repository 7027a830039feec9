#include "core/DecodedAudio.h"

#include "core/Translation.h"

#include <map>
#include <mutex>

namespace tk
{

namespace
{
    /** How long a decode may take: a 30-minute file decodes in well under this. */
    constexpr juce::uint32 decodeTimeLimitMs = 180000;
    constexpr int pollMs = 20;

    /** The scratch folder of this process, made on first use and removed at exit. Folders left
        by a process that ended without cleaning up are removed once they are two days old. */
    class ScratchFolder
    {
    public:
        ScratchFolder()
        {
            // Per user: on Linux the temporary folder is shared, and a folder another user made
            // can't be written in.
            const auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("Tiklo-" + juce::File::createLegalFileName (juce::SystemStats::getLogonName()));
            const auto stale = juce::Time::getCurrentTime() - juce::RelativeTime::days (2);

            for (const auto& old : parent.findChildFiles (juce::File::findDirectories, false, "decoded-*"))
                if (old.getLastModificationTime() < stale)
                    old.deleteRecursively();

            folder = parent.getChildFile ("decoded-" + juce::Uuid().toString());
            folder.createDirectory();
        }

        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File folder;
    };

    struct CacheEntry
    {
        std::weak_ptr<const DecodedAudio> audio;
        int64_t size = 0;
        juce::Time modified;
    };

    std::mutex cacheLock;
    std::map<juce::String, CacheEntry> cache;

    std::shared_ptr<const DecodedAudio> cached (const juce::File& file)
    {
        const std::lock_guard<std::mutex> hold (cacheLock);
        const auto found = cache.find (file.getFullPathName());

        if (found == cache.end())
            return nullptr;

        auto audio = found->second.audio.lock();

        if (audio == nullptr || found->second.size != file.getSize() || found->second.modified != file.getLastModificationTime())
        {
            cache.erase (found);
            return nullptr;
        }

        return audio;
    }

    void remember (const juce::File& file, const std::shared_ptr<const DecodedAudio>& audio)
    {
        const std::lock_guard<std::mutex> hold (cacheLock);

        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.audio.expired() ? cache.erase (it) : std::next (it);

        cache[file.getFullPathName()] = { audio, file.getSize(), file.getLastModificationTime() };
    }

    /** Runs the child until it ends, the time limit passes or keepGoing says stop. */
    DecodeFailure runChild (const juce::File& source, const juce::File& target, const std::function<bool()>& keepGoing)
    {
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { executable.getFullPathName(), decodeArgument,
                                               source.getFullPathName(), target.getFullPathName() }, 0))
            return DecodeFailure::unreadable;

        const auto start = juce::Time::getMillisecondCounter();

        while (! child.waitForProcessToFinish (pollMs))
        {
            if (keepGoing && ! keepGoing())
            {
                child.kill();
                return DecodeFailure::cancelled;
            }

            if (juce::Time::getMillisecondCounter() - start > decodeTimeLimitMs)
            {
                child.kill();
                return DecodeFailure::unreadable;
            }
        }

        // The child moves its output to the target as its last act, so a child that died on a
        // signal (whose exit code reads as 0 on some platforms) leaves no target behind.
        const auto code = child.getExitCode();

        if (code == (juce::uint32) decodeExitTooLong)
            return DecodeFailure::tooLong;

        return code == 0 && target.existsAsFile() ? DecodeFailure::none : DecodeFailure::unreadable;
    }

    std::unique_ptr<juce::AudioFormatReader> readScratch (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            return nullptr;

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.get(), true));

        if (reader != nullptr)
            stream.release();

        return reader;
    }
} // namespace

//==============================================================================
juce::File scratchAudioFolder()
{
    static ScratchFolder scratch;
    scratch.folder.createDirectory();
    return scratch.folder;
}

DecodedAudio::DecodedAudio (juce::File sourceFile, juce::File scratchFile, double rate, int64_t length, int channels)
    : sampleRate (rate), lengthInSamples (length), numChannels (channels),
      source (std::move (sourceFile)), scratch (std::move (scratchFile))
{
}

DecodedAudio::~DecodedAudio()
{
    scratch.deleteFile();
}

std::unique_ptr<juce::AudioFormatReader> DecodedAudio::createReader() const
{
    return readScratch (scratch);
}

const char* decodeFailureKey (DecodeFailure failure) noexcept
{
    switch (failure)
    {
        case DecodeFailure::none:       return "";
        case DecodeFailure::unreadable: return "Tiklo can't read this file.";
        case DecodeFailure::tooLong:    return "This file is longer than 30 minutes: give Tiklo one track at a time.";
        case DecodeFailure::cancelled:  return "Cancelled";
    }

    return "Tiklo can't read this file.";
}

juce::String decodeFailureText (DecodeFailure failure)
{
    return translate (decodeFailureKey (failure));
}

DecodeOutcome openDecodedAudio (const juce::String& path, const std::function<bool()>& keepGoing)
{
    if (! juce::File::isAbsolutePath (path))
        return { nullptr, DecodeFailure::unreadable };

    const juce::File source (path);

    if (! source.existsAsFile() || source.getSize() == 0)
        return { nullptr, DecodeFailure::unreadable };

    if (auto audio = cached (source))
        return { std::move (audio), DecodeFailure::none };

    const auto target = scratchAudioFolder().getChildFile (juce::Uuid().toString() + ".wav");
    const auto failure = runChild (source, target, keepGoing);

    if (failure != DecodeFailure::none)
    {
        target.deleteFile();
        return { nullptr, failure };
    }

    // The child's output is read back as a check: it must be a float WAV of sane facts.
    const auto reader = readScratch (target);

    if (reader == nullptr || ! (reader->sampleRate > 0.0)
        || reader->numChannels < 1 || reader->numChannels > 64 || reader->lengthInSamples <= 0
        || (double) reader->lengthInSamples > reader->sampleRate * longestAudioSeconds + 1.0)
    {
        target.deleteFile();
        return { nullptr, DecodeFailure::unreadable };
    }

    auto audio = std::make_shared<const DecodedAudio> (source, target, reader->sampleRate,
                                                       (int64_t) reader->lengthInSamples, (int) reader->numChannels);
    remember (source, audio);
    return { std::move (audio), DecodeFailure::none };
}

} // namespace tk
