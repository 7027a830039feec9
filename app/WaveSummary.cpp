/*
 * Reduces a file's samples to short blocks of peaks and energies in three frequency bands, turns
 * spans of those blocks into pixel columns and paints the columns. The computing step comes first,
 * because it sets the peak scales that the column step divides by. A column carries band heights
 * as well as a level and colour, so the shared style value is read only when painting and a change
 * of style needs no new columns.
 */
#include "app/WaveSummary.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace tk
{
namespace
{
    // 1 selects the rgb drawing; any other value gives the three bands.
    std::atomic<int> waveformStyle { 0 };

    struct Band
    {
        // A pointer to member lets one loop draw all three bands from the same columns.
        float WaveColumn::*value;
        float scale;
        juce::uint32 edge, centre;
    };

    // Painted in this order, so the shorter mid and high shapes lie on top of the low one instead
    // of being hidden by it.
    const Band bands[] = { { &WaveColumn::low, 1.0f, 0xffe0571f, 0xff5c1f0a },
                           { &WaveColumn::mid, 0.86f, 0xffffb347, 0xffc4680f },
                           { &WaveColumn::high, 0.62f, 0xfffff6e3, 0xffe6d6b8 } };
    /** One band's two filters, in the order they run, with their state. */
    struct BandFilters
    {
        BandFilters (const juce::IIRCoefficients& first, const juce::IIRCoefficients& second)
        {
            a.setCoefficients (first);
            b.setCoefficients (second);
        }
        juce::IIRFilter a, b;
    };

    /** Filters the samples in chunks of 32768 through the band's filters and keeps, per block, the
        largest magnitude times peakScale and the sum of squares. */
    void summariseBand (const std::vector<float>& samples, size_t blockLength, BandFilters& filters, float peakScale,
                        std::vector<float>& peaks, std::vector<float>& energies)
    {
        constexpr size_t chunk = 32768;
        std::vector<float> buffer (chunk);
        for (size_t start = 0; start < samples.size(); start += chunk)
        {
            const auto count = std::min (chunk, samples.size() - start);
            std::copy (samples.begin() + (ptrdiff_t) start, samples.begin() + (ptrdiff_t) (start + count), buffer.begin());
            // The filters keep their state from one chunk to the next, so chunks must run in order
            // and their borders leave no seam.
            filters.a.processSamples (buffer.data(), (int) count);
            filters.b.processSamples (buffer.data(), (int) count);

            for (size_t i = 0; i < count;)
            {
                const size_t block = (start + i) / blockLength;
                // A block may straddle two chunks. With 110-sample blocks, block 297 covers
                // samples 32670 to 32779: the first chunk gives it 98 samples, and the second
                // starts at 32768 and gives it the other 12.
                const size_t blockEnd = std::min (count, (block + 1) * blockLength - start);
                // Continues from the stored values, which keeps what an earlier chunk added to
                // this block.
                float peak = peaks[block], energy = energies[block];
                for (; i < blockEnd; ++i)
                {
                    const float v = buffer[i];
                    peak = std::max (peak, peakScale * std::abs (v));
                    energy += v * v;
                }
                peaks[block] = peak;
                energies[block] = energy;
            }
        }
    }
} // namespace

int getWaveformStyle() { return waveformStyle.load(); }
void setWaveformStyle (int style) { waveformStyle.store (style); }
juce::String waveformStyleText (int style) { return style == 1 ? "rgb" : "3band"; }
bool isRgbStyle (const juce::String& text) { return text.trim().equalsIgnoreCase ("rgb"); }

void computeWaveSummary (WaveSummary& s, const std::vector<float>& samples, double sampleRate)
{
    // 44100 Hz gives 110 samples per block. The minimum of 1 keeps the divisions by blockLength
    // valid at very low or zero rates.
    const auto blockLength = (size_t) std::max (1L, std::lround (sampleRate / 400.0));
    // The true rate after rounding, 400.9 for 44100 Hz; using a flat 400 would let the drawing
    // drift away from the audio.
    s.blocksPerSecond = sampleRate > 0.0 ? sampleRate / (double) blockLength : 400.0;
    // The extra block takes the incomplete rest, and gives even an empty file one silent block.
    const size_t blocks = samples.size() / blockLength + 1;
    for (auto* v : { &s.lowPeak, &s.midPeak, &s.highPeak, &s.peak, &s.lowEnergy, &s.midEnergy, &s.highEnergy })
        v->assign (blocks, 0.0f);

    if (samples.empty() || ! (sampleRate > 0.0))
        return;

    // Each band runs two second-order filters in series: low and high repeat the same one for a
    // steeper slope, while mid joins a high-pass and a low-pass.
    const double q = 1.0 / std::sqrt (2.0);
    using Coefficients = juce::IIRCoefficients;
    BandFilters low { Coefficients::makeLowPass (sampleRate, 200.0, q), Coefficients::makeLowPass (sampleRate, 200.0, q) };
    BandFilters mid { Coefficients::makeHighPass (sampleRate, 200.0, q), Coefficients::makeLowPass (sampleRate, 2500.0, q) };
    BandFilters high { Coefficients::makeHighPass (sampleRate, 2500.0, q), Coefficients::makeHighPass (sampleRate, 2500.0, q) };

    // The bands don't depend on each other: two run beside this thread, and both are joined here.
    std::thread lowThread ([&] { summariseBand (samples, blockLength, low, 1.0f, s.lowPeak, s.lowEnergy); });
    // Each run has its own filters and output vectors and only reads the samples, so no lock is
    // needed.
    std::thread midThread ([&] { summariseBand (samples, blockLength, mid, 1.0f, s.midPeak, s.midEnergy); });
    // The 0.9 lowers the high band's peaks only; its energies, and so the colours, are unaffected.
    summariseBand (samples, blockLength, high, 0.9f, s.highPeak, s.highEnergy);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        auto& p = s.peak[i / blockLength];
        p = std::max (p, std::abs (samples[i]));
    }
    // Both joins must come before the loop below reads the peaks and before the filters the
    // threads refer to go out of scope.
    lowThread.join();
    midThread.join();

    // Every file is scaled to its own peak, except a file that never reaches a level worth
    // seeing (-40 dBFS): near-silence stays a thin line instead of growing to full height.
    s.bandPeakMax = quietestScale;
    s.peakMax = quietestScale;
    for (size_t b = 0; b < blocks; ++b)
    {
        // One maximum shared by the bands keeps their heights in proportion to each other.
        s.bandPeakMax = std::max ({ s.bandPeakMax, s.lowPeak[b], s.midPeak[b], s.highPeak[b] });
        s.peakMax = std::max (s.peakMax, s.peak[b]);
    }
}

