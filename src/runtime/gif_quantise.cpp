// gif_quantise.cpp: see gif_quantise.h.
// The network: 256 neurons of (blue, green, red) doubles, each with a frequency and a bias.
// Neurons 0 to 2 hold the reserved colours and never learn. Learning visits about a
// thirtieth of the pixels, stepping by a prime that does not divide the pixel count, so the
// sample spreads over the whole picture; the learning rate and the neighbourhood radius
// shrink as it goes. The palette is the network sorted by green, with an index by green
// value where the search for a pixel's nearest entry starts.
#include "runtime/gif_quantise.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

constexpr int kNetSize = 256;
constexpr int kReserved = 3; // black, white, background
constexpr int kCycles = 100;
constexpr int kSampleFactor = 30;
constexpr int kInitialAlpha = 1024; // the rate applied is alpha / 1024
constexpr double kAlphaScale = 1024.0;
constexpr int kAlphaDecrease = 30 + (kSampleFactor - 1) / 3;
constexpr int kRadiusShift = 6; // the radius is kept in 64ths
constexpr int kInitialRadius = 32 << kRadiusShift;
constexpr int kRadiusDecrease = 30;
constexpr int kMaxRadius = 32;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kGamma = 1024.0;
constexpr int kPrimes[] = {499, 491, 487, 503};
constexpr int kSearchStart = 1000; // above any city-block distance of two colours

struct SNeuron
{
    double blue, green, red;
};

struct SSample
{
    double blue, green, red;
};

SSample SampleOf(uint32_t pixel)
{
    return {double((pixel >> 16) & 0xFF), double((pixel >> 8) & 0xFF), double(pixel & 0xFF)};
}

double Distance(const SNeuron& n, const SSample& s)
{
    return std::fabs(n.blue - s.blue) + std::fabs(n.green - s.green) + std::fabs(n.red - s.red);
}

void MoveTowards(SNeuron& n, const SSample& s, double rate)
{
    n.blue -= rate * (n.blue - s.blue);
    n.green -= rate * (n.green - s.green);
    n.red -= rate * (n.red - s.red);
}

// The step between samples: the first prime that does not divide the pixel count.
int SampleStep(int32_t count)
{
    for (int prime : kPrimes)
        if (count % prime != 0) return prime;
    return kPrimes[3];
}

// A palette entry after learning: channels rounded and clamped to bytes.
struct SEntry
{
    int blue, green, red;
};

class CNeuralQuantiser
{
  public:
    explicit CNeuralQuantiser(uint32_t background);
    void Learn(const uint32_t* pixels, int32_t count);
    // Rounds the network into entries, sorts them by green and indexes the green values.
    void BuildPalette(SGifColour* palette);
    uint8_t Nearest(uint32_t pixel) const;

  private:
    bool IsReserved(const SSample& s) const;
    int Contest(const SSample& s);
    void MoveNeighbours(int centre, int radius, const SSample& s);
    void SetRadiusPowers(int radius, int alpha);

    SNeuron m_net[kNetSize];
    double m_frequency[kNetSize];
    double m_bias[kNetSize];
    double m_radiusPower[kMaxRadius];
    SEntry m_entries[kNetSize]; // sorted by green once the palette is built
    int m_greenIndex[256];      // where the search for a green value starts
};

CNeuralQuantiser::CNeuralQuantiser(uint32_t background)
{
    const SSample b = SampleOf(background);
    m_net[0] = {0, 0, 0};
    m_net[1] = {255, 255, 255};
    m_net[2] = {b.blue, b.green, b.red};
    for (int i = kReserved; i < kNetSize; ++i) {
        const double grey = double(i - kReserved) * 255.0 / double(kNetSize - kReserved);
        m_net[i] = {grey, grey, grey};
    }
    std::fill(m_frequency, m_frequency + kNetSize, 1.0 / kNetSize);
    std::fill(m_bias, m_bias + kNetSize, 0.0);
}

bool CNeuralQuantiser::IsReserved(const SSample& s) const
{
    for (int i = 0; i < kReserved; ++i)
        if (m_net[i].blue == s.blue && m_net[i].green == s.green && m_net[i].red == s.red) return true;
    return false;
}

// The biased contest: the winner has the least distance minus bias (the first on ties);
// every neuron's frequency decays, and the plainly nearest one gains frequency and loses
// bias, so neurons that seldom win get a better chance.
int CNeuralQuantiser::Contest(const SSample& s)
{
    double bestDistance = DBL_MAX;
    double bestBiased = DBL_MAX;
    int nearest = kReserved;
    int winner = kReserved;
    for (int i = kReserved; i < kNetSize; ++i) {
        const double distance = Distance(m_net[i], s);
        if (distance < bestDistance) {
            bestDistance = distance;
            nearest = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiased) {
            bestBiased = biased;
            winner = i;
        }
        const double decay = kBeta * m_frequency[i];
        m_frequency[i] -= decay;
        m_bias[i] += decay * kGamma;
    }
    m_frequency[nearest] += kBeta;
    m_bias[nearest] -= kBeta * kGamma;
    return winner;
}

