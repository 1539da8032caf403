// Times the measurement steps of a render: the spectral analysis of two 60 s
// windows and the loudness of two 15 s spans, on 90 s stereo 44100 Hz slices
// with the default configuration. The printed digests change only when a
// result changes, so an optimisation can be checked against the figures of
// the code before it.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "analysis/loudness.h"
#include "analysis/spectrum.h"
#include "bench_support.h"
#include "planner/engine.h"

namespace {

using namespace cadral;

constexpr std::uint32_t kRate = 44100;
constexpr double kSliceSeconds = 90.0;
constexpr double kWindowSeconds = 60.0;
constexpr double kSpanSeconds = 15.0;
constexpr float kBpm = 128.0f;
constexpr int kRuns = 15;

// A kick on every beat, a chord, hats and noise, different in each channel.
AudioBuffer synthetic_slice(double root_hz, std::uint32_t seed) {
    // 90 × 44100 gives 3969000 frames per channel.
    const auto frames = static_cast<std::size_t>(kSliceSeconds * kRate);
    AudioBuffer buffer{std::vector<SampleVector>(2, SampleVector(frames)), kRate};
    // One beat at 128 BPM is 60 / 128 = 0.46875 s.
    const double beat = 60.0 / kBpm;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double since_beat = std::fmod(t, beat);
        // A 55 Hz sine restarts on each beat and decays with exp(-30 t), falling to about 5 % of
        // its start after 0.1 s.
        const double kick = 0.6 * std::exp(-since_beat * 30.0) *
                            std::sin(2.0 * std::numbers::pi * 55.0 * since_beat);
        // Shifted by half a beat, so each hat starts between two kicks.
        const double since_hat = std::fmod(t + beat / 2.0, beat);
        double pad = 0.0;
        // Three sines at 1, 1.26 and 1.5 times the root, the same in both channels.
        for (const double ratio : {1.0, 1.26, 1.5}) {
            pad += 0.08 * std::sin(2.0 * std::numbers::pi * root_hz * ratio * t);
        }
        for (auto& channel : buffer.channels) {
            // The seed advances once per channel per frame, so the two channels get different
            // noise. The same seed always rebuilds the same slice, which keeps the digests
            // repeatable.
            seed = seed * 1664525u + 1013904223u;
            // seed >> 8 keeps the top 24 bits, from 0 to 16777215. Dividing by 8388608 and
            // subtracting 1 maps this to [-1, 1).
            const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
            const double hat = 0.15 * std::exp(-since_hat * 80.0) * noise;
            channel[i] = static_cast<float>(kick + pad + hat + 0.02 * noise);
        }
    }
    return buffer;
}

// FNV-1a over the bit patterns of the values.
struct Digest {
    std::uint64_t value = 14695981039346656037ull;
    void add(std::uint64_t bits) {
        // Feeds the eight bytes low byte first.
        for (int byte = 0; byte < 8; ++byte) {
            value = (value ^ ((bits >> (8 * byte)) & 0xff)) * 1099511628211ull;
        }
    }
    // A float is hashed as its 32-bit pattern widened to 64 bits, so its 4 bytes are followed by 4
    // zero bytes.
    void add(float v) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v))); }
    void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
};

// Hashes the time and six measures of each frame in a fixed order. Reordering them would change
// the digest even with unchanged values.
std::uint64_t digest_of(const SpectralWindow& window) {
    Digest digest;
    for (const SpectralFrame& frame : window.frames) {
        digest.add(frame.time);
        for (float v :
             {frame.rms, frame.low, frame.mid, frame.high, frame.centroid_hz, frame.flux}) {
            digest.add(v);
        }
    }
    return digest.value;
}

}  // namespace

int main() {
    auto built = build_transition_engine(EngineConfig{});
    if (bench::failed(built)) {
        return 1;
    }
    TransitionEngine engine = std::move(*built);
    const AudioBuffer outgoing = synthetic_slice(220.0, 1);
    const AudioBuffer incoming = synthetic_slice(196.0, 2);
    const BeatAnalysis grid = bench::beat_grid(kBpm, kSliceSeconds);

    SpectralWindow outgoing_window;
    SpectralWindow incoming_window;
    // Every timed run analyses both windows again, and the last run's windows are kept for the
    // frame counts and digests.
    const bench::Lap spectra = bench::best_of(kRuns, [&] {
        outgoing_window =
            analyze_spectral_window(engine.analyzer, outgoing, grid, engine.config.analysis,
                                    kSliceSeconds - kWindowSeconds, kWindowSeconds);
        incoming_window = analyze_spectral_window(engine.analyzer, incoming, grid,
                                                  engine.config.analysis, 0.0, kWindowSeconds);
    });

    // Both start as results holding a default value, so they have a value before the timed lambda
    // assigns them.
    Result<WindowLoudness> outgoing_loudness = WindowLoudness{};
    Result<WindowLoudness> incoming_loudness = WindowLoudness{};
    const bench::Lap loudness = bench::best_of(kRuns, [&] {
        // The outgoing span runs from 70 s to 85 s and the incoming span from 5 s to 20 s.
        outgoing_loudness = measure_window_loudness(outgoing, kSliceSeconds - 20.0, kSpanSeconds);
        incoming_loudness = measure_window_loudness(incoming, 5.0, kSpanSeconds);
    });
    if (!outgoing_loudness || !incoming_loudness) {
        std::fprintf(stderr, "loudness failure\n");
        return 1;
    }

    bench::print_lap("analyze_spectral_window (2 x 60 s)", spectra);
    bench::print_lap("measure_window_loudness (2 x 15 s)", loudness);
    // Each digest prints as 16 hexadecimal digits, so any change in any hashed bit shows.
    std::printf("frames %zu + %zu, digests %016llx %016llx\n", outgoing_window.frames.size(),
                incoming_window.frames.size(),
                static_cast<unsigned long long>(digest_of(outgoing_window)),
                static_cast<unsigned long long>(digest_of(incoming_window)));
    for (const WindowLoudness& measured : {*outgoing_loudness, *incoming_loudness}) {
        // %.9g prints enough digits to recover a float exactly, and the bit pattern shows a change
        // in the last bit. The 32-bit bit_cast needs lufs to be 4 bytes.
        std::printf("loudness %.9g LUFS (bits %08x), peak %.9g, estimated %d\n", measured.lufs,
                    std::bit_cast<std::uint32_t>(measured.lufs), measured.peak,
                    measured.estimated ? 1 : 0);
    }
    return 0;
}