// The times may come in either order, and a span wholly outside the file gives an all-zero column.
// At 400 blocks a second, 1.0 to 1.0625 s reads blocks 400 to 424; the end block is excluded, so
// neighbouring columns don't share it.
WaveColumn waveColumn (const WaveSummary& s, double t0, double t1)
{
    WaveColumn column;
    if (s.isEmpty() || std::max (t0, t1) < 0.0)
        return column;

    const auto blocks = (long) s.lowPeak.size();
    long first = std::max (0L, (long) std::floor (std::min (t0, t1) * s.blocksPerSecond));
    const auto endBlock = (long) std::ceil (std::max (t0, t1) * s.blocksPerSecond);
    if (first >= blocks)
        return column;
    // An empty span on a block edge still reads one block.
    long last = std::min (std::max (first, endBlock - 1), blocks - 1);

    float lowMax = 0.0f, midMax = 0.0f, highMax = 0.0f;
    for (long b = first; b <= last; ++b)
    {
        lowMax = std::max (lowMax, s.lowPeak[(size_t) b]);
        midMax = std::max (midMax, s.midPeak[(size_t) b]);
        highMax = std::max (highMax, s.highPeak[(size_t) b]);
    }
    // The square root lifts quiet parts: a quarter of the maximum peak draws at half height. The
    // level below stays linear.
    column.low = std::sqrt (std::min (1.0f, lowMax / s.bandPeakMax));
    column.mid = std::sqrt (std::min (1.0f, midMax / s.bandPeakMax));
    column.high = std::sqrt (std::min (1.0f, highMax / s.bandPeakMax));

    if (s.peak.size() != s.lowPeak.size())
        return column;

    float peakMax = 0.0f;
    for (long b = first; b <= last; ++b)
        peakMax = std::max (peakMax, s.peak[(size_t) b]);
    column.level = std::min (1.0f, peakMax / s.peakMax);

    // Colour from very few blocks would flicker between columns, so a narrow span is widened to 9
    // blocks, fewer at the file's ends: block 400 alone becomes 396 to 404. This reuses first and
    // last, so the peaks must be taken before it.
    if (last - first + 1 < 9)
    {
        const long middle = (first + last) / 2;
        first = std::max (0L, middle - 4);
        last = std::min (middle + 4, blocks - 1);
    }
    double sumLow = 0.0, sumMid = 0.0, sumHigh = 0.0;
    for (long b = first; b <= last; ++b)
    {
        sumLow += s.lowEnergy[(size_t) b];
        sumMid += s.midEnergy[(size_t) b];
        sumHigh += s.highEnergy[(size_t) b];
    }
    const double r = std::pow (std::sqrt (sumLow), 0.7);
    const double g = std::pow (0.92 * std::sqrt (sumMid), 0.7);
    const double b = std::pow (2.1 * std::sqrt (sumHigh), 0.7);
    // Dividing by the largest makes the strongest channel 1, so colour shows the balance of the
    // bands and not loudness. Silence skips this and stays black.
    const double m = std::max ({ r, g, b });
    if (m > 1e-12)
    {
        column.red = (float) (r / m);
        column.green = (float) (g / m);
        column.blue = (float) (b / m);
    }
    return column;
}

