#pragma once

#include "core/Analysis.h"

#include <string>
#include <vector>

namespace tk
{

/** Classifies the file (full track, vocal or speech, song played without a click) and reads its
    beat grid with the matching reader; the classification line is the first note. name is the
    file name without its extension (UTF-8), empty when the name is to be ignored. */
Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::string& name);

/** The same, with the vocal reading given the model's activations for the file heard at another
    level (see modelInputGain); the dispatch, the no-drums follower and the full-track reading keep
    the activations of the file at its own level. */
Grid analyseBeats (const std::vector<float>& samples, double sampleRate,
                   const std::vector<float>& beatActivation,
                   const std::vector<float>& downbeatActivation,
                   const std::vector<float>& vocalBeatActivation,
                   const std::vector<float>& vocalDownbeatActivation,
                   const std::string& name);

/** The typical share (0 .. 1) of the energy between 20 Hz and 16 kHz that lies below 120 Hz;
    1 for fewer than 8192 samples. */
double lowEndShare (const std::vector<float>& samples, double sampleRate);

/** The gain the beat model hears the file at: 1 for a full track, and for a file without low end
    (a bare voice) whatever raises its peak to full scale, at most modelGainLimit. A bare voice's
    beat evidence grows with its level, so a quiet voice, or the same voice as a quiet MP3, would
    read differently from a loud one. Never below 1: a file that peaks at or above full scale, a
    silent file and a file below the noise floor keep their level. */
float modelInputGain (const std::vector<float>& samples, double sampleRate);

/** The largest gain modelInputGain gives (40 dB). */
constexpr float modelGainLimit = 100.0f;

/** The tempo written in a file name ("Song 128bpm", "8A - 124", ...), 60 .. 200 BPM, or 0. */
double fileNameTempo (const std::string& name);

} // namespace tk
