/*
 * Tests the analyzer context's FFT set-ups and the frame transform: the buffer and window lengths
 * of each set-up, plan sharing between contexts, out-of-memory behaviour while building contexts,
 * spectra of known frames, failure on a length mismatch, the mel filterbank and reflect padding.
 * The fixture supplies a shared `context_`, and each test reads it or transforms frames through
 * its set-ups.
 */
#include "analysis/fft.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "test_support.h"

namespace cadral {
namespace {

class FftTest : public AnalyzerContextTest {};

TEST_F(FftTest, ContextHasFourSetUpsOfTheirLengths) {
    const AnalyzerContext& c = *context_;
    // Spectra have N/2 + 1 bins (513 for 1024, 2049 for 4096), and each `previous` vector holds
    // N/2 zeros before any frame is seen.
    EXPECT_EQ(c.onset.transform.input.size(), 512u);
    EXPECT_EQ(c.onset.window.size(), 512u);
    EXPECT_EQ(c.onset.previous, std::vector<double>(256, 0.0));
    EXPECT_EQ(c.spectral.transform.input.size(), 4096u);
    EXPECT_EQ(c.spectral.previous, std::vector<double>(2048, 0.0));
    EXPECT_EQ(c.mel.transform.input.size(), 1024u);
    EXPECT_EQ(c.mel.transform.spectrum.size(), 513u);
    EXPECT_EQ(c.vocal.transform.spectrum.size(), 2049u);
    EXPECT_EQ(c.onset.window.front(), 0.0);
    EXPECT_EQ(c.onset.window.back(), 0.0);
    EXPECT_EQ(c.mel.window[0], 0.0);
    // The 1024-point mel window is 0 at index 0 and 1 at the centre index 512, and its last sample
    // is above zero, while the onset window is zero at both ends.
    EXPECT_EQ(c.mel.window[512], 1.0);
    EXPECT_GT(c.mel.window.back(), 0.0);
}

// Planning allocates through FFTW's allocator, which aborts when memory runs
// out: only the first context plans, later ones reuse its plans on their own
// buffers.
TEST_F(FftTest, LaterContextsRunThePlansOfTheFirstOnTheirOwnBuffers) {
    AnalyzerContext later = build_analyzer_context();
    EXPECT_EQ(later.onset.transform.plan, context_->onset.transform.plan);
    EXPECT_EQ(later.spectral.transform.plan, context_->spectral.transform.plan);
    EXPECT_EQ(later.mel.transform.plan, context_->mel.transform.plan);
    EXPECT_EQ(later.vocal.transform.plan, context_->vocal.transform.plan);
    // The buffers differ, so equal spectra show that one plan runs correctly on another context's
    // input and output.
    EXPECT_NE(later.vocal.transform.input.data(), context_->vocal.transform.input.data());
    const std::vector<float> frame = sine(4096, 100.0, 4096.0);
    auto mine = transform_frame(later.vocal.transform, frame, later.vocal.window);
    auto first = transform_frame(context_->vocal.transform, frame, context_->vocal.window);
    ASSERT_TRUE(mine && first);
    EXPECT_TRUE(std::equal(mine->begin(), mine->end(), first->begin(), first->end()));
}

#if !defined(__SANITIZE_ADDRESS__)
// Reads the VmSize line, which is given in kB, and returns it in bytes, or 0 if the line is
// absent.
std::size_t mapped_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmSize:")) {
            return std::stoul(line.substr(7)) * 1024;
        }
    }
    return 0;
}

