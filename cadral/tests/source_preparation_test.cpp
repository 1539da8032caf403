/*
 * Tests prepare_source_segment, which turns a timed window of a source AudioBuffer into exactly
 * `frames` frames at the request's rate and channel count. It copies the window when no stretch is
 * needed and otherwise runs it through the TimeStretcher held in a StretcherSlot. Helpers build
 * ramp and sine sources, slots and requests, and tone_amplitude measures a known tone's level. One
 * slot is reused across the cases of a test, and its stretch_output staging buffer is read back
 * after stretching.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "audio/buffer.h"
#include "dsp/mixer.h"

namespace cadral {
namespace {

// At this rate 0.1 s is 4410 frames, which shows up in the expected offsets and the staging size.
constexpr std::uint32_t kRate = 44100;

// Channel c holds c + 1 times a slow ramp, so every frame and channel differ.
AudioBuffer ramp_source(std::size_t channels, std::size_t frames, std::uint32_t rate = kRate) {
    // Every channel is sized first and filled in place. For example, channel 1 at frame 1500 holds
    // 2 x 500 / 1000 = 1.0, and the ramp drops back to 0 every 1000 frames.
    AudioBuffer buffer{std::vector<SampleVector>(channels, SampleVector(frames)), rate};
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            buffer.channels[c][i] =
                static_cast<float>(c + 1) * static_cast<float>(i % 1000) / 1000.0f;
        }
    }
    return buffer;
}

// Preparation checks a request against the slot's channels and sample_rate. A mismatch fails with
// both pairs in the message, as the failure cases show.
StretcherSlot slot_for(std::uint64_t channels, std::uint32_t rate) {
    StretcherSlot slot;
    slot.handle = std::make_unique<TimeStretcher>(channels, rate);
    slot.channels = channels;
    slot.sample_rate = rate;
    return slot;
}

// The defaults describe a plain stereo copy at kRate, with no tempo change and no pitch shift.
SegmentRequest request(double start, double duration, std::uint64_t frames,
                       std::uint64_t channels = 2, float tempo_ratio = 1.0f, float semitones = 0.0f,
                       std::uint32_t rate = kRate) {
    return {.start = start,
            .duration = duration,
            .frames = frames,
            .channels = channels,
            .tempo_ratio = tempo_ratio,
            .semitones = semitones,
            .sample_rate = rate};
}

AudioBuffer sine_source(std::size_t channels, double seconds, double hz, std::uint32_t rate) {
    // The frame count truncates seconds x rate, and the 0.5 amplitude is the reference the
    // edge-level test divides by.
    SampleVector samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        samples[i] = 0.5f * static_cast<float>(std::sin(phase));
    }
    return AudioBuffer{std::vector<SampleVector>(channels, samples), rate};
}

// Amplitude of a tone of known frequency over frames [from, to), by a
// least-squares fit of its sine and cosine.
double tone_amplitude(std::span<const float> samples, std::size_t from, std::size_t to, double hz,
                      double rate) {
    // Fitting y = a sin + b cos solves the normal equations [ss sc; sc cc][a b] = [ys yc].
    // Cramer's rule with det gives a and b, and hypot(a, b) is the amplitude whatever the tone's
    // phase.
    double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const double s = std::sin(phase), c = std::cos(phase);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += samples[i] * s;
        yc += samples[i] * c;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

// Success maps to "ok", so a table of expected messages can be compared as strings.
std::string failure_of(StretcherSlot& slot, const AudioBuffer& source, const SegmentRequest& r) {
    const auto prepared = prepare_source_segment(slot, source, r);
    return prepared ? "ok" : to_string(prepared.error());
}

// An unstretched side is the source window itself, cut or padded to `frames`.
TEST(SourcePreparationTest, UnstretchedSidesAreTheSourceWindow) {
    // Twice the output latency is the shortest segment that gets stretched. Shorter ones are
    // copied and padded even when the tempo ratio differs from 1.
    StretcherSlot slot = slot_for(2, kRate);
    const std::uint64_t minimum = 2 * slot.handle->output_latency();
    const AudioBuffer source = ramp_source(2, 10000);
    struct Case {
        const char* name;
        SegmentRequest request;
        std::size_t first_frame, copied, padded;
    };
    // A 0.1 s start is frame 4410. A start at frame 9000 of 10000 copies 1000 frames and pads
    // 2000. A 1 s start, frame 44100, lies past the source, so all 3000 frames are zeros. A
    // negative start copies from frame 0.
    const Case cases[] = {
        {"ratio within 0.0001 of 1", request(0.1, 4000.0 / kRate, 4000, 2, 1.00005f), 4410, 4000,
         0},
        {"too short to stretch", request(0.0, 1000.0 / kRate, minimum - 1, 2, 1.05f), 0, 1000,
         minimum - 1001},
        {"negative start", request(-0.5, 2000.0 / kRate, 2000), 0, 2000, 0},
        {"padded at the end", request(0.0, 1000.0 / kRate, 1200), 0, 1000, 200},
        {"cut to the frame count", request(0.0, 1300.0 / kRate, 1200), 0, 1200, 0},
        {"past the end of the source", request(9000.0 / kRate, 3000.0 / kRate, 3000), 9000, 1000,
         2000},
        {"wholly past the end", request(1.0, 3000.0 / kRate, 3000), 0, 0, 3000},
    };
    for (const auto& c : cases) {
        const auto prepared = prepare_source_segment(slot, source, c.request);
        ASSERT_TRUE(prepared.has_value()) << c.name << ": " << to_string(prepared.error());
        // Consumed time is the requested duration even when the output is padded or cut.
        EXPECT_EQ(prepared->consumed, c.request.duration) << c.name;
        EXPECT_EQ(prepared->audio.sample_rate, kRate);
        ASSERT_EQ(prepared->audio.channel_count(), 2u);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            SampleVector expected(source.channels[ch].begin() + c.first_frame,
                                  source.channels[ch].begin() + c.first_frame + c.copied);
            expected.resize(c.copied + c.padded, 0.0f);
            EXPECT_EQ(prepared->audio.channels[ch], expected) << c.name << ", channel " << ch;
        }
    }
}

TEST(SourcePreparationTest, StretchesToTheExactLength) {
    StretcherSlot slot = slot_for(2, kRate);
    const AudioBuffer source = ramp_source(2, 20000);
    struct Case {
        const char* name;
        float tempo_ratio, semitones;
        double consumed;
    };
    // The tempo case consumes duration x ratio of source, 0.25 x 1.05 = 0.2625 s. It is computed
    // through the float 1.05f so the doubles compare exactly. A pitch-only shift consumes just the
    // duration.
    const Case cases[] = {
        {"tempo", 1.05f, 0.0f, 0.25 * static_cast<double>(1.05f)},
        {"pitch only", 1.0f, 2.0f, 0.25},
    };
    for (const auto& c : cases) {
        const SegmentRequest r = request(0.0, 0.25, 11025, 2, c.tempo_ratio, c.semitones);
        const auto prepared = prepare_source_segment(slot, source, r);
        ASSERT_TRUE(prepared.has_value()) << c.name << ": " << to_string(prepared.error());
        EXPECT_EQ(prepared->consumed, c.consumed) << c.name;
        ASSERT_EQ(prepared->audio.channel_count(), 2u);
        for (const auto& channel : prepared->audio.channels) {
            EXPECT_EQ(channel.size(), 11025u) << c.name;
        }
        // Stretched, not copied: the ramp's sharp resets are smeared.
        EXPECT_NE(prepared->audio.channels[0],
                  SampleVector(source.channels[0].begin(), source.channels[0].begin() + 11025))
            << c.name;
    }
    // The staging buffer also held two latencies of context on each side,
    // the filters' 0.1 s lead-in before the segment and the one frame by
    // which the context before it is stretched.
    EXPECT_EQ(slot.stretch_output.size(),
              (11025u + 4 * slot.handle->output_latency() + 4410u + 1u) * 2);
}

// The stretcher is given real source audio on both sides of the window, so
// that its start-up and flush fall outside the segment: a steady tone keeps
// its level from the first frame to the last.
TEST(SourcePreparationTest, StretchedSegmentsKeepTheLevelAtBothEdges) {
    struct Case {
        std::uint32_t source_rate, output_rate;
        float tempo_ratio, semitones;
        double hz;
    };
    // Ratios below 1, such as 128/132 (about 0.97), consume less than a second of source per
    // second of output, and ratios above 1 consume more.
    const Case cases[] = {
        {44100, 44100, 128.0f / 132.0f, 0.0f, 440.0},  // the outgoing side from 132 to 128 BPM
        {44100, 44100, 128.0f / 132.0f, 0.0f, 2000.0},
        {44100, 44100, 0.88f, 0.0f, 2000.0},
        {44100, 44100, 1.03f, 0.0f, 440.0},  // an incoming side
        {44100, 44100, 1.12f, 0.0f, 440.0},
        {44100, 44100, 1.0f, 3.0f, 440.0},
        {48000, 48000, 1.05f, -2.0f, 2000.0},
        {44100, 48000, 0.97f, 0.0f, 440.0},  // converted before it is stretched
        {22050, 22050, 1.12f, 0.0f, 2000.0},
        {16000, 16000, 0.88f, 0.0f, 440.0},
        {8000, 8000, 0.97f, 3.0f, 440.0},
    };
    for (const auto& c : cases) {
        StretcherSlot slot = slot_for(2, c.output_rate);
        // Six seconds of tone leave 2 s before the window and at least 2.88 s after it, even at
        // ratio 1.12, so the context on both sides is real audio.
        const AudioBuffer source = sine_source(2, 6.0, c.hz, c.source_rate);
        // Asks for one second of output at the output rate from a window starting 2 s in. A source
        // at another rate is converted first.
        const auto prepared = prepare_source_segment(
            slot, source,
            request(2.0, 1.0, c.output_rate, 2, c.tempo_ratio, c.semitones, c.output_rate));
        ASSERT_TRUE(prepared.has_value()) << to_string(prepared.error());
        const SampleVector& left = prepared->audio.channels[0];
        ASSERT_EQ(left.size(), c.output_rate);

        // 2.5 ms windows, half overlapping, over the first and last 25 ms.
        const double hz = c.hz * std::exp2(c.semitones / 12.0);
        // At 44100 Hz a window is 110 frames and an edge 1102 frames, stepped 55 frames at a time.
        const std::size_t width = c.output_rate / 400, edge = c.output_rate / 40;
        for (const std::size_t origin : {std::size_t{0}, left.size() - edge}) {
            for (std::size_t from = origin; from + width <= origin + edge; from += width / 2) {
                // Within 1 dB of 0 against the source's 0.5 amplitude means the tone is neither
                // faded nor boosted in that window.
                const double level_db =
                    20.0 *
                    std::log10(tone_amplitude(left, from, from + width, hz, c.output_rate) / 0.5);
                EXPECT_NEAR(level_db, 0.0, 1.0)
                    << c.output_rate << " Hz, ratio " << c.tempo_ratio << ", " << c.semitones
                    << " semitones, frame " << from;
            }
        }
    }
}

TEST(SourcePreparationTest, ASourceWithoutFramesStretchesToSilence) {
    StretcherSlot slot = slot_for(2, kRate);
    // A zero duration with a tempo change still yields 6000 frames of zeros per channel and
    // consumes no source.
    const auto prepared =
        prepare_source_segment(slot, ramp_source(2, 100), request(0.0, 0.0, 6000, 2, 1.05f));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->consumed, 0.0);
    EXPECT_EQ(prepared->audio.channels, std::vector<SampleVector>(2, SampleVector(6000, 0.0f)));
}

TEST(SourcePreparationTest, ConvertsToTheOutputRate) {
    StretcherSlot slot = slot_for(2, kRate);
    // 96000 frames at 48000 Hz is 2 s of source, and one second of it comes back as 44100 frames
    // at kRate.
    const auto prepared =
        prepare_source_segment(slot, ramp_source(2, 96000, 48000), request(0.0, 1.0, 44100));
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(prepared->audio.sample_rate, kRate);
    EXPECT_EQ(prepared->audio.frame_count(), 44100u);
}

TEST(SourcePreparationTest, MapsChannels) {
    StretcherSlot slot = slot_for(2, kRate);
    const AudioBuffer mono = ramp_source(1, 500), stereo = ramp_source(2, 500);

    const auto widened = prepare_source_segment(slot, mono, request(0.0, 500.0 / kRate, 500, 2));
    ASSERT_TRUE(widened.has_value());
    // A mono source is copied unchanged into each output channel.
    EXPECT_EQ(widened->audio.channels, std::vector<SampleVector>(2, mono.channels[0]));

    const auto narrowed = prepare_source_segment(slot, stereo, request(0.0, 500.0 / kRate, 500, 1));
    ASSERT_TRUE(narrowed.has_value());
    ASSERT_EQ(narrowed->audio.channel_count(), 1u);
    // Two channels fold into one as their average, each weighted 0.5.
    for (std::size_t i = 0; i < 500; ++i) {
        EXPECT_EQ(narrowed->audio.channels[0][i],
                  stereo.channels[1][i] * 0.5f + stereo.channels[0][i] * 0.5f);
    }
}

TEST(SourcePreparationTest, ReportsTheFirstFailure) {
    StretcherSlot slot = slot_for(2, kRate);
    // Holds none of the settings slot_for sets, so it reports 0 channels at 0 Hz.
    StretcherSlot empty;
    struct Case {
        const char* name;
        StretcherSlot* slot;
        AudioBuffer source;
        SegmentRequest request;
        const char* message;
    };
    // The first case is both unmappable (3 channels onto 2) and at target rate 0, yet reports the
    // rate, so conversion is checked before mapping. A tempo ratio of 20 passes these checks, but
    // the stretcher itself refuses it.
    const Case cases[] = {
        {"conversion before mapping", &slot, ramp_source(3, 100, 48000),
         request(0.0, 0.01, 441, 2, 1.0f, 0.0f, 0),
         "invalid audio: target sample rate must be non-zero"},
        {"no output channels", &slot, ramp_source(2, 100), request(0.0, 0.01, 441, 0),
         "invalid audio: channel count must be non-zero"},
        {"neither side mono", &slot, ramp_source(4, 100), request(0.0, 0.01, 441, 2),
         "invalid audio: cannot map 4 channels onto 2"},
        {"slot for other channels", &slot, ramp_source(1, 8000), request(0.0, 0.1, 4410, 1, 1.05f),
         "invalid audio: stretcher configured for 2 channels at 44100 Hz, got 1 at 44100"},
        {"empty slot", &empty, ramp_source(2, 8000), request(0.0, 0.1, 4410, 2, 1.05f),
         "invalid audio: stretcher configured for 0 channels at 0 Hz, got 2 at 44100"},
        {"speed change the stretcher refuses", &slot, ramp_source(2, 8000),
         request(0.0, 0.1, 4410, 2, 20.0f),
         "dsp failure: signalsmith stretch rejected the requested block sizes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of(*c.slot, c.source, c.request), c.message) << c.name;
    }
}

}  // namespace
}  // namespace cadral