void CNeuralQuantiser::SetRadiusPowers(int radius, int alpha)
{
    const double square = double(radius) * radius;
    for (int q = 0; q < radius; ++q)
        m_radiusPower[q] = double(alpha) / kAlphaScale * (square - double(q) * q) / square;
}

// Neighbours at distance d move by the radius power of d - 1, never into the reserved ones.
void CNeuralQuantiser::MoveNeighbours(int centre, int radius, const SSample& s)
{
    const int low = std::max(centre - radius, kReserved - 1);
    const int high = std::min(centre + radius, kNetSize);
    int up = centre + 1;
    int down = centre - 1;
    int q = 0;
    while (up < high || down > low) {
        const double rate = m_radiusPower[q++];
        if (up < high) MoveTowards(m_net[up++], s, rate);
        if (down > low) MoveTowards(m_net[down--], s, rate);
    }
}

void CNeuralQuantiser::Learn(const uint32_t* pixels, int32_t count)
{
    const int32_t samples = count / kSampleFactor;
    // Pictures of fewer than 3000 pixels give fewer samples than cycles: they shrink the
    // rate and radius after every sample.
    const int32_t delta = std::max(samples / kCycles, 1);
    const int step = SampleStep(count);
    int alpha = kInitialAlpha;
    int radiusFine = kInitialRadius;
    int radius = radiusFine >> kRadiusShift;
    SetRadiusPowers(radius, alpha);
    int32_t position = 0;
    for (int32_t i = 1; i <= samples; ++i) {
        const SSample s = SampleOf(pixels[position]);
        if (!IsReserved(s)) {
            const int winner = Contest(s);
            MoveTowards(m_net[winner], s, double(alpha) / kAlphaScale);
            if (radius > 0) MoveNeighbours(winner, radius, s);
        }
        position += step;
        if (position >= count) position -= count;
        if (i % delta == 0) {
            alpha -= alpha / kAlphaDecrease;
            radiusFine -= radiusFine / kRadiusDecrease;
            radius = radiusFine >> kRadiusShift;
            if (radius <= 1) radius = 0;
            SetRadiusPowers(radius, alpha);
        }
    }
}

void CNeuralQuantiser::BuildPalette(SGifColour* palette)
{
    auto toByte = [](double channel) { return std::clamp(int(channel + 0.5), 0, 255); };
    for (int i = 0; i < kNetSize; ++i)
        m_entries[i] = {toByte(m_net[i].blue), toByte(m_net[i].green), toByte(m_net[i].red)};
    int previousGreen = 0;
    int start = 0;
    for (int i = 0; i < kNetSize; ++i) {
        int smallest = i;
        for (int j = i + 1; j < kNetSize; ++j)
            if (m_entries[j].green < m_entries[smallest].green) smallest = j;
        std::swap(m_entries[i], m_entries[smallest]);
        const int green = m_entries[i].green;
        if (green != previousGreen) {
            m_greenIndex[previousGreen] = (start + i) >> 1;
            for (int g = previousGreen + 1; g < green; ++g)
                m_greenIndex[g] = i;
            previousGreen = green;
            start = i;
        }
    }
    m_greenIndex[previousGreen] = (start + kNetSize - 1) >> 1;
    for (int g = previousGreen + 1; g < 256; ++g)
        m_greenIndex[g] = kNetSize - 1;
    for (int i = 0; i < kNetSize; ++i)
        palette[i] = {uint8_t(m_entries[i].red), uint8_t(m_entries[i].green), uint8_t(m_entries[i].blue)};
}

// Searches out from the pixel's green value, up and down in turn; a direction ends once the
// green difference alone reaches the best distance found.
uint8_t CNeuralQuantiser::Nearest(uint32_t pixel) const
{
    const int red = int(pixel & 0xFF);
    const int green = int((pixel >> 8) & 0xFF);
    const int blue = int((pixel >> 16) & 0xFF);
    int best = 0;
    int bestDistance = kSearchStart;
    auto consider = [&](int i, int greenDistance) {
        int distance = greenDistance + std::abs(m_entries[i].blue - blue);
        if (distance >= bestDistance) return;
        distance += std::abs(m_entries[i].red - red);
        if (distance >= bestDistance) return;
        bestDistance = distance;
        best = i;
    };
    int up = m_greenIndex[green];
    int down = up - 1;
    while (up < kNetSize || down >= 0) {
        if (up < kNetSize) {
            const int greenDistance = m_entries[up].green - green;
            if (greenDistance >= bestDistance) {
                up = kNetSize;
            } else {
                consider(up++, std::abs(greenDistance));
            }
        }
        if (down >= 0) {
            const int greenDistance = green - m_entries[down].green;
            if (greenDistance >= bestDistance) {
                down = -1;
            } else {
                consider(down--, std::abs(greenDistance));
            }
        }
    }
    return uint8_t(best);
}

} // namespace

void GifQuantise_Run(const uint32_t* pixels, int32_t count, SGifColour* palette, uint8_t* indices)
{
    auto quantiser = std::make_unique<CNeuralQuantiser>(pixels[0]);
    quantiser->Learn(pixels, count);
    quantiser->BuildPalette(palette);
    for (int32_t i = 0; i < count; ++i)
        indices[i] = quantiser->Nearest(pixels[i]);
}
