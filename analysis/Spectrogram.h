#pragma once

#include <vector>

namespace tk
{

constexpr int melBands = 128;
constexpr int melBins = 513;
constexpr int spectrogramHop = 441;      // 50 frames per second at 22050 Hz
constexpr int spectrogramWindow = 1024;

/** The 513 x 128 mel filterbank (row = FFT bin, column = band), made once per process. */
const float* melFilterbank();

/** The 128-band log-mel spectrogram of samples at 22050 Hz, frame-major. */
std::vector<float> logMelSpectrogram (const float* samples, int n, int& frames);

} // namespace tk
