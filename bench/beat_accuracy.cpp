// Beat accuracy of the full analysis on a folder of annotated audio files.
//
//   beat_accuracy DIR [--write-beats OUT] [--notes]
//
// Every audio file in DIR with a NAME.beats beside it (one line per beat: seconds, a tab,
// beat-in-bar with 1 the downbeat; an empty file for a file without beat, such as speech) is
// analysed with analyseFile. Per file and on average it prints beat F-measure (+-70 ms), CMLt,
// AMLt, downbeat F-measure, tempo within 4 % (and within 4 % of x2, x1/2, x3, x1/3), whether the
// meter is right, the beats found per minute in files without beats, and seconds of analysis per
// minute of audio. The "peaks" columns (pkBF, pkDF) score plain peak picking of the model's
// logits, so the model and the grid analysis can be told apart; nrBF is the beat F of the
// full-track chain without its repairs. --notes prints the grid's notes under every file.
//
// The files with beats are also averaged by the class the dispatch gave them (its first note),
// apart for files whose bars are not all of one length, against the peaks.
//
// When DIR holds the devset.json that bench/make_devset writes, the songs are also averaged by
// kind (steady, drifting, rubato, tempo jumps, pasted start, drifting clock, drumless and free;
// the voice-like leads; the human and tracker validation sets whole and cut from the middle; the
// fast kinds: fast electronic, metal and punk, off-beat snares; loops without low end, from
// make_devset --loops), for the grid as
// analysed, for the full-track chain whatever the file is classed as, and for that chain without
// its repairs.
//
// Per file and in a last table per kind and over all files: the grid's metrical level (the share
// of files whose tempo is the written one, double, half or another) and its beat F against the
// written beats taken at that level (lvBF); and, over the 4/4 files, where the
// grid's 1 lands: right, one, two or three beats late, or not comparable (beats not on the
// written beats). Another gives per kind the grid's beat F and downbeat F and where its beats
// lie: on the written beats, on the off-beats, at double or half tempo, or elsewhere.
//
// With --write-beats OUT it also writes OUT/NAME.beats (the grid's beats with their beat-in-bar
// numbers; empty when the file is classed as speech), OUT/NAME.bpm and OUT/NAME.meter.

#include "analysis/AnalyseFile.h"
#include "analysis/FullTrack.h"
#include "bench/BeatScores.h"
#include "core/DecodedAudio.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>

namespace
{
struct Annotation
{
    std::vector<double> beats;
    std::vector<int> beatInBar;

    // Whether the bars are not all of one length (the pickup before the first 1 and the part
    // after the last 1 left out). A grid from the analysis keeps one meter throughout, so on such
    // a file only the user's own 1s put every downbeat right.
    bool hasOddBars() const
    {
        int first = -1, length = 0;
        for (int i = 0; i < (int) beatInBar.size(); ++i)
        {
            if (beatInBar[(size_t) i] != 1)
                continue;
            if (first >= 0)
            {
                if (length > 0 && i - first != length)
                    return true;
                length = i - first;
            }
            first = i;
        }
        return false;
    }

