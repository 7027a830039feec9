#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tk
{

/** The cover over the warp view and the overview while a file is analysed: stars rushing outward,
    "WARPING", the file's name, a progress bar and the stage of the analysis. Message thread only. */
class Hyperspace final : public juce::Component,
                         private juce::Timer
{
public:
    /** One star: direction in radians, distance from the centre (0..1.25), speed (0.6..1.6) and a
        shade (0..1) that picks its colour and where it starts again. */
    struct Star
    {
        float angle = 0.0f, depth = 0.0f, speed = 0.0f, shade = 0.0f;

        bool operator== (const Star&) const = default;
    };

    Hyperspace();

    /** Shows the cover for a file: progress 0, the stage "Reading", the 16 ms animation running. */
    void setFile (const juce::String& fileName);

    /** Stops the animation and hides the cover. */
    void finish();

    /** The analysis's progress (0..1) and its stage text, already translated. */
    void setProgress (double progress, const juce::String& stage);

    double getProgress() const noexcept { return progress; }
    const juce::String& getStage() const noexcept { return stage; }
    const std::vector<Star>& getStars() const noexcept { return stars; }

    /** The 260 stars every Hyperspace starts with: the same field on every run (fixed seed 7). */
    static std::vector<Star> makeStars();

    /** One animation step of a star at this progress: outward, faster as the analysis progresses,
        starting again near the centre beyond 1.25. */
    static void advance (Star& star, double progress) noexcept;

    /** @internal */
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override;

    std::vector<Star> stars;
    double progress = 0.0;
    juce::String stage;
    juce::String fileName;
    float clock = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Hyperspace)
};

} // namespace tk
