#include "core/DecodedAudio.h"

#include "core/Translation.h"

#include <charconv>
#include <map>
#include <mutex>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <unistd.h>
#endif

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
                // A time that can't be read (0) says nothing about age: another process's
                // folder may be in the middle of a change.
                if (const auto modified = old.getLastModificationTime(); modified.toMilliseconds() > 0 && modified < stale)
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

    /** What the child said it decoded: its report line's facts. */
    struct Report
    {
        double rate = 0.0;
        int channels = 0, bits = 0;
        int64_t frames = 0, announced = -1;
        bool endsEarly = false;
    };

    std::optional<Report> parseReport (const juce::String& output)
    {
        juce::StringArray lines;
        lines.addLines (output);

        for (int i = lines.size(); --i >= 0;)
        {
            juce::StringArray words;
            words.addTokens (lines[i].trim(), " ", "");

            if (words.size() != 7 || words[0] != decodeReportPrefix)
                continue;

            Report report;
            const auto rate = words[1].toStdString();
            const auto parsed = std::from_chars (rate.data(), rate.data() + rate.size(), report.rate);

            if (parsed.ec != std::errc() || parsed.ptr != rate.data() + rate.size())
                return std::nullopt;

            report.channels = words[2].getIntValue();
            report.bits = words[3].getIntValue();
            report.frames = words[4].getLargeIntValue();
            report.endsEarly = words[5] == "1";
            report.announced = words[6].getLargeIntValue();
            return report;
        }

        return std::nullopt;
    }

    /** How one run of the child ended: its verdict, or that it never gave one. */
    struct ChildEnd
    {
        DecodeFailure failure = DecodeFailure::unreadable;
        bool verdict = false;   // the child judged the file (or was stopped or timed out)
    };

    /** Runs the child once, until it ends, the time limit passes or keepGoing says stop. */
    ChildEnd runChildOnce (const juce::File& source, const juce::File& target, const std::function<bool()>& keepGoing,
                           Report& report)
    {
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { executable.getFullPathName(), decodeArgument, source.getFullPathName(),
                                               target.getFullPathName(), juce::String (currentProcessId()) },
                           juce::ChildProcess::wantStdOut))
            return {};

        const auto start = juce::Time::getMillisecondCounter();

        while (! child.waitForProcessToFinish (pollMs))
        {
            if (keepGoing && ! keepGoing())
            {
                child.kill();
                return { DecodeFailure::cancelled, true };
            }

            if (juce::Time::getMillisecondCounter() - start > decodeTimeLimitMs)
            {
                child.kill();
                return { DecodeFailure::unreadable, true };
            }
        }

        // The child moves its output to the target as its last act, so a child that died on a
        // signal (whose exit code reads as 0 on some platforms) leaves no target behind.
        const auto code = child.getExitCode();

        if (code == (juce::uint32) decodeExitTooLong)
            return { DecodeFailure::tooLong, true };
        if (code == (juce::uint32) decodeExitTooShort)
            return { DecodeFailure::tooShort, true };
        if (code == (juce::uint32) decodeExitCantWrite)
            return { DecodeFailure::cantWrite, true };
        if (code == (juce::uint32) decodeExitUnreadable)
            return { DecodeFailure::unreadable, true };

        const auto said = parseReport (child.readAllProcessOutput());

        if (code != 0 || ! target.existsAsFile() || ! said.has_value())
            return {};

        report = *said;
        return { DecodeFailure::none, true };
    }

    /** Runs the child, and once more when it ended without a verdict on the file: it didn't
        start, crashed, was ended from outside, or didn't find this process as its parent. A file
        that crashes the decoder does so again and is unreadable; a child that died of something
        else (Wine's client was seen to end a child under load) gets a second chance. */
    DecodeFailure runChild (const juce::File& source, const juce::File& target, const std::function<bool()>& keepGoing,
                            Report& report)
    {
        ChildEnd end;

        for (int attempt = 0; attempt < 2 && ! end.verdict; ++attempt)
        {
            target.deleteFile();
            target.getSiblingFile (target.getFileName() + ".part").deleteFile();
            end = runChildOnce (source, target, keepGoing, report);
        }

        return end.failure;
    }

    std::unique_ptr<juce::AudioFormatReader> readScratch (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            return nullptr;

        // The reader owns the stream from here, and deletes it when it can't read it.
        return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (stream.release(), true));
    }

    /** The scratch file holds what the child reported, all of it: its header alone is never
        trusted, nor a report no audio file could give. */
    bool holdsWhatWasReported (const juce::File& file, const juce::AudioFormatReader& reader, const Report& report)
    {
        const auto frameBytes = (int64_t) report.channels * (report.bits / 8);

        return report.rate >= 8000.0 && report.rate <= 768000.0
            && report.channels >= 1 && report.channels <= 64
            && (report.bits == 16 || report.bits == 24 || report.bits == 32)
            && report.frames > 0 && (double) report.frames <= report.rate * longestAudioSeconds + 1.0
            && std::abs (reader.sampleRate - report.rate) < 1.0
            && (int) reader.numChannels == report.channels
            && (int) reader.bitsPerSample == report.bits
            && reader.lengthInSamples == report.frames
            && file.getSize() >= report.frames * frameBytes + 44;
    }
} // namespace