    std::vector<double> downbeats() const
    {
        std::vector<double> out;
        for (size_t i = 0; i < beats.size(); ++i)
            if (beatInBar[i] == 1)
                out.push_back (beats[i]);
        return out;
    }
};

std::optional<Annotation> readAnnotation (const juce::File& file)
{
    juce::StringArray lines;
    file.readLines (lines);
    Annotation a;
    for (const auto& raw : lines)
    {
        const auto line = raw.trim().toStdString();
        if (line.empty())
            continue;
        const auto tab = line.find_first_of ("\t ");
        double seconds = 0.0;
        int beat = 0;
        const auto first = std::from_chars (line.data(), line.data() + (tab == std::string::npos ? line.size() : tab), seconds);
        if (first.ec != std::errc())
            return std::nullopt;
        if (tab != std::string::npos)
        {
            const auto rest = line.find_first_not_of ("\t ", tab);
            if (rest != std::string::npos)
                std::from_chars (line.data() + rest, line.data() + line.size(), beat);
        }
        a.beats.push_back (seconds);
        a.beatInBar.push_back (beat);
    }
    return a;
}

// The program's peak picking of logits: above 0, the largest within 3 frames, 2 frames apart.
std::vector<double> peaksOf (const std::vector<float>& v)
{
    std::vector<double> out;
    const int n = (int) v.size();
    int previous = -10;
    for (int i = 0; i < n; ++i)
    {
        if (! (v[(size_t) i] > 0.0f))
            continue;
        bool isMax = true;
        for (int k = std::max (0, i - 3); k <= std::min (n - 1, i + 3) && isMax; ++k)
            isMax = v[(size_t) k] <= v[(size_t) i];
        if (! isMax)
            continue;
        const bool tooClose = i - previous < 2;
        previous = i;
        if (tooClose)
            continue;
        double offset = 0.0;
        if (i > 0 && i < n - 1)
        {
            const double a = v[(size_t) i - 1], b = v[(size_t) i], c = v[(size_t) i + 1];
            const double d = a - 2.0 * b + c;
            if (d < 0.0)
                offset = std::clamp (0.5 * (a - c) / d, -0.5, 0.5);
        }
        out.push_back ((i + offset) / 50.0);
    }
    return out;
}

struct Scores
{
    double beatF = 0, cmlt = 0, amlt = 0, downbeatF = 0, peakBeatF = 0, peakDownbeatF = 0;
    bool tempoRight = false, tempoAnyLevel = false, meterRight = false;
};

struct Totals
{
    int songs = 0, silent = 0;
    Scores sum;
    int tempoRight = 0, tempoAnyLevel = 0, meterRight = 0;
    double silentMinutes = 0, silentGridBeats = 0, silentPeaks = 0;
    double audioMinutes = 0, analysisSeconds = 0;
};

// Beat F (+-70 ms and +-20 ms), CMLt and downbeat F of a grid's beats, summed over songs.
struct GridSums
{
    double beatF = 0, tightF = 0, cmlt = 0, downbeatF = 0;

    void add (const std::vector<double>& reference, const std::vector<double>& referenceDownbeats,
              const std::vector<double>& beats, const std::vector<double>& downbeats)
    {
        beatF += tk::bench::fMeasure (reference, beats);
        tightF += tk::bench::fMeasure (reference, beats, 0.02);
        cmlt += tk::bench::continuity (reference, beats);
        downbeatF += tk::bench::fMeasure (referenceDownbeats, downbeats);
    }
};

// The files the dispatch put in one class: the grid's beat F and downbeat F against the peaks'.
struct ClassTotals
{
    int files = 0;
    double beatF = 0, downbeatF = 0, peakBeatF = 0, peakDownbeatF = 0;
};

// The songs of one kind: the grid as analysed, the full-track chain, that chain without repairs.
struct KindTotals
{
    int songs = 0;
    GridSums grid, chain, plain;
};

// Beat F against the written beats taken at the grid's metrical level: with a beat half-way
// between every two at double tempo, every other beat at half tempo (the half the grid meets
// better), the written beats otherwise. A loop read at double its written tempo, as the tempo
// folding of a vocal does below 90 BPM, can score 1 here and only 2/3 against the written beats.
double beatFAtLevel (const std::vector<double>& reference, const std::vector<double>& beats, tk::bench::TempoLevel level)
{
    using tk::bench::TempoLevel;
    if (level == TempoLevel::doubled)
    {
        std::vector<double> doubled;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            doubled.push_back (reference[i]);
            if (i + 1 < reference.size())
                doubled.push_back (0.5 * (reference[i] + reference[i + 1]));
        }
        return tk::bench::fMeasure (doubled, beats);
    }
    if (level == TempoLevel::halved)
    {
        double best = 0.0;
        for (size_t phase = 0; phase < 2; ++phase)
        {
            std::vector<double> half;
            for (size_t i = phase; i < reference.size(); i += 2)
                half.push_back (reference[i]);
            best = std::max (best, tk::bench::fMeasure (half, beats));
        }
        return best;
    }
    return tk::bench::fMeasure (reference, beats);
}

