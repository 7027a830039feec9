#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tk
{

/** The audio of one file, decoded whole by a child process into a WAV in the program's scratch
    folder (32-bit float, or the source's own whole-number format).

    Audio files come from anywhere, and the decoders of some formats can be crashed or made to
    allocate without bound by a damaged file. So no decoder runs inside the program: a child
    process (this same executable, started with decodeArgument) checks and decodes the file and
    writes plain PCM, and everything in the program (the analysis, the player, the export, the WAV
    copy for Live) reads that PCM. A child that crashes, overruns its memory or its time, or finds
    no audio in the file leaves nothing behind, and the file is refused; of a damaged file it keeps
    the part that decodes. The child ends with the program that started it.

    The facts are those of the decoded audio, not of the file's header: a file cut short (a
    recording that stopped, a download that broke) gives the audio it holds, and says so in
    endsEarly. The scratch file is deleted when the last owner lets go of it; whatever is
    left is removed when the program ends. */
class DecodedAudio
{
public:
    DecodedAudio (juce::File source, juce::File scratch, double sampleRate, int64_t lengthInSamples, int numChannels,
                  bool endsEarly = false, int64_t announcedLength = -1);
    ~DecodedAudio();

    const juce::File& getSource() const noexcept { return source; }
    const juce::File& getScratchFile() const noexcept { return scratch; }

    /** A reader of the decoded audio; null only when the scratch file has gone. */
    std::unique_ptr<juce::AudioFormatReader> createReader() const;

    const double sampleRate;
    const int64_t lengthInSamples;
    const int numChannels;
    /** True when the file ends before its audio does: it holds less than its header announces, or
        its last frame is cut off. */
    const bool endsEarly;
    /** The frames the file's header announced when it ends early and says; otherwise -1. */
    const int64_t announcedLength;

private:
    const juce::File source, scratch;

    JUCE_DECLARE_NON_COPYABLE (DecodedAudio)
};

/** Why a file gave no decoded audio. */
enum class DecodeFailure
{
    none,
    unreadable,     // not audio, damaged, or its decoder failed: "Tiklo can't read this file."
    tooLong,        // more than 30 minutes of audio
    tooShort,       // a sample rate below the lowest the analysis takes, however long the file
    cantWrite,      // the scratch folder is full or can't be written to
    cancelled
};

struct DecodeOutcome
{
    std::shared_ptr<const DecodedAudio> audio;   // null on failure
    DecodeFailure failure = DecodeFailure::none;
};

/** The decoded audio of a file: the one already decoded while another owner still holds it (and
    the file is unchanged), otherwise a new decode in a child process; a child that ends without a
    verdict on the file (it didn't start, or died) is started once more. keepGoing is asked while
    the child runs; false stops the child and gives DecodeFailure::cancelled. Blocks for as long as the
    decode takes (under a second for a 5-minute MP3): any thread but the message and audio threads
    for a new file. Thread-safe. */
DecodeOutcome openDecodedAudio (const juce::String& path, const std::function<bool()>& keepGoing = {});

/** The English key for a failure: "Tiklo can't read this file.", the 30-minute text, the
    too-short text, the scratch folder's text or "Cancelled"; empty for none. */
const char* decodeFailureKey (DecodeFailure failure) noexcept;

/** What fills the key's %1: the scratch folder for cantWrite, otherwise nothing. */
juce::String decodeFailureArgument (DecodeFailure failure);

/** The key of decodeFailureKey in the current language. */
juce::String decodeFailureText (DecodeFailure failure);

/** The longest audio a file may hold, in seconds. */
constexpr double longestAudioSeconds = 60.0 * 30.0;

/** True when a WAV or AIFF file's chunk list holds no chunk longer than the file, a format chunk
    of whole bytes per sample and its sound data in full: what must hold before JUCE's own reader
    sees a file. Reads only the chunk headers; safe on any file. */
bool hasSaneChunks (const juce::File& file);

/** The argument that makes an executable the decoding child: decodeArgument SOURCE TARGET PARENT,
    with PARENT the process id of the program that starts it. The child ends when that process
    does, and doesn't start when it is gone already. */
inline constexpr const char* decodeArgument = "--tiklo-decode";

/** The child's last line of output on success: the prefix, then the decoded audio's rate,
    channels, bits per sample and frames, 1 when the file ends early (else 0), and the frames the
    file announced when it ends early (else -1). */
inline constexpr const char* decodeReportPrefix = "tiklo-decoded";

/** When the command line asks for a decode, runs it and returns the child's exit code; otherwise
    nothing. Every program that opens audio calls this first in its main, so that it can serve as
    its own decoding child. The arguments are main's (on Windows the command line JUCE reads). */
std::optional<int> runDecodeChildIfAsked (int argc, const char* const* argv);

/** The child's work: checks and decodes source into a WAV at target, bounded in length, memory
    and processor time. 0 when target was written (and the report line printed); decodeExitTooLong
    for more than 30 minutes of audio, decodeExitTooShort for a rate below 8 kHz,
    decodeExitCantWrite when the target can't be written; any other value (or a crash) means
    unreadable. */
int runDecodeChild (const juce::File& source, const juce::File& target);

inline constexpr int decodeExitUnreadable = 10;
inline constexpr int decodeExitTooLong = 11;
inline constexpr int decodeExitTooShort = 12;
inline constexpr int decodeExitCantWrite = 13;
inline constexpr int decodeExitNoParent = 14;   // the process named as its parent is gone

/** This process's id, as the decode child's command line names its parent. */
int64_t currentProcessId();

/** The folder under the system's temporary folder that holds this process's scratch audio. */
juce::File scratchAudioFolder();

} // namespace tk
