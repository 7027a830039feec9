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
    the file damaged leaves no audio behind, and the file is refused.

    The facts are those of the decoded audio, not of the file's header. The scratch file is
    deleted when the last owner lets go of it; whatever is left is removed when the program ends. */
class DecodedAudio
{
public:
    DecodedAudio (juce::File source, juce::File scratch, double sampleRate, int64_t lengthInSamples, int numChannels);
    ~DecodedAudio();

    const juce::File& getSource() const noexcept { return source; }
    const juce::File& getScratchFile() const noexcept { return scratch; }

    /** A reader of the decoded audio; null only when the scratch file has gone. */
    std::unique_ptr<juce::AudioFormatReader> createReader() const;

    const double sampleRate;
    const int64_t lengthInSamples;
    const int numChannels;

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
    cancelled
};

struct DecodeOutcome
{
    std::shared_ptr<const DecodedAudio> audio;   // null on failure
    DecodeFailure failure = DecodeFailure::none;
};

/** The decoded audio of a file: the one already decoded while another owner still holds it (and
    the file is unchanged), otherwise a new decode in a child process. keepGoing is asked while the
    child runs; false stops the child and gives DecodeFailure::cancelled. Blocks for as long as the
    decode takes (under a second for a 5-minute MP3): any thread but the message and audio threads
    for a new file. Thread-safe. */
DecodeOutcome openDecodedAudio (const juce::String& path, const std::function<bool()>& keepGoing = {});

/** The English key for a failure: "Tiklo can't read this file.", the 30-minute text or
    "Cancelled"; empty for none. */
const char* decodeFailureKey (DecodeFailure failure) noexcept;

/** The key of decodeFailureKey in the current language. */
juce::String decodeFailureText (DecodeFailure failure);

/** The longest audio a file may hold, in seconds. */
constexpr double longestAudioSeconds = 60.0 * 30.0;

/** True when a WAV or AIFF file's chunk list holds no chunk longer than the file, a format chunk
    of at least 8 bits per sample and its sound data in full: what the child checks before JUCE's
    reader sees a file. Reads only the chunk headers; safe on any file. */
bool hasSaneChunks (const juce::File& file);

/** The argument that makes an executable the decoding child: decodeArgument SOURCE TARGET. */
inline constexpr const char* decodeArgument = "--tiklo-decode";

/** When the command line asks for a decode, runs it and returns the child's exit code; otherwise
    nothing. Every program that opens audio calls this first in its main, so that it can serve as
    its own decoding child. The arguments are main's (on Windows the command line JUCE reads). */
std::optional<int> runDecodeChildIfAsked (int argc, const char* const* argv);

/** The child's work: checks and decodes source into a WAV at target, bounded in length and
    memory. 0 when target was written; decodeExitTooLong for more than 30 minutes of audio; any
    other value (or a crash) means unreadable. */
int runDecodeChild (const juce::File& source, const juce::File& target);

inline constexpr int decodeExitUnreadable = 10;
inline constexpr int decodeExitTooLong = 11;

/** The folder under the system's temporary folder that holds this process's scratch audio. */
juce::File scratchAudioFolder();

} // namespace tk