const char* levelName (tk::bench::TempoLevel level)
{
    switch (level)
    {
        case tk::bench::TempoLevel::written: return "x1";
        case tk::bench::TempoLevel::doubled: return "x2";
        case tk::bench::TempoLevel::halved:  return "x1/2";
        case tk::bench::TempoLevel::other:   return "other";
    }
    return "";
}

// The grid's metrical level and the place of its 1, counted over the files of one kind.
struct LevelTotals
{
    int files = 0, fourFour = 0;
    int levels[4] {};        // tk::bench::TempoLevel: written, doubled, halved, other
    int offsets[5] {};       // the 1 right, 1, 2, 3 beats late, not comparable
    double levelBeatF = 0;   // summed beatFAtLevel

    void add (double refTempo, double tempo, int refMeter, int offset, double beatFAtItsLevel)
    {
        ++files;
        levelBeatF += beatFAtItsLevel;
        ++levels[(int) tk::bench::tempoLevel (refTempo, tempo)];
        if (refMeter != 4)
            return;
        ++fourFour;
        ++offsets[offset < 0 || offset > 3 ? 4 : offset];
    }
};

// Per kind: the grid's beat F and downbeat F, and where its beats lie (tk::bench::BeatPlace:
// on the beat, off-beat, double, half, elsewhere).
struct PlaceTotals
{
    int files = 0;
    double beatF = 0, downbeatF = 0;
    int places[5] {};
};

std::vector<double> downbeatsOf (const tk::Grid& grid)
{
    std::vector<double> out;
    for (int i = 0; i < grid.numBeats(); ++i)
        if (grid.displayBarAndBeat (i).beat == 1)
            out.push_back (grid.beats[(size_t) i]);
    return out;
}

// The kind of every song bench/make_devset wrote: its tempo shape, or "vocal" for a lead alone.
std::map<juce::String, juce::String> readKinds (const juce::File& dir)
{
    std::map<juce::String, juce::String> kinds;
    const auto json = juce::JSON::parse (dir.getChildFile ("devset.json"));
    if (const auto* items = json.getArray())
        for (const auto& item : *items)
        {
            const auto name = item["name"].toString();
            if (name.startsWith ("vocal_"))
                kinds[name] = "vocal";
            else if (item.hasProperty ("tempo"))
                kinds[name] = item["tempo"].toString();
        }
    return kinds;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp (file);
    return temp.getFile().replaceWithText (text, false, false, "\n") && temp.overwriteTargetFileWithTemporary();
}

juce::String number (double v)
{
    char buffer[32];
    const auto end = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, 4).ptr;
    return juce::String (buffer, (size_t) (end - buffer));
}
} // namespace

