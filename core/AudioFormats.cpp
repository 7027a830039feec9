#include "core/AudioFormats.h"

namespace tk
{

namespace
{
    /** AIFC files (AIFF with a compression field, uncompressed as most programs write them) under
        their own extension, which JUCE's AIFF format doesn't list: without it such a file is
        neither offered in the open dialog nor taken from a drop or a folder. Reading goes through
        the decoding child, which reads the content, whatever the extension. */
    class AifcFormat final : public juce::AudioFormat
    {
    public:
        AifcFormat() : juce::AudioFormat ("AIFC file", ".aifc") {}

        juce::Array<int> getPossibleSampleRates() override { return aiff.getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override { return aiff.getPossibleBitDepths(); }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails) override
        {
            return aiff.createReaderFor (in, deleteStreamIfOpeningFails);
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        using juce::AudioFormat::createWriterFor;

    private:
        juce::AiffAudioFormat aiff;
    };
} // namespace

juce::AudioFormatManager& getFormatManager()
{
    static juce::AudioFormatManager manager;
    static const bool registered = (manager.registerBasicFormats(), manager.registerFormat (new AifcFormat(), false), true);
    juce::ignoreUnused (registered);
    return manager;
}

} // namespace tk
