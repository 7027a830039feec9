// The decoding child: runs in a process of its own (see DecodedAudio.h), so nothing here may
// assume the file is well formed, and a crash here costs only the child.

#include "core/AudioFormats.h"
#include "core/DecodedAudio.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#if JUCE_WINDOWS
 #include <juce_events/juce_events.h>
 #include <windows.h>
#else
 #include <sys/resource.h>
 #include <unistd.h>
 #if JUCE_LINUX
  #include <csignal>
  #include <sys/prctl.h>
 #endif
#endif

namespace tk
{

namespace
{
    /** More than any decoder needs for one file; a header that makes one allocate what it claims
        ends the child instead of the machine's memory. */
    constexpr size_t childMemoryLimit = size_t (1536) << 20;
    /** The processor time the child may use: a decoder caught in a loop ends here even when the
        parent is gone and can't stop it. */
    constexpr int childCpuSeconds = 180;
    constexpr int outputBlock = 65536;
    constexpr unsigned maxChannels = 64;
    /** No audio file has a rate above this; below the lowest rate nothing is analysed, however long. */
    constexpr double highestRate = 768000.0;
    constexpr double lowestRate = 8000.0;

    struct Refused {};
    struct TooLong {};
    struct TooShort {};
    struct CantWrite {};

    void limitOwnResources()
    {
       #if JUCE_WINDOWS
        if (auto job = CreateJobObjectW (nullptr, nullptr))
        {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME
                                                    | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            limits.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = (LONGLONG) childCpuSeconds * 10000000;
            limits.ProcessMemoryLimit = childMemoryLimit;
            SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits));
            AssignProcessToJobObject (job, GetCurrentProcess());
        }
       #else
        // At the soft limit SIGXCPU ends the child; the hard limit is the system's backstop.
        const rlimit cpu { (rlim_t) childCpuSeconds, (rlim_t) childCpuSeconds + 5 };
        setrlimit (RLIMIT_CPU, &cpu);
        #if ! defined (__SANITIZE_ADDRESS__)   // the address sanitizer reserves far more address space
        const rlimit memory { (rlim_t) childMemoryLimit, (rlim_t) childMemoryLimit };
        setrlimit (RLIMIT_AS, &memory);
        #endif
       #endif
    }

   #if JUCE_WINDOWS
    LONG WINAPI endAtOnce (EXCEPTION_POINTERS*)
    {
        TerminateProcess (GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
    }

    DWORD WINAPI watchParent (void* parent)
    {
        WaitForSingleObject ((HANDLE) parent, INFINITE);
        TerminateProcess (GetCurrentProcess(), decodeExitUnreadable);
        return 0;
    }

    bool startedBefore (HANDLE a, HANDLE b)
    {
        FILETIME createdA {}, createdB {}, unused {};
        if (! GetProcessTimes (a, &createdA, &unused, &unused, &unused) || ! GetProcessTimes (b, &createdB, &unused, &unused, &unused))
            return false;
        return CompareFileTime (&createdA, &createdB) <= 0;
    }
   #endif

    /** A decoder that faults ends the child at once with a failing exit code. On Windows an
        unhandled exception would otherwise wait on the system's error report or a debugger (Wine
        starts one) until the parent's time limit runs out; elsewhere the signal ends it. */
    void endAtOnceOnAFault()
    {
       #if JUCE_WINDOWS
        SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
        SetUnhandledExceptionFilter (endAtOnce);
       #endif
    }

    /** Makes the child end when the process that started it ends (a decode nobody waits for is
        wasted, and a hostile file can keep a decoder busy). False when that process is already
        gone: its id now names another process, or none. */
    bool endWithParent (int64_t parentId)
    {
       #if JUCE_WINDOWS
        auto parent = OpenProcess (SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD) parentId);
        if (parent == nullptr)
            return false;
        // A process that started after this one can't be the one that started it.
        if (WaitForSingleObject (parent, 0) == WAIT_OBJECT_0 || ! startedBefore (parent, GetCurrentProcess()))
        {
            CloseHandle (parent);
            return false;
        }
        if (auto watcher = CreateThread (nullptr, 0, watchParent, parent, 0, nullptr))
            CloseHandle (watcher);
        return true;
       #elif JUCE_LINUX
        // The signal comes when the parent's starting thread ends; the parent waits for the child
        // on that thread, so in practice when the parent ends. Checked after asking for it: a
        // parent that ended just before has handed the child to another process.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        return (int64_t) getppid() == parentId;
       #else
        return (int64_t) getppid() == parentId;
       #endif
    }

    //==============================================================================
    /** Rates no audio file uses are refused before anything is decoded. */
    void checkRate (double rate)
    {
        if (! std::isfinite (rate) || rate > highestRate || rate <= 0.0)
            throw Refused();
        if (rate < lowestRate)
            throw TooShort();
    }

    /** The sample format the decoded audio keeps: the source's own for whole-number samples (so
        an export can still tell a 16-bit source from a deeper one), 32-bit float otherwise. */
    int keptBits (bool isFloat, unsigned bits)
    {
        return isFloat ? 32 : bits > 16 ? 24 : 16;
    }

    /** What the child found: the decoded audio's facts, and whether the file ends before its
        audio does (with the length its header announced, when it says). */
    struct Facts
    {
        double rate = 0.0;
        int channels = 0, bits = 0;
        int64_t frames = 0;
        bool endsEarly = false;
        int64_t announced = -1;   // frames the file's header announced, when it ends early; else -1
    };

    /** The WAV the child writes: frames are counted as they come, and more than 30 minutes stops
        the decode. */
    class PcmOut
    {
    public:
        PcmOut (const juce::File& file, double rate, int channels, int bits = 32)
            : limit ((int64_t) std::trunc (rate * longestAudioSeconds)), numChannels (channels), target (file)
        {
            checkRate (rate);

            if (channels < 1 || channels > (int) maxChannels)
                throw Refused();

            facts.rate = rate;
            facts.channels = channels;
            facts.bits = bits;

            auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 20);

            if (! stream->openedOk())
                throw CantWrite();

            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));

            if (writer == nullptr)
                throw Refused();

            stream.release();
        }

        void write (const float* const* channels, int frames)
        {
            if (frames <= 0)
                return;

            if (frames > limit - written)
                throw TooLong();

            if (! writer->writeFromFloatArrays (channels, numChannels, frames))
                throw CantWrite();

            written += frames;
        }

        /** Closes the file. announced is the length the file's header gave (-1 when it gives
            none): more than decoded, the file ends early; cut says so without a length. */
        Facts finish (int64_t announced = -1, bool cut = false)
        {
            if (written == 0)
                throw Refused();

            writer.reset();

            // The writer's last flush can't report a full disk: the file must hold every frame.
            if (target.getSize() < written * numChannels * (facts.bits / 8) + 44)
                throw CantWrite();

            facts.frames = written;
            facts.endsEarly = cut || announced > written;
            facts.announced = announced > written ? announced : -1;
            return facts;
        }

        const int64_t limit;
        const int numChannels;
        int64_t written = 0;

    private:
        const juce::File target;
        Facts facts;
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    //==============================================================================
    uint32_t readLE32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t readLE16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
    uint32_t readBE32 (const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
    uint16_t readBE16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

    /** An AIFF sample rate: an 80-bit extended float. */
    double readExtended (const uint8_t* p)
    {
        const int exponent = ((p[0] & 0x7f) << 8) | p[1];
        const auto mantissa = ((uint64_t) readBE32 (p + 2) << 32) | readBE32 (p + 6);

        if ((p[0] & 0x80) != 0 || exponent == 0x7fff)
            return -1.0;

        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    /** Where a WAV's or AIFF's samples are and how they are laid out. */
    struct PcmLayout
    {
        double rate = 0.0;
        unsigned channels = 0, bits = 0;
        unsigned bytesPerSample = 0;   // the container: a 12-bit sample takes 2 bytes, a 20-bit one 3
        bool isFloat = false, bigEndian = false, isUnsigned = false;
        int64_t dataStart = 0;
        int64_t frames = 0;            // what the file holds
        int64_t announced = -1;        // what its header says, when it says
    };

    /** Walks the chunk list of a RIFF/RF64 WAV or an AIFF/AIFC file. A chunk that runs past the
        end of the file ends with the file (a recording that stopped, a download that broke), a
        streaming writer's 0xffffffff sizes mean "to the end", and only the sound data the file
        holds is read: no size in the header is ever allocated or padded out. Strict, it refuses
        what JUCE's own reader can't be trusted with: any chunk longer than the file, sound data
        the file doesn't hold in full, samples of other than whole bytes. */
    PcmLayout readPcmLayout (juce::FileInputStream& in, bool strict = false)
    {
        const auto fileSize = in.getTotalLength();
        uint8_t head[12];

        if (! in.setPosition (0) || in.read (head, 12) != 12)
            throw Refused();

        const bool riff = std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0;
        const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
        const bool aifc = std::memcmp (head + 8, "AIFC", 4) == 0;
        const auto readSize = riff ? readLE32 : readBE32;

        PcmLayout layout;
        bool haveFormat = false, haveData = false;
        int64_t dataBytes = -1, announcedBytes = -1, rf64DataBytes = -1, commFrames = -1;
        unsigned blockAlign = 0;

        // The readers walk the chunks inside the outer chunk only: what trails it is not theirs.
        const auto outerSize = (int64_t) readSize (head + 4);
        const auto end = outerSize == 0xffffffff ? fileSize : std::min<int64_t> (fileSize, outerSize + 8);

        for (int64_t pos = 12; pos + 8 <= end;)
        {
            uint8_t chunk[8];

            if (! in.setPosition (pos) || in.read (chunk, 8) != 8)
                throw Refused();

            int64_t size = readSize (chunk + 4);
            const auto body = pos + 8;
            const bool isData = riff ? std::memcmp (chunk, "data", 4) == 0 : std::memcmp (chunk, "SSND", 4) == 0;
            bool toTheEnd = false;

            if (riff && isData && size == 0xffffffff)
            {
                if (rf64 && rf64DataBytes >= 0)
                    size = rf64DataBytes;
                else
                    toTheEnd = true;
            }

            if (toTheEnd || size > fileSize - body)
            {
                if (strict)
                    throw Refused();

                if (isData && ! toTheEnd)
                    announcedBytes = riff ? size : size - 8;
                size = fileSize - body;
            }

            uint8_t fields[40] = {};
            const auto fieldBytes = (int) std::min<int64_t> (size, (int64_t) sizeof (fields));

            if (in.read (fields, fieldBytes) != fieldBytes)
                throw Refused();

            if (riff && std::memcmp (chunk, "ds64", 4) == 0 && size >= 16)
            {
                rf64DataBytes = (int64_t) ((uint64_t) readLE32 (fields + 8) | ((uint64_t) readLE32 (fields + 12) << 32));
                if (rf64DataBytes < 0)
                    throw Refused();
            }
            else if (riff && std::memcmp (chunk, "fmt ", 4) == 0)
            {
                if (size < 16)
                    throw Refused();
                auto tag = readLE16 (fields);
                layout.channels = readLE16 (fields + 2);
                layout.rate = readLE32 (fields + 4);
                blockAlign = readLE16 (fields + 12);
                layout.bits = readLE16 (fields + 14);
                if (tag == 0xfffe && size >= 40)
                    tag = readLE16 (fields + 24);   // the sub-format's first two bytes
                if (tag != 1 && tag != 3)
                    throw Refused();                // compressed: no reader of ours
                layout.isFloat = tag == 3;
                layout.isUnsigned = layout.bits <= 8;
                haveFormat = true;
            }
            else if (! riff && std::memcmp (chunk, "COMM", 4) == 0)
            {
                if (size < 18 || (aifc && size < 22))
                    throw Refused();
                layout.channels = readBE16 (fields);
                commFrames = readBE32 (fields + 2);
                layout.bits = readBE16 (fields + 6);
                layout.rate = readExtended (fields + 8);
                layout.bigEndian = true;

                if (aifc)
                {
                    const auto* type = fields + 18;
                    const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

                    if (is ("sowt") || is ("23ni") || is ("42ni"))
                        layout.bigEndian = false;
                    else if (is ("fl32") || is ("FL32") || is ("fl64") || is ("FL64"))
                    {
                        layout.isFloat = true;
                        layout.bits = is ("fl32") || is ("FL32") ? 32 : 64;
                    }
                    else if (is ("raw "))
                        layout.isUnsigned = true;
                    else if (! (is ("NONE") || is ("twos") || is ("in24") || is ("in32")))
                        throw Refused();             // compressed: no reader of ours
                    if (is ("in24") || is ("23ni"))
                        layout.bits = 24;
                    if (is ("in32") || is ("42ni"))
                        layout.bits = 32;
                }

                blockAlign = layout.channels * ((layout.bits + 7) / 8);
                haveFormat = true;
            }
            else if (isData)
            {
                const int64_t skip = riff ? 0 : 8 + (int64_t) readBE32 (fields);   // SSND: offset, block size
                layout.dataStart = body + skip;
                dataBytes = std::max<int64_t> (0, size - skip);
                haveData = true;
            }

            pos = body + size + (size & 1);
        }

        if (! haveFormat || ! haveData || layout.channels < 1 || layout.channels > maxChannels
            || layout.bits < 1 || blockAlign == 0 || blockAlign % layout.channels != 0)
            throw Refused();

        layout.bytesPerSample = blockAlign / layout.channels;

        if (layout.bits > layout.bytesPerSample * 8 || layout.bytesPerSample > (layout.isFloat ? 8u : 4u)
            || (layout.isFloat && layout.bytesPerSample != 4 && layout.bytesPerSample != 8)
            || (layout.isUnsigned && layout.bytesPerSample != 1))
            throw Refused();

        checkRate (layout.rate);

        layout.frames = dataBytes / blockAlign;

        if (announcedBytes >= 0)
            layout.announced = announcedBytes / blockAlign;

        if (commFrames >= 0)   // an AIFF says how many frames it holds
        {
            if (commFrames < layout.frames)
                layout.frames = commFrames;
            else if (commFrames > layout.frames)
                layout.announced = commFrames;
        }

        if (layout.frames <= 0 || (strict && (layout.announced >= 0 || layout.bits < 8 || layout.bits % 8 != 0)))
            throw Refused();

        return layout;
    }

    /** One sample of any whole-number or float layout, as a float at full scale 1. Whole numbers
        are left-justified in their container, so a 12-bit sample reads as the 16-bit one it is
        stored as. */
    float sampleAt (const uint8_t* p, const PcmLayout& layout)
    {
        const auto n = (int) layout.bytesPerSample;
        uint64_t raw = 0;

        for (int i = 0; i < n; ++i)
            raw |= (uint64_t) p[layout.bigEndian ? i : n - 1 - i] << (8 * (n - 1 - i));

        if (layout.isFloat)
        {
            if (n == 4)
            {
                float f;
                const auto bits = (uint32_t) raw;
                std::memcpy (&f, &bits, 4);
                return f;
            }
            double d;
            std::memcpy (&d, &raw, 8);
            return (float) d;
        }

        if (layout.isUnsigned)
            return ((float) raw - 128.0f) / 128.0f;

        const auto shift = 64 - 8 * n;
        const auto value = (int64_t) (raw << shift) >> shift;
        return (float) ((double) value / (double) (int64_t (1) << (8 * n - 1)));
    }

    /** WAV and AIFF: the samples the file holds, read in blocks. */
    Facts decodePcm (juce::FileInputStream& in, const juce::File& target)
    {
        const auto layout = readPcmLayout (in);

        if ((double) layout.frames > std::trunc (layout.rate * longestAudioSeconds))
            throw TooLong();

        const auto channels = (int) layout.channels;
        PcmOut out (target, layout.rate, channels, keptBits (layout.isFloat, layout.bits));
        const auto frameBytes = (int64_t) layout.bytesPerSample * channels;
        const int framesPerBlock = 8192;
        juce::HeapBlock<uint8_t> bytes ((size_t) (frameBytes * framesPerBlock));
        juce::AudioBuffer<float> block (channels, framesPerBlock);

        if (! in.setPosition (layout.dataStart))
            throw Refused();

        for (int64_t pos = 0; pos < layout.frames;)
        {
            const auto wanted = (int) std::min<int64_t> (framesPerBlock, layout.frames - pos);
            const auto got = in.read (bytes, (int) (wanted * frameBytes));
            const auto frames = (int) (std::max (0, got) / frameBytes);

            for (int c = 0; c < channels; ++c)
            {
                auto* dest = block.getWritePointer (c);
                for (int i = 0; i < frames; ++i)
                    dest[i] = sampleAt (bytes + i * frameBytes + c * (int64_t) layout.bytesPerSample, layout);
            }

            out.write (block.getArrayOfReadPointers(), frames);
            pos += frames;

            if (frames < wanted)   // the file shrank while it was read
                return out.finish (layout.frames, true);
        }

        return out.finish (layout.announced);
    }

    //==============================================================================
    /** The length after an ID3v2 tag at the start, or 0 without one. */
    int64_t id3Length (const uint8_t* b)
    {
        if (std::memcmp (b, "ID3", 3) != 0 || (b[6] | b[7] | b[8] | b[9]) >= 0x80)
            return 0;
        return 10 + ((int64_t) b[6] << 21 | (int64_t) b[7] << 14 | (int64_t) b[8] << 7 | b[9]) + ((b[5] & 0x10) != 0 ? 10 : 0);
    }

    /** The length in bytes of the MPEG audio frame whose header is at p, or 0 when it is none. */
    int mpegFrameLength (const uint8_t* p)
    {
        if (p[0] != 0xff || (p[1] & 0xe0) != 0xe0)
            return 0;

        const int version = (p[1] >> 3) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = (p[1] >> 1) & 3;     // 1: III, 2: II, 3: I
        const int bitrateIndex = p[2] >> 4;
        const int rateIndex = (p[2] >> 2) & 3;
        const int padding = (p[2] >> 1) & 1;

        if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
            return 0;

        static constexpr int kbps[2][3][15] = {
            { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
              { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
              { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
              { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } } };
        static constexpr int rates[3] = { 44100, 48000, 32000 };

        const bool mpeg1 = version == 3;
        const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
        const int bitrate = kbps[mpeg1 ? 0 : 1][3 - layer] [bitrateIndex] * 1000;

        if (layer == 3)   // layer I
            return (12 * bitrate / rate + padding) * 4;

        return (layer == 1 && ! mpeg1 ? 72 : 144) * bitrate / rate + padding;
    }

    /** True when the file starts, after an ID3v2 tag, with two MPEG audio frames in a row: an MP3
        whatever its name says. */
    bool looksLikeMpegAudio (juce::FileInputStream& in)
    {
        uint8_t b[10] = {};

        if (! in.setPosition (0) || in.read (b, 10) != 10)
            return false;

        const auto start = id3Length (b);
        uint8_t first[4] = {}, second[4] = {};

        if (! in.setPosition (start) || in.read (first, 4) != 4)
            return false;

        const auto length = mpegFrameLength (first);

        return length > 0 && in.setPosition (start + length) && in.read (second, 4) == 4
            && mpegFrameLength (second) > 0 && (second[1] & 0xfe) == (first[1] & 0xfe) && ((second[2] ^ first[2]) & 0x0c) == 0;
    }

    /** True when the last frame of an MP3 is cut off: walked from the first frame, the frames
        run past the end of the file (a download that broke). False whenever the walk loses the
        frames (a tag at the end, damage), as it can't tell then. */
    bool mp3CutShort (juce::FileInputStream& in)
    {
        uint8_t b[10] = {};

        if (! in.setPosition (0) || in.read (b, 10) != 10)
            return false;

        auto end = in.getTotalLength();
        uint8_t tag[3] = {};

        if (end >= 128 && in.setPosition (end - 128) && in.read (tag, 3) == 3 && std::memcmp (tag, "TAG", 3) == 0)
            end -= 128;   // ID3v1

        for (auto pos = id3Length (b); pos < end;)
        {
            uint8_t header[4] = {};

            if (pos + 4 > end)
                return true;

            if (! in.setPosition (pos) || in.read (header, 4) != 4)
                return false;

            const auto length = mpegFrameLength (header);

            if (length == 0)
                return false;

            if (pos + length > end)
                return true;

            pos += length;
        }

        return false;
    }

    /** The samples an MP3's Xing or Info tag (written by LAME into the first frame) says the file
        holds, or -1 without a tag that counts frames. */
    int64_t mp3ClaimedSamples (const juce::File& source)
    {
        juce::FileInputStream in (source);
        uint8_t b[10] = {};

        if (! in.openedOk() || in.read (b, 10) != 10)
            return -1;

        const auto start = id3Length (b);

        uint8_t frame[64] = {};
        if (! in.setPosition (start) || in.read (frame, 64) != 64 || frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0
            || ((frame[1] >> 1) & 3) != 1)   // layer III
            return -1;

        const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
        const bool mono = (frame[3] >> 6) == 3;
        const int tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17)) + ((frame[1] & 1) == 0 ? 2 : 0);

        if ((std::memcmp (frame + tag, "Xing", 4) != 0 && std::memcmp (frame + tag, "Info", 4) != 0)
            || (readBE32 (frame + tag + 4) & 1) == 0)
            return -1;

        return (int64_t) readBE32 (frame + tag + 8) * (mpeg1 ? 1152 : 576);
    }

    /** MP3 through JUCE's reader, read until it stops. The reader announces more than it can
        decode (it counts 1152 samples a frame for MPEG-2 files, which have 576), so its length is
        never trusted; a file that decodes to clearly less than its Xing tag counts ends early. */
    Facts decodeMp3 (const juce::File& source, const juce::File& target)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::MP3AudioFormat().createReaderFor (source.createInputStream().release(), true));

        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > maxChannels)
            throw Refused();

        const int channels = (int) reader->numChannels;
        PcmOut out (target, reader->sampleRate, channels, keptBits (reader->usesFloatingPointData, reader->bitsPerSample));
        juce::AudioBuffer<float> block (channels, outputBlock);

        // Small steps, so that the read that finds the end loses less than one frame of audio;
        // readSamples rather than read, which would stop at the announced length. JUCE's MP3
        // decoder ends with one frame of silence more than the stream holds, so the last frame's
        // worth is held back and its trailing silence dropped at the end.
        constexpr int step = 64;
        constexpr int hold = 1152;
        const bool floats = reader->usesFloatingPointData;
        std::vector<int*> pointers ((size_t) channels);
        int held = 0;

        for (int64_t pos = 0;;)
        {
            int filled = held;
            bool more = true;

            while (more && filled + step <= outputBlock)
            {
                for (int c = 0; c < channels; ++c)
                    pointers[(size_t) c] = reinterpret_cast<int*> (block.getWritePointer (c));
                more = reader->readSamples (pointers.data(), channels, filled, pos, step);
                if (more)
                {
                    filled += step;
                    pos += step;
                }
            }

            if (! floats)
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::convertFixedToFloat (block.getWritePointer (c, held),
                                                                      reinterpret_cast<const int*> (block.getReadPointer (c, held)),
                                                                      1.0f / (float) 0x7fffffff, filled - held);

            if (! more)
            {
                int keep = filled;
                const auto silentAt = [&] (int i)
                {
                    for (int c = 0; c < channels; ++c)
                        if (block.getSample (c, i) != 0.0f)
                            return false;
                    return true;
                };
                while (keep > filled - hold && keep > 0 && silentAt (keep - 1))
                    --keep;
                out.write (block.getArrayOfReadPointers(), keep);
                break;
            }

            held = std::min (hold, filled);
            out.write (block.getArrayOfReadPointers(), filled - held);
            for (int c = 0; c < channels; ++c)
                std::memmove (block.getWritePointer (c), block.getReadPointer (c, filled - held), (size_t) held * sizeof (float));
        }

        // A frame or two may differ from the tag's count in a whole file.
        const auto claimed = mp3ClaimedSamples (source);
        juce::FileInputStream in (source);
        return out.finish (claimed > out.written + 2 * hold ? claimed : -1, in.openedOk() && mp3CutShort (in));
    }

    //==============================================================================
    /** FLAC through libFLAC itself: JUCE's reader fills whatever it can't decode with silence, so
        a file cut short would pass as whole. Every frame that decodes is kept, and no more. */
    class FlacDecode
    {
    public:
        explicit FlacDecode (const juce::File& source, const juce::File& target)
            : in (source), targetFile (target)
        {
            if (! in.openedOk())
                throw Refused();

            decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                throw Refused();

            FLAC__stream_decoder_set_md5_checking (decoder, false);

            if (FLAC__stream_decoder_init_stream (decoder, readCallback, nullptr, nullptr, nullptr, nullptr,
                                                  writeCallback, metadataCallback, errorCallback, this)
                != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                throw Refused();
        }

        ~FlacDecode()
        {
            if (decoder != nullptr)
            {
                FLAC__stream_decoder_finish (decoder);
                FLAC__stream_decoder_delete (decoder);
            }
        }

        Facts run()
        {
            FLAC__stream_decoder_process_until_end_of_stream (decoder);

            if (stop != nullptr)
                std::rethrow_exception (stop);

            // A stream that breaks off (a cut file, a damaged frame it can't find its way past)
            // keeps every frame up to there.
            if (out == nullptr)
                throw Refused();

            return out->finish (claimedFrames);
        }

    private:
        static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
        {
            auto& me = *static_cast<FlacDecode*> (self);
            const auto got = me.in.read (buffer, (int) std::min<size_t> (*bytes, 1 << 20));
            *bytes = got > 0 ? (size_t) got : 0;
            return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
        {
            auto& me = *static_cast<FlacDecode*> (self);

            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && me.out == nullptr && me.stop == nullptr)
            {
                const auto& info = metadata->data.stream_info;
                me.rate = info.sample_rate;
                me.channels = info.channels;
                me.claimedFrames = (int64_t) info.total_samples;

                try
                {
                    me.out = std::make_unique<PcmOut> (me.targetFile, (double) me.rate, (int) me.channels, keptBits (false, info.bits_per_sample));
                }
                catch (...)
                {
                    me.stop = std::current_exception();
                }
            }
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* self)
        {
            auto& me = *static_cast<FlacDecode*> (self);
            const auto& header = frame->header;

            if (me.stop != nullptr)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

            // A frame of another format than the stream's: the stream ends here.
            if (me.out == nullptr || header.channels != me.channels || header.sample_rate != me.rate
                || header.bits_per_sample < 4 || header.bits_per_sample > 32)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

            const auto frames = (int) header.blocksize;
            me.block.setSize ((int) me.channels, frames, false, false, true);
            const double scale = 1.0 / (double) (int64_t (1) << (header.bits_per_sample - 1));

            for (int c = 0; c < (int) me.channels; ++c)
            {
                auto* dest = me.block.getWritePointer (c);
                for (int i = 0; i < frames; ++i)
                    dest[i] = (float) ((double) buffer[c][i] * scale);
            }

            try
            {
                me.out->write (me.block.getArrayOfReadPointers(), frames);
            }
            catch (...)
            {
                me.stop = std::current_exception();
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Damaged frames are reported and skipped.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        juce::FileInputStream in;
        const juce::File targetFile;
        FLAC__StreamDecoder* decoder = nullptr;
        std::unique_ptr<PcmOut> out;
        juce::AudioBuffer<float> block;
        unsigned rate = 0, channels = 0;
        int64_t claimedFrames = 0;
        std::exception_ptr stop;   // what ended the decode from inside a callback
    };

    //==============================================================================
    /** What the last Ogg page in the last 64 KB of the file says: the granule position of the
        first page's stream there (how many samples a whole file holds, -1 when there is none),
        and whether that page is cut off by the end of the file. The search is bounded: a file
        with a long tail of something else gets no answer, not a wait. */
    struct OggTail
    {
        int64_t granule = -1;
        bool cut = false;
    };

    OggTail lastPage (juce::FileInputStream& in)
    {
        uint8_t first[27] = {};

        if (! in.setPosition (0) || in.read (first, 27) != 27)
            return {};

        const auto serial = readLE32 (first + 14);
        const auto total = in.getTotalLength();
        const auto start = std::max<int64_t> (0, total - 65536);
        juce::HeapBlock<uint8_t> tail ((size_t) (total - start));
        const auto got = in.setPosition (start) ? in.read (tail, (int) (total - start)) : 0;

        OggTail found;

        for (int i = got - 27; i >= 0; --i)
            if (std::memcmp (tail + i, "OggS", 4) == 0 && tail[i + 4] == 0 && readLE32 (tail + i + 14) == serial)
            {
                // The page's length: its header, its segment table and the segments it lists.
                const int segments = tail[i + 26];
                auto length = (int64_t) 27 + segments;
                for (int k = 0; k < segments && i + 27 + k < got; ++k)
                    length += tail[i + 27 + k];

                if (found.granule < 0 && ! found.cut)
                    found.cut = i + length > got;

                const auto granule = (int64_t) ((uint64_t) readLE32 (tail + i + 6) | ((uint64_t) readLE32 (tail + i + 10) << 32));
                if (granule >= 0)
                {
                    found.granule = granule;
                    return found;
                }
            }

        return found;
    }

    /** Ogg Vorbis through libvorbisfile, read forward until it stops. The stream is opened as one
        that can't seek: a seekable open looks for the last page backwards from the end, in time
        that grows with the square of whatever trails the audio. */
    class VorbisDecode
    {
    public:
        VorbisDecode (const juce::File& source, const juce::File& target)
            : in (source), targetFile (target)
        {
            if (! in.openedOk())
                throw Refused();

            tail = lastPage (in);

            if (! in.setPosition (0))
                throw Refused();

            const ov_callbacks callbacks { readCallback, nullptr, nullptr, nullptr };

            if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
                throw Refused();

            open = true;
        }

        ~VorbisDecode()
        {
            if (open)
                ov_clear (&file);
        }

        Facts run()
        {
            const auto* info = ov_info (&file, -1);

            if (info == nullptr)
                throw Refused();

            const auto rate = info->rate;
            const auto channels = info->channels;
            PcmOut out (targetFile, (double) rate, channels);

            for (;;)
            {
                float** pcm = nullptr;
                int stream = 0;
                const auto got = ov_read_float (&file, &pcm, 4096, &stream);

                if (got == 0)
                    break;

                if (got == OV_HOLE)
                    continue;

                if (got < 0)
                    break;   // damaged from here: keep what decoded

                const auto* now = ov_info (&file, -1);

                if (now == nullptr || now->rate != rate || now->channels != channels)
                    break;   // a chain of streams with other formats: the first one is the audio

                out.write (pcm, (int) got);
            }

            // The last page's position is exact for a whole file; a long block is the most that
            // may legitimately differ.
            return out.finish (tail.granule > out.written + 8192 ? tail.granule : -1, tail.cut);
        }

    private:
        static size_t readCallback (void* dest, size_t size, size_t count, void* self)
        {
            auto& me = *static_cast<VorbisDecode*> (self);
            const auto wanted = (int) std::min<size_t> (size * count, 1 << 20);
            const auto got = me.in.read (dest, wanted);
            return got > 0 && size > 0 ? (size_t) got / size : 0;
        }

        juce::FileInputStream in;
        const juce::File targetFile;
        OggVorbis_File file {};
        OggTail tail;
        bool open = false;
    };

    //==============================================================================
    enum class Kind { pcm, flac, ogg, mp3, other };

    /** What a file holds, from its first bytes: its name may say otherwise. */
    Kind sniff (juce::FileInputStream& in)
    {
        uint8_t head[12] = {};
        in.setPosition (0);
        in.read (head, 12);

        if (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0)
            return std::memcmp (head + 8, "WAVE", 4) == 0 ? Kind::pcm : Kind::other;
        if (std::memcmp (head, "FORM", 4) == 0)
            return std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0 ? Kind::pcm : Kind::other;
        if (std::memcmp (head, "OggS", 4) == 0)
            return Kind::ogg;
        if (std::memcmp (head, "fLaC", 4) == 0)
            return Kind::flac;

        // An ID3v2 tag in front: look past it.
        if (const auto tag = id3Length (head); tag > 0)
        {
            uint8_t after[4] = {};
            if (in.setPosition (tag) && in.read (after, 4) == 4 && std::memcmp (after, "fLaC", 4) == 0)
                return Kind::flac;
        }

        return looksLikeMpegAudio (in) ? Kind::mp3 : Kind::other;
    }

    Facts decode (const juce::File& source, const juce::File& target)
    {
        juce::FileInputStream in (source);

        if (! in.openedOk())
            throw Refused();

        switch (sniff (in))
        {
            case Kind::pcm:   return decodePcm (in, target);
            case Kind::flac:  return FlacDecode (source, target).run();
            case Kind::ogg:   return VorbisDecode (source, target).run();
            case Kind::mp3:   return decodeMp3 (source, target);
            case Kind::other: break;
        }

        // Something before the first frame of what its name says is an MP3: JUCE's reader looks
        // for the frames.
        if (source.hasFileExtension ("mp3"))
            return decodeMp3 (source, target);

        throw Refused();
    }

    /** The line the child ends its output with, for the parent to check the decoded file by. */
    void report (const Facts& facts)
    {
        char rate[32] = {};
        std::to_chars (rate, rate + sizeof (rate) - 1, facts.rate);
        const auto line = juce::String (decodeReportPrefix) + " " + juce::String (rate) + " " + juce::String (facts.channels) + " "
                        + juce::String (facts.bits) + " " + juce::String (facts.frames) + " " + (facts.endsEarly ? "1 " : "0 ")
                        + juce::String (facts.announced) + "\n";
       #if JUCE_WINDOWS
        DWORD written = 0;
        WriteFile (GetStdHandle (STD_OUTPUT_HANDLE), line.toRawUTF8(), (DWORD) line.getNumBytesAsUTF8(), &written, nullptr);
       #else
        std::fputs (line.toRawUTF8(), stdout);
        std::fflush (stdout);
       #endif
    }
} // namespace

//==============================================================================
bool hasSaneChunks (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || sniff (in) != Kind::pcm)
        return false;

    try
    {
        readPcmLayout (in, true);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

int runDecodeChild (const juce::File& source, const juce::File& target)
{
    limitOwnResources();
    endAtOnceOnAFault();
    const auto partial = target.getSiblingFile (target.getFileName() + ".part");
    int code = decodeExitUnreadable;

    try
    {
        const auto facts = decode (source, partial);

        if (partial.moveFileTo (target))
        {
            report (facts);
            return 0;
        }

        code = decodeExitCantWrite;
    }
    catch (const TooLong&)   { code = decodeExitTooLong; }
    catch (const TooShort&)  { code = decodeExitTooShort; }
    catch (const CantWrite&) { code = decodeExitCantWrite; }
    catch (...)              {}

    partial.deleteFile();
    return code;
}

std::optional<int> runDecodeChildIfAsked (int argc, const char* const* argv)
{
    juce::StringArray args;
   #if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    args = juce::JUCEApplicationBase::getCommandLineParameterArray();
   #else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
   #endif

    if (args.size() != 4 || args[0] != decodeArgument)
        return std::nullopt;

    if (! endWithParent (args[3].getLargeIntValue()))
        return decodeExitNoParent;

    return runDecodeChild (juce::File (args[1]), juce::File (args[2]));
}

} // namespace tk