int main (int argc, char** argv)
{
    if (const auto code = tk::runDecodeChildIfAsked (argc, argv))   // the decoding child of the analysis
        return *code;

    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: beat_accuracy DIR [--write-beats OUT] [--notes]\n");
        return 2;
    }
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    std::optional<juce::File> out;
    bool showNotes = false;
    for (int i = 2; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "--write-beats" && i + 1 < argc)
            out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (juce::String (argv[i]) == "--notes")
            showNotes = true;
    }
    if (out)
        out->createDirectory();

    const auto kinds = readKinds (dir);
    std::map<juce::String, KindTotals> byKind;
    std::map<std::string, ClassTotals> byClass;
    std::map<juce::String, LevelTotals> byLevel;
    std::map<juce::String, PlaceTotals> byPlace;

    auto files = dir.findChildFiles (juce::File::findFiles, false, tk::getFormatManager().getWildcardForAllFormats());
    files.sort();
    Totals t;
    std::printf ("%-28s %6s %6s %6s %6s %6s %6s %6s %7s %7s %5s %6s %-5s %6s\n", "file", "beatF", "CMLt", "AMLt", "downF",
                 "pkBF", "pkDF", "nrBF", "bpm", "refBpm", "meter", "s/min", "level", "lvBF");
    for (const auto& file : files)
    {
        const auto beatsFile = file.withFileExtension ("beats");
        if (! beatsFile.existsAsFile())
            continue;
        const auto annotation = readAnnotation (beatsFile);
        if (! annotation)
        {
            std::printf ("%-28s unreadable annotation\n", file.getFileName().toRawUTF8());
            continue;
        }
        const auto started = std::chrono::steady_clock::now();
        const auto a = tk::analyseFile (file.getFullPathName(), {});
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
        // On a file without beats, finding none is the right answer even when it ends the analysis.
        const bool foundNoBeat = a.error.isNotEmpty() && annotation->beats.empty() && a.lengthInSamples > 0
                                 && a.sampleRate > 0 && a.error.containsIgnoreCase ("find a beat");
        if (a.error.isNotEmpty() && ! foundNoBeat)
        {
            std::printf ("%-28s failed: %s\n", file.getFileName().toRawUTF8(), a.error.toRawUTF8());
            continue;
        }
        const double minutes = (double) a.lengthInSamples / a.sampleRate / 60.0;
        t.audioMinutes += minutes;
        t.analysisSeconds += seconds;

        const auto& grid = a.grid;
        const bool isSpeech = grid.type == 2 || foundNoBeat;
        std::vector<double> gridBeats = isSpeech ? std::vector<double>() : grid.beats;
        const std::vector<double> gridDownbeats = isSpeech ? std::vector<double>() : downbeatsOf (grid);
        std::vector<int> gridInBar;
        for (int i = 0; i < (int) gridBeats.size(); ++i)
            gridInBar.push_back (grid.displayBarAndBeat (i).beat);
        juce::String beatsText;
        for (int i = 0; i < (int) gridBeats.size(); ++i)
            beatsText << number (gridBeats[(size_t) i]) << "\t" << grid.displayBarAndBeat (i).beat << "\n";   // counted from 1
        if (out)
        {
            const auto name = file.getFileNameWithoutExtension();
            writeText (out->getChildFile (name + ".beats"), beatsText);
            writeText (out->getChildFile (name + ".bpm"), number (isSpeech ? 0.0 : grid.tempo) + "\n");
            writeText (out->getChildFile (name + ".meter"), juce::String (grid.meter()) + "\n");
        }

        const auto peaks = peaksOf (a.beatActivation);
        if (annotation->beats.empty())
        {
            ++t.silent;
            t.silentMinutes += minutes;
            t.silentGridBeats += (double) gridBeats.size();
            t.silentPeaks += (double) peaks.size();
            std::printf ("%-28s no beat: grid %.1f beats/min, peaks %.1f/min, classed %s, %.2f s/min\n",
                         file.getFileName().toRawUTF8(), gridBeats.size() / minutes, peaks.size() / minutes,
                         isSpeech ? "speech" : (grid.type == 1 ? "vocal" : "full track"), seconds / minutes);
            if (showNotes)
                for (const auto& note : grid.notes)
                    std::printf ("    %s\n", note.c_str());
            continue;
        }

        Scores s;
        const auto refDownbeats = annotation->downbeats();
        s.beatF = tk::bench::fMeasure (annotation->beats, gridBeats);
        s.cmlt = tk::bench::continuity (annotation->beats, gridBeats);
        s.amlt = tk::bench::continuityAnyLevel (annotation->beats, gridBeats);
        s.downbeatF = tk::bench::fMeasure (refDownbeats, gridDownbeats);
        s.peakBeatF = tk::bench::fMeasure (annotation->beats, peaks);
        s.peakDownbeatF = tk::bench::fMeasure (refDownbeats, peaksOf (a.downbeatActivation));
        const double refTempo = tk::bench::tempoOf (annotation->beats);
        const double tempo = isSpeech ? 0.0 : grid.tempo;
        s.tempoRight = tk::bench::tempoMatches (refTempo, tempo);
        s.tempoAnyLevel = tk::bench::tempoMatches (refTempo, tempo, { 1.0, 2.0, 0.5, 3.0, 1.0 / 3.0 });
        const int refMeter = tk::bench::meterOf (annotation->beatInBar);
        s.meterRight = refMeter > 0 && grid.meter() == refMeter;
        const int offset = tk::bench::downbeatOffset (annotation->beats, annotation->beatInBar, gridBeats, gridInBar, refMeter);
        const auto level = tk::bench::tempoLevel (refTempo, tempo);
        const double levelF = beatFAtLevel (annotation->beats, gridBeats, level);
        byLevel["all"].add (refTempo, tempo, refMeter, offset, levelF);
        if (const auto kind = kinds.find (file.getFileNameWithoutExtension()); kind != kinds.end())
            byLevel[kind->second].add (refTempo, tempo, refMeter, offset, levelF);

        if (const auto kind = kinds.find (file.getFileNameWithoutExtension()); kind != kinds.end())
        {
            auto& p = byPlace[kind->second];
            ++p.files;
            p.beatF += s.beatF;
            p.downbeatF += s.downbeatF;
            ++p.places[(int) tk::bench::beatPlace (annotation->beats, gridBeats)];
        }

        // The same model output through the chain without its repairs.
        const auto plain = tk::analyseFullTrack (a.samples, a.sampleRate, a.beatActivation, a.downbeatActivation,
                                                 tk::FullTrackSteps { false });
        const double plainBeatF = tk::bench::fMeasure (annotation->beats, plain.beats);
        if (const auto kind = kinds.find (file.getFileNameWithoutExtension()); kind != kinds.end())
        {
            auto& k = byKind[kind->second];
            ++k.songs;
            k.grid.add (annotation->beats, refDownbeats, gridBeats, gridDownbeats);
            // And through the full chain with its repairs, whatever the file is classed as (for a
            // full track that is the grid itself).
            const auto chain = grid.type == 0 ? grid : tk::analyseFullTrack (a.samples, a.sampleRate, a.beatActivation,
                                                                             a.downbeatActivation);
            k.chain.add (annotation->beats, refDownbeats, chain.beats, downbeatsOf (chain));
            k.plain.add (annotation->beats, refDownbeats, plain.beats, downbeatsOf (plain));
        }

        // The dispatch's classification leads the notes: "a full track (5.91% of ...)".
        auto label = grid.notes.empty() ? std::string ("unclassed") : grid.notes.front().substr (0, grid.notes.front().find (" ("));
        if (annotation->hasOddBars())
            label += ", odd bars";
        auto& c = byClass[label];
        ++c.files;
        c.beatF += s.beatF;
        c.downbeatF += s.downbeatF;
        c.peakBeatF += s.peakBeatF;
        c.peakDownbeatF += s.peakDownbeatF;

        ++t.songs;
        t.sum.beatF += s.beatF;
        t.sum.cmlt += s.cmlt;
        t.sum.amlt += s.amlt;
        t.sum.downbeatF += s.downbeatF;
        t.sum.peakBeatF += s.peakBeatF;
        t.sum.peakDownbeatF += s.peakDownbeatF;
        t.tempoRight += s.tempoRight ? 1 : 0;
        t.tempoAnyLevel += s.tempoAnyLevel ? 1 : 0;
        t.meterRight += s.meterRight ? 1 : 0;
        std::printf ("%-28s %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %7.1f %7.1f %2d/%-2d %6.2f %-5s %6.3f\n", file.getFileName().toRawUTF8(),
                     s.beatF, s.cmlt, s.amlt, s.downbeatF, s.peakBeatF, s.peakDownbeatF, plainBeatF, tempo, refTempo,
                     grid.meter(), refMeter, seconds / minutes, levelName (level), levelF);
        if (showNotes)
            for (const auto& note : grid.notes)
                std::printf ("    %s\n", note.c_str());
    }

    if (t.songs > 0)
    {
        const double n = t.songs;
        std::printf ("\n%d files with beats: beat F %.3f, CMLt %.3f, AMLt %.3f, downbeat F %.3f "
                     "(peaks: beat F %.3f, downbeat F %.3f)\n"
                     "tempo within 4 %%: %.3f, at any of x1 x2 x1/2 x3 x1/3: %.3f, meter right: %.3f\n",
                     t.songs, t.sum.beatF / n, t.sum.cmlt / n, t.sum.amlt / n, t.sum.downbeatF / n,
                     t.sum.peakBeatF / n, t.sum.peakDownbeatF / n, t.tempoRight / n, t.tempoAnyLevel / n, t.meterRight / n);
    }
    if (! byClass.empty())
    {
        std::printf ("\n%-58s %5s  %6s %6s  %6s %6s\n", "classed as", "files", "beatF", "downF", "pkBF", "pkDF");
        for (const auto& [label, c] : byClass)
        {
            const double n = c.files;
            std::printf ("%-58s %5d  %6.3f %6.3f  %6.3f %6.3f\n", label.c_str(), c.files, c.beatF / n, c.downbeatF / n,
                         c.peakBeatF / n, c.peakDownbeatF / n);
        }
    }
    if (! byKind.empty())
    {
        std::printf ("\n%-10s %5s   %-29s   %-29s   %-29s\n", "kind", "songs", "grid: beatF F20ms CMLt downF",
                     "full-track chain (same columns)", "chain without repairs");
        for (const auto& [kind, k] : byKind)
        {
            const double n = k.songs;
            std::printf ("%-10s %5d", kind.toRawUTF8(), k.songs);
            for (const auto* sums : { &k.grid, &k.chain, &k.plain })
                std::printf ("   %6.3f %6.3f %6.3f %6.3f  ", sums->beatF / n, sums->tightF / n, sums->cmlt / n, sums->downbeatF / n);
            std::printf ("\n");
        }
    }
    if (! byLevel.empty())
    {
        std::printf ("\n%-10s %5s   %-31s %6s   %5s   %-40s\n", "kind", "files", "tempo: written double  half other",
                     "lvBF", "4/4", "the 1: right  1 late  2 late  3 late  n/c");
        for (const auto& [kind, l] : byLevel)
        {
            const double n = l.files, m = std::max (1, l.fourFour);
            std::printf ("%-10s %5d   %7.3f %6.3f %5.3f %5.3f %6.3f   %5d   %11.3f %7.3f %7.3f %7.3f %5.3f\n", kind.toRawUTF8(), l.files,
                         l.levels[0] / n, l.levels[1] / n, l.levels[2] / n, l.levels[3] / n, l.levelBeatF / n, l.fourFour,
                         l.offsets[0] / m, l.offsets[1] / m, l.offsets[2] / m, l.offsets[3] / m, l.offsets[4] / m);
        }
    }
    if (! byPlace.empty())
    {
        std::printf ("\n%-12s %5s   %6s %6s   %-47s\n", "kind", "files", "beatF", "downF",
                     "grid's beats: on the beat  off-beat  double  half  other");
        for (const auto& [kind, p] : byPlace)
        {
            const double n = p.files;
            std::printf ("%-12s %5d   %6.3f %6.3f   %25.3f %9.3f %7.3f %5.3f %6.3f\n", kind.toRawUTF8(), p.files, p.beatF / n,
                         p.downbeatF / n, p.places[0] / n, p.places[1] / n, p.places[2] / n, p.places[3] / n, p.places[4] / n);
        }
    }
    if (t.silent > 0)
        std::printf ("%d files without beats: grid %.1f beats/min, peaks %.1f/min\n", t.silent,
                     t.silentGridBeats / t.silentMinutes, t.silentPeaks / t.silentMinutes);
    if (t.audioMinutes > 0)
        std::printf ("analysis: %.2f s per minute of audio over %.1f minutes\n", t.analysisSeconds / t.audioMinutes, t.audioMinutes);
    if (t.songs + t.silent == 0)
        std::printf ("no annotated audio files in %s\n", dir.getFullPathName().toRawUTF8());
    return 0;
}