// Caps the address space a little above what the process maps, then builds
// contexts until memory runs out.
[[noreturn]] void build_contexts_until_out_of_memory() {
    std::vector<AnalyzerContext> contexts;
    // The soft limit is the current size plus 16 MiB; the hard limit stays unlimited.
    const rlimit cap{mapped_bytes() + (16U << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &cap);
    try {
        for (;;) {
            contexts.push_back(build_analyzer_context());
        }
    } catch (const std::bad_alloc&) {
        // _exit skips the destructors of the built contexts; the exit code is 0 only if more than
        // two contexts were built before a std::bad_alloc, so failing on the first context, or
        // aborting, fails the test.
        _exit(contexts.size() > 2 ? 0 : 1);
    }
}

TEST_F(FftTest, RunningOutOfMemoryWhileBuildingAContextIsABadAlloc) {
    // EXPECT_EXIT runs this in a child process, so the address-space limit never reaches the other
    // tests.
    EXPECT_EXIT(build_contexts_until_out_of_memory(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(FftTest, FrameOfOnesWithPeriodicHann) {
    FrameTransform& transform = context_->mel.transform;
    const std::vector<float> ones(1024, 1.0f);
    auto spectrum = transform_frame(transform, ones, context_->mel.window);
    ASSERT_TRUE(spectrum);
    // Windowed ones give the window's sum, N/2 = 512, at bin 0 and -N/4 = -256 at bin 1, with
    // nothing from bin 2 up.
    EXPECT_NEAR((*spectrum)[0].real(), 512.0, 1e-9);
    EXPECT_NEAR((*spectrum)[1].real(), -256.0, 1e-9);
    EXPECT_NEAR((*spectrum)[1].imag(), 0.0, 1e-9);
    EXPECT_NEAR(std::abs((*spectrum)[2]), 0.0, 1e-9);
}

TEST_F(FftTest, UnnormalisedForwardSignConvention) {
    // A sine at bin 3 gives X[3] = -i N/2.
    FrameTransform& transform = context_->onset.transform;
    // Three cycles over 512 samples at a rate of 512 put all the energy in bin 3; the flat window
    // leaves the frame unchanged.
    const std::vector<float> frame = sine(512, 3.0, 512.0);
    const std::vector<double> flat(512, 1.0);
    auto spectrum = transform_frame(transform, frame, flat);
    ASSERT_TRUE(spectrum);
    EXPECT_NEAR((*spectrum)[3].real(), 0.0, 1e-4);
    EXPECT_NEAR((*spectrum)[3].imag(), -256.0, 1e-4);
    const std::vector<float> zeros(512, 0.0f);
    spectrum = transform_frame(transform, zeros, flat);
    ASSERT_TRUE(spectrum);
    for (const auto& bin : *spectrum) {
        EXPECT_EQ(std::abs(bin), 0.0);
    }
}

TEST_F(FftTest, LengthMismatchFailsAndKeepsTheSpectrum) {
    FrameTransform& transform = context_->onset.transform;
    const std::vector<float> ones(512, 1.0f);
    ASSERT_TRUE(transform_frame(transform, ones, context_->onset.window));
    // The spectrum from a good call is saved so the test can show that the failing calls leave it
    // as it was.
    const auto before = transform.spectrum;
    const std::vector<float> short_frame(511, 1.0f);
    const std::vector<double> long_window(513, 1.0);
    // A frame one sample short and a window one sample long both fail with the same error.
    for (const auto& result : {transform_frame(transform, short_frame, context_->onset.window),
                               transform_frame(transform, ones, long_window)}) {
        ASSERT_FALSE(result);
        EXPECT_EQ(to_string(result.error()), "dsp failure: FFT frame/window length mismatch");
    }
    EXPECT_EQ(transform.spectrum, before);
}

TEST_F(FftTest, MelFilterbankCheckValues) {
    const std::vector<MelBand>& bands = context_->mel.bands;
    ASSERT_EQ(bands.size(), 128u);
    // The first band starts at bin 1 and spans four bins, with zero weight at both ends; the last
    // band starts at 484 with 28 weights, ending at bin 511 inside the 513 bins.
    EXPECT_EQ(bands[0].first_bin, 1u);
    ASSERT_EQ(bands[0].weights.size(), 4u);
    const double expected[] = {0.0, 0.5115, 0.6455, 0.0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(bands[0].weights[i], expected[i], 5e-5) << i;
    }
    EXPECT_EQ(bands[127].first_bin, 484u);
    EXPECT_EQ(bands[127].weights.size(), 28u);
    for (const MelBand& band : bands) {
        EXPECT_LE(band.first_bin + band.weights.size(), 513u);
        for (const double weight : band.weights) {
            EXPECT_GE(weight, 0.0);
            EXPECT_LE(weight, 1.0);
        }
    }
}

TEST(ReflectPadTest, MirrorsWithoutRepeatingTheEdge) {
    const std::vector<float> x{1, 2, 3, 4, 5};
    // Padding mirrors around the edge sample without repeating it; a pad as large as the input, an
    // empty input or the largest size value gives nullopt.
    EXPECT_EQ(reflect_pad(x, 2), (SampleVector{3, 2, 1, 2, 3, 4, 5, 4, 3}));
    EXPECT_EQ(reflect_pad(x, 3), (SampleVector{4, 3, 2, 1, 2, 3, 4, 5, 4, 3, 2}));
    EXPECT_EQ(reflect_pad(x, 4), std::nullopt);
    EXPECT_EQ(reflect_pad({}, 1), std::nullopt);
    EXPECT_EQ(reflect_pad(x, static_cast<std::size_t>(-1)), std::nullopt);
}

}  // namespace
}  // namespace cadral