void drawWaveform (juce::Graphics& g, const std::vector<WaveColumn>& columns, float x, float centreY,
                   float halfHeight, bool glow, float shadeEndX)
{
    const auto n = columns.size();
    if (getWaveformStyle() != 1)
    {
        for (const auto& band : bands)
        {
            if (n == 0)
                break;
            juce::Path path;
            path.startNewSubPath (x, centreY);
            // Runs along the top edge left to right, then back along the mirrored bottom edge; the
            // half pixel puts each point in the middle of its column.
            for (size_t j = 0; j < n; ++j)
                path.lineTo (x + (float) j + 0.5f, centreY - halfHeight * columns[j].*band.value * band.scale);
            path.lineTo (x + (float) n, centreY);
            // Tests before decrementing, because an unsigned index can't go below 0 to end the
            // loop.
            for (size_t j = n; j-- > 0;)
                path.lineTo (x + (float) j + 0.5f, centreY + halfHeight * columns[j].*band.value * band.scale);
            path.closeSubPath();

            const juce::Colour edge (band.edge), centre (band.centre);
            // Stroked before the fill, which then covers the inner half of the glow.
            if (glow)
            {
                g.setColour (edge.withAlpha ((juce::uint8) 26));
                g.strokePath (path, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved));
                g.setColour (edge.withAlpha ((juce::uint8) 56));
                g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved));
            }
            juce::ColourGradient gradient (edge, 0.0f, centreY - halfHeight * band.scale,
                                           edge, 0.0f, centreY + halfHeight * band.scale, false);
            gradient.addColour (0.5, centre);
            g.setGradientFill (gradient);
            g.fillPath (path);
        }
    }
    else
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        // At a fractional display scale such as 1.5, column edges fall between physical pixels and
        // would show as seams, so each column but the last reaches half a pixel under the next.
        const float overlap = std::abs (scale - std::round (scale)) > 0.01f ? 0.5f : 0.0f;
        auto heightOf = [&] (const WaveColumn& c) { return std::max (0.5f, halfHeight * c.level); };
        auto colourOf = [] (const WaveColumn& c) { return juce::Colour::fromFloatRGBA (c.red, c.green, c.blue, 1.0f); };

        for (size_t i = 0; i < n; ++i)
        {
            const float h = heightOf (columns[i]);
            g.setColour (colourOf (columns[i]));
            g.fillRect (x + (float) i, centreY - h, i + 1 == n ? 1.0f : 1.0f + overlap, 2.0f * h);
        }
        for (size_t i = 0; i < n; ++i)
        {
            const float h = heightOf (columns[i]);
            // Columns this low get no darker core.
            if (h <= 3.0f)
                continue;
            const auto colour = colourOf (columns[i]);
            g.setColour (colour.withBrightness (std::min (1.0f, colour.getBrightness() * 0.84f)));
            g.fillRect (x + (float) i, centreY - 0.55f * h, i + 1 == n ? 1.0f : 1.0f + overlap, 1.1f * h);
        }
    }

    // Drawn last so it dims either style; its width stops at the last column.
    if (x < shadeEndX)
    {
        g.setColour (juce::Colour (0xff05060f).withAlpha ((juce::uint8) 140));
        g.fillRect (x, centreY - halfHeight - 1.0f, std::min (shadeEndX - x, (float) n), 2.0f * halfHeight + 2.0f);
    }
}

} // namespace tk