//==============================================================================
int64_t currentProcessId()
{
   #if JUCE_WINDOWS
    return (int64_t) GetCurrentProcessId();
   #else
    return (int64_t) getpid();
   #endif
}

juce::File scratchAudioFolder()
{
    static ScratchFolder scratch;
    scratch.folder.createDirectory();
    return scratch.folder;
}

DecodedAudio::DecodedAudio (juce::File sourceFile, juce::File scratchFile, double rate, int64_t length, int channels,
                            bool cutShort, int64_t announced)
    : sampleRate (rate), lengthInSamples (length), numChannels (channels), endsEarly (cutShort || announced > length),
      announcedLength (endsEarly && announced > length ? announced : -1),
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
        case DecodeFailure::tooShort:   return "This file is too short to find a beat in (under 4 seconds).";
        case DecodeFailure::cantWrite:  return "Tiklo can't write its temporary files in %1: the disk is full or the folder is read-only.";
        case DecodeFailure::cancelled:  return "Cancelled";
    }

    return "Tiklo can't read this file.";
}

juce::String decodeFailureArgument (DecodeFailure failure)
{
    return failure == DecodeFailure::cantWrite ? scratchAudioFolder().getParentDirectory().getFullPathName() : juce::String();
}

juce::String decodeFailureText (DecodeFailure failure)
{
    return translate (decodeFailureKey (failure), decodeFailureArgument (failure));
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

    const auto folder = scratchAudioFolder();

    if (! folder.isDirectory() || ! folder.hasWriteAccess())
        return { nullptr, DecodeFailure::cantWrite };

    const auto target = folder.getChildFile (juce::Uuid().toString() + ".wav");
    Report report;
    const auto failure = runChild (source, target, keepGoing, report);

    // A child that was stopped, or ended any way but well, may leave its unfinished output.
    const auto discard = [&target]
    {
        target.deleteFile();
        target.getSiblingFile (target.getFileName() + ".part").deleteFile();
    };

    if (failure != DecodeFailure::none)
    {
        discard();
        return { nullptr, failure };
    }

    const auto reader = readScratch (target);

    if (reader == nullptr || ! holdsWhatWasReported (target, *reader, report))
    {
        discard();
        return { nullptr, DecodeFailure::unreadable };
    }

    auto audio = std::make_shared<const DecodedAudio> (source, target, reader->sampleRate, report.frames, report.channels,
                                                       report.endsEarly, report.announced);
    remember (source, audio);
    return { std::move (audio), DecodeFailure::none };
}

} // namespace tk
