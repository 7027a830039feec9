// The decoding child: runs in a process of its own (see DecodedAudio.h), so nothing here may
// assume the file is well formed, and a crash here costs only the child.

#include "core/AudioFormats.h"
#include "core/DecodedAudio.h"

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstring>
#include <limits>

#if JUCE_WINDOWS
 #include <juce_events/juce_events.h>
 #include <windows.h>
#else
 #include <sys/resource.h>
#endif

namespace tk
{

namespace
{
    /** More than any decoder needs for one file; a header that makes one allocate what it claims
        ends the child instead of the machine's memory. */
    constexpr size_t childMemoryLimit = size_t (1536) << 20;
    constexpr int outputBlock = 65536;
    constexpr unsigned maxChannels = 64;

    struct Refused {};
    struct TooLong {};

    void limitOwnMemory()
    {
       #if JUCE_WINDOWS
        if (auto job = CreateJobObjectW (nullptr, nullptr))
        {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            limits.ProcessMemoryLimit = childMemoryLimit;
            SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits));
            AssignProcessToJobObject (job, GetCurrentProcess());
        }
       #elif ! defined (__SANITIZE_ADDRESS__)   // the address sanitizer reserves far more address space
        const rlimit limit { (rlim_t) childMemoryLimit, (rlim_t) childMemoryLimit };
        setrlimit (RLIMIT_AS, &limit);
       #endif
    }

   #if JUCE_WINDOWS
    LONG WINAPI endAtOnce (EXCEPTION_POINTERS*)
    {
        TerminateProcess (GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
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

    //==============================================================================
    /** The sample format the decoded audio keeps: the source's own for whole-number samples (so
        an export can still tell a 16-bit source from a deeper one), 32-bit float otherwise. */
    int keptBits (bool isFloat, unsigned bits)
    {
        return isFloat ? 32 : bits > 16 ? 24 : 16;
    }

    /** The WAV the child writes: frames are counted as they come, and more than 30 minutes stops
        the decode. */
    class PcmOut
    {
    public:
        PcmOut (const juce::File& file, double rate, int channels, int bits = 32)
            : limit ((int64_t) std::trunc (rate * longestAudioSeconds)), numChannels (channels)
        {
            if (! (rate > 0.0 && rate < 4.0e9) || channels < 1 || channels > (int) maxChannels)
                throw Refused();

            auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 20);

            if (! stream->openedOk())
                throw Refused();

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
                throw Refused();

            written += frames;
        }

        void finish()
        {
            if (written == 0)
                throw Refused();

            writer.reset();
        }

        const int64_t limit;
        const int numChannels;
        int64_t written = 0;

    private:
        std::unique_ptr<juce::AudioFormatWriter> writer;
    };

    //==============================================================================
    uint32_t readLE32 (const uint8_t* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t readLE16 (const uint8_t* p) { return (uint16_t) (p[0] | (p[1] << 8)); }
    uint32_t readBE32 (const uint8_t* p) { return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3]; }
    uint16_t readBE16 (const uint8_t* p) { return (uint16_t) ((p[0] << 8) | p[1]); }

    /** Walks the chunk list of a RIFF/RF64 WAV or an AIFF/AIFC file before JUCE's reader sees it:
        no chunk may be longer than the file, the format chunk must come with at least 8 bits per
        sample, and the sound data must be there in full. A reader trusting a chunk's size would
        allocate what it claims. */
    void checkChunks (juce::FileInputStream& in)
    {
        const auto fileSize = in.getTotalLength();
        uint8_t head[12];

        if (in.read (head, 12) != 12)
            throw Refused();

        const bool riff = std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0;
        const bool rf64 = std::memcmp (head, "RF64", 4) == 0;
        const auto readSize = riff ? readLE32 : readBE32;

        bool haveFormat = false, haveData = false;
        int64_t frames = -1, dataBytes = -1, rf64DataBytes = -1;
        unsigned channels = 0, bits = 0;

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

            if (riff && rf64 && std::memcmp (chunk, "data", 4) == 0 && size == 0xffffffff)
                size = rf64DataBytes;

            if (size < 0 || size > fileSize - body)
                throw Refused();

            uint8_t fields[28] = {};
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
                channels = readLE16 (fields + 2);
                bits = readLE16 (fields + 14);
                haveFormat = true;
            }
            else if (! riff && std::memcmp (chunk, "COMM", 4) == 0)
            {
                if (size < 18)
                    throw Refused();
                channels = readBE16 (fields);
                frames = readBE32 (fields + 2);
                bits = readBE16 (fields + 6);
                haveFormat = true;
            }
            else if ((riff && std::memcmp (chunk, "data", 4) == 0) || (! riff && std::memcmp (chunk, "SSND", 4) == 0))
            {
                dataBytes = riff ? size : std::max<int64_t> (0, size - 8);
                haveData = true;
            }

            pos = body + size + (size & 1);
        }

        if (! haveFormat || ! haveData || channels < 1 || channels > maxChannels || bits < 8 || bits > 64)
            throw Refused();

        // The sound data holds every frame the header promises (an AIFF says how many).
        if (frames >= 0 && frames * (int64_t) channels * (int64_t) (bits / 8) > dataBytes)
            throw Refused();
    }

    /** The samples an MP3's Xing or Info tag (written by LAME into the first frame) says the file
        holds, or -1 without a tag that counts frames. */
    int64_t mp3ClaimedSamples (const juce::File& source)
    {
        juce::FileInputStream in (source);
        uint8_t b[10] = {};

        if (! in.openedOk() || in.read (b, 10) != 10)
            return -1;

        int64_t start = 0;
        if (std::memcmp (b, "ID3", 3) == 0 && (b[6] | b[7] | b[8] | b[9]) < 0x80)
            start = 10 + ((int64_t) b[6] << 21 | (int64_t) b[7] << 14 | (int64_t) b[8] << 7 | b[9]) + ((b[5] & 0x10) != 0 ? 10 : 0);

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

    /** WAV, AIFF and whatever else JUCE reads (MP3 among them): read through JUCE's reader until it
        stops. Some readers announce more than they can decode (JUCE's MP3 reader counts 1152
        samples a frame for MPEG-2 files, which have 576), so the announced length is only a bound
        for uncompressed files, whose readers are exact. */
    void decodeWithJuce (const juce::File& source, const juce::File& target, bool uncompressed)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (getFormatManager().createReaderFor (source));

        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > maxChannels)
            throw Refused();

        const auto format = reader->getFormatName();
        const bool exact = format == "WAV file" || format == "AIFF file";

        if (exact != uncompressed || format == "FLAC file" || format.startsWith ("Ogg"))
            throw Refused();   // the header check or the own decoders below are skipped otherwise

        if (exact)
        {
            const auto bytesPerFrame = (int64_t) reader->numChannels * (int64_t) (reader->bitsPerSample / 8);
            if (reader->bitsPerSample < 8 || reader->lengthInSamples <= 0
                || reader->lengthInSamples * bytesPerFrame > source.getSize())
                throw Refused();
            if ((double) reader->lengthInSamples > std::trunc (reader->sampleRate * longestAudioSeconds))
                throw TooLong();
        }

        const int channels = (int) reader->numChannels;
        PcmOut out (target, reader->sampleRate, channels, keptBits (reader->usesFloatingPointData, reader->bitsPerSample));
        juce::AudioBuffer<float> block (channels, outputBlock);

        if (exact)
        {
            for (int64_t pos = 0; pos < reader->lengthInSamples; pos += outputBlock)
            {
                const auto frames = (int) std::min<int64_t> (outputBlock, reader->lengthInSamples - pos);
                if (! reader->read (block.getArrayOfWritePointers(), channels, pos, frames))
                    throw Refused();
                out.write (block.getArrayOfReadPointers(), frames);
            }
        }
        else
        {
            // Small steps, so that the read that finds the end loses less than one frame of audio;
            // readSamples rather than read, which would stop at the announced length. JUCE's MP3
            // decoder ends with one frame of silence more than the stream holds, so the last frame's
            // worth is held back and its trailing silence dropped at the end.
            constexpr int step = 64;
            const bool floats = reader->usesFloatingPointData;
            const bool mp3 = format == "MP3 file";
            const auto end = mp3 ? std::numeric_limits<int64_t>::max() : reader->lengthInSamples;
            const int hold = mp3 ? 1152 : 0;
            std::vector<int*> pointers ((size_t) channels);
            int held = 0;

            for (int64_t pos = 0;;)
            {
                int filled = held;
                bool more = true;

                while (more && filled + step <= outputBlock && pos < end)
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

                const bool last = ! more || pos >= end;

                if (last)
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

                    // A file that decodes to clearly less than its tag counts is cut short.
                    if (mp3 && out.written + 2 * 1152 < mp3ClaimedSamples (source))
                        throw Refused();
                    break;
                }

                held = std::min (hold, filled);
                out.write (block.getArrayOfReadPointers(), filled - held);
                for (int c = 0; c < channels; ++c)
                    std::memmove (block.getWritePointer (c), block.getReadPointer (c, filled - held), (size_t) held * sizeof (float));
            }
        }

        out.finish();
    }

    //==============================================================================
    /** FLAC through libFLAC itself: JUCE's reader fills whatever it can't decode with silence, so
        a file cut short would pass as whole. Every frame that decodes is kept; a file that
        decodes to less than its STREAMINFO promises is damaged. */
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

        void run()
        {
            const bool ok = FLAC__stream_decoder_process_until_end_of_stream (decoder);

            if (tooLong)
                throw TooLong();

            if (! ok || failed || out == nullptr || (claimedFrames > 0 && out->written < claimedFrames))
                throw Refused();

            out->finish();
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

            if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO && me.out == nullptr)
            {
                const auto& info = metadata->data.stream_info;
                me.rate = info.sample_rate;
                me.channels = info.channels;
                me.bits = info.bits_per_sample;
                me.claimedFrames = (int64_t) info.total_samples;

                try
                {
                    me.out = std::make_unique<PcmOut> (me.targetFile, (double) me.rate, (int) me.channels, keptBits (false, me.bits));
                }
                catch (const Refused&)
                {
                    me.failed = true;
                }
            }
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const buffer[], void* self)
        {
            auto& me = *static_cast<FlacDecode*> (self);
            const auto& header = frame->header;

            if (me.out == nullptr || me.failed || header.channels != me.channels || header.sample_rate != me.rate
                || header.bits_per_sample < 4 || header.bits_per_sample > 32)
            {
                me.failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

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
            catch (const TooLong&)
            {
                me.tooLong = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            catch (const Refused&)
            {
                me.failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        // Damaged frames are reported and skipped; what counts is whether every frame arrives.
        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        juce::FileInputStream in;
        const juce::File targetFile;
        FLAC__StreamDecoder* decoder = nullptr;
        std::unique_ptr<PcmOut> out;
        juce::AudioBuffer<float> block;
        unsigned rate = 0, channels = 0, bits = 0;
        int64_t claimedFrames = 0;
        bool failed = false, tooLong = false;
    };

    //==============================================================================
    /** Ogg Vorbis through libvorbisfile, read until it stops; a file that decodes to clearly less
        than its last page's position claims is damaged. */
    class VorbisDecode
    {
    public:
        VorbisDecode (const juce::File& source, const juce::File& target)
            : in (source), targetFile (target)
        {
            if (! in.openedOk())
                throw Refused();

            const ov_callbacks callbacks { readCallback, seekCallback, nullptr, tellCallback };

            if (ov_open_callbacks (this, &file, nullptr, 0, callbacks) != 0)
                throw Refused();

            open = true;
        }

        ~VorbisDecode()
        {
            if (open)
                ov_clear (&file);
        }

        void run()
        {
            const auto* info = ov_info (&file, -1);

            if (info == nullptr)
                throw Refused();

            const auto rate = info->rate;
            const auto channels = info->channels;
            PcmOut out (targetFile, (double) rate, channels);
            const auto claimed = (int64_t) ov_pcm_total (&file, -1);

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
                    throw Refused();

                const auto* now = ov_info (&file, stream);

                if (now == nullptr || now->rate != rate || now->channels != channels)
                    throw Refused();   // a chain of streams with other formats

                out.write (pcm, (int) got);
            }

            // The last page's position is exact for a whole file; a long block is the most that
            // may legitimately differ.
            if (claimed > 0 && out.written + 8192 < claimed)
                throw Refused();

            out.finish();
        }

    private:
        static size_t readCallback (void* dest, size_t size, size_t count, void* self)
        {
            auto& me = *static_cast<VorbisDecode*> (self);
            const auto wanted = (int) std::min<size_t> (size * count, 1 << 20);
            const auto got = me.in.read (dest, wanted);
            return got > 0 && size > 0 ? (size_t) got / size : 0;
        }

        static int seekCallback (void* self, ogg_int64_t offset, int whence)
        {
            auto& me = *static_cast<VorbisDecode*> (self);
            const int64_t base = whence == SEEK_CUR ? me.in.getPosition() : whence == SEEK_END ? me.in.getTotalLength() : 0;
            return me.in.setPosition (base + offset) ? 0 : -1;
        }

        static long tellCallback (void* self)
        {
            return (long) static_cast<VorbisDecode*> (self)->in.getPosition();
        }

        juce::FileInputStream in;
        const juce::File targetFile;
        OggVorbis_File file {};
        bool open = false;
    };

    //==============================================================================
    enum class Kind { uncompressed, flac, ogg, other };

    Kind sniff (juce::FileInputStream& in)
    {
        uint8_t head[12] = {};
        in.read (head, 12);

        if (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0)
            return std::memcmp (head + 8, "WAVE", 4) == 0 ? Kind::uncompressed : Kind::other;
        if (std::memcmp (head, "FORM", 4) == 0)
            return std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0 ? Kind::uncompressed : Kind::other;
        if (std::memcmp (head, "OggS", 4) == 0)
            return Kind::ogg;
        if (std::memcmp (head, "fLaC", 4) == 0)
            return Kind::flac;

        // An ID3v2 tag in front: look past it.
        if (std::memcmp (head, "ID3", 3) == 0 && (head[6] | head[7] | head[8] | head[9]) < 0x80)
        {
            const int64_t tag = 10 + ((int64_t) head[6] << 21 | (int64_t) head[7] << 14 | (int64_t) head[8] << 7 | head[9]);
            uint8_t after[4] = {};
            if (in.setPosition (tag) && in.read (after, 4) == 4 && std::memcmp (after, "fLaC", 4) == 0)
                return Kind::flac;
        }

        return Kind::other;
    }

    void decode (const juce::File& source, const juce::File& target)
    {
        juce::FileInputStream in (source);

        if (! in.openedOk())
            throw Refused();

        switch (sniff (in))
        {
            case Kind::uncompressed:
                in.setPosition (0);
                checkChunks (in);
                decodeWithJuce (source, target, true);
                break;
            case Kind::flac:
                FlacDecode (source, target).run();
                break;
            case Kind::ogg:
                VorbisDecode (source, target).run();
                break;
            case Kind::other:
                decodeWithJuce (source, target, false);
                break;
        }
    }
} // namespace

//==============================================================================
bool hasSaneChunks (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk() || sniff (in) != Kind::uncompressed)
        return false;

    try
    {
        in.setPosition (0);
        checkChunks (in);
        return true;
    }
    catch (const Refused&)
    {
        return false;
    }
}

int runDecodeChild (const juce::File& source, const juce::File& target)
{
    limitOwnMemory();
    endAtOnceOnAFault();
    const auto partial = target.getSiblingFile (target.getFileName() + ".part");

    try
    {
        decode (source, partial);

        if (partial.moveFileTo (target))
            return 0;
    }
    catch (const TooLong&)
    {
        partial.deleteFile();
        return decodeExitTooLong;
    }
    catch (...)
    {
    }

    partial.deleteFile();
    return decodeExitUnreadable;
}

std::optional<int> runDecodeChildIfAsked (int argc, const char* const* argv)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
    if (args.size() == 3 && args[0] == decodeArgument)
        return runDecodeChild (juce::File (args[1]), juce::File (args[2]));
   #else
    if (argc == 4 && std::strcmp (argv[1], decodeArgument) == 0)
        return runDecodeChild (juce::File (juce::String::fromUTF8 (argv[2])), juce::File (juce::String::fromUTF8 (argv[3])));
   #endif
    return std::nullopt;
}

} // namespace tk
