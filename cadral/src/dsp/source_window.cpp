#include "dsp/source_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/counting.h"

namespace cadral {
namespace {

// Zeros beyond a source's edge would make the stretcher hear the sound stop
// there, and its output would dip towards the edge. Repeating the edge
// instead keeps a steady sound going as it was: the period is where the
// last (or first) frames best match the frames one period further in.
constexpr double kShortestPeriodSeconds = 0.01;
constexpr double kLongestPeriodSeconds = 0.04;
constexpr double kMatchSeconds = 0.01;

// The frames of one edge of a source, per channel, counted from the edge
// inwards: element 0 is the first (or last) frame.
struct Edge {
    std::vector<std::vector<float>> channels;
    std::uint64_t period = 0;

    // The continuation `distance` frames out (1 is the frame next to the edge).
    float beyond(std::size_t c, std::uint64_t distance) const {
        return channels[c][period - 1 - (distance - 1) % period];
    }
};

// Above 48 kHz the search steps over frames, so that its cost does not grow
// with the square of the rate.
std::uint64_t best_period(const Edge& edge, std::uint64_t match, std::uint64_t shortest,
                          std::uint64_t longest, std::uint64_t stride) {
    std::uint64_t best = longest;
    double best_score = -2.0;
    for (std::uint64_t period = shortest; period <= longest; period += stride) {
        double cross = 0.0, near = 0.0, far = 0.0;
        for (const std::vector<float>& x : edge.channels) {
            for (std::uint64_t d = 0; d < match; d += stride) {
                cross += static_cast<double>(x[d]) * x[d + period];
                near += static_cast<double>(x[d]) * x[d];
                far += static_cast<double>(x[d + period]) * x[d + period];
            }
        }
        const double score = near > 0.0 && far > 0.0 ? cross / std::sqrt(near * far) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = period;
        }
    }
    return best;
}

// `n` >= 1 frames in every channel.
Edge edge_of(const AudioBuffer& source, bool at_end) {
    const std::uint64_t n = source.frame_count();
    const std::uint32_t rate = source.sample_rate;
    const std::uint64_t match = std::min(frames_in(kMatchSeconds, rate), n / 2);
    const std::uint64_t longest = std::min(frames_in(kLongestPeriodSeconds, rate), n - match);
    const std::uint64_t shortest =
        std::clamp<std::uint64_t>(frames_in(kShortestPeriodSeconds, rate), 1, longest);
    Edge edge;
    const std::uint64_t span = match + longest;
    for (const SampleVector& channel : source.channels) {
        std::vector<float>& inwards = edge.channels.emplace_back(span);
        for (std::uint64_t d = 0; d < span; ++d) {
            inwards[d] = played_sample(at_end ? channel[n - 1 - d] : channel[d]);
        }
    }
    const std::uint64_t stride = std::max<std::uint64_t>(rate / 48000, 1);
    edge.period = match == 0 ? longest : best_period(edge, match, shortest, longest, stride);
    return edge;
}

}  // namespace

AudioBuffer copy_window_with_context(const AudioBuffer& source, std::uint64_t start,
                                     std::uint64_t count, std::uint64_t before,
                                     std::uint64_t after) {
    const std::uint64_t lead = std::min(start, before);
    const std::uint64_t first = start - lead;
    // Every source sample enters the render here.
    AudioBuffer window = copy_frame_window(source, first, lead + count + after);
    for (SampleVector& channel : window.channels) {
        std::ranges::transform(channel, channel.begin(), played_sample);
    }
    const std::uint64_t n = source.frame_count();

    // Frames [n, n + after) of the source, where they are context after a
    // window that reaches no further than the source's end: past the end
    // the window itself is silence, and so is what follows it.
    if (n > 0 && after > 0 && start <= n && count <= n - start && n - start - count < after) {
        const Edge edge = edge_of(source, true);
        const std::uint64_t to = start + count + after;
        for (std::size_t c = 0; c < window.channel_count(); ++c) {
            for (std::uint64_t f = n; f < to; ++f) {
                window.channels[c][f - first] = edge.beyond(c, f - n + 1);
            }
        }
    }
    // Frames before the source's first one.
    const std::uint64_t missing = before - lead;
    if (missing > 0) {
        for (SampleVector& channel : window.channels) {
            channel.insert(channel.begin(), missing, 0.0f);
        }
    }
    if (n > 0 && missing > 0) {
        const Edge edge = edge_of(source, false);
        for (std::size_t c = 0; c < window.channel_count(); ++c) {
            for (std::uint64_t d = 1; d <= missing; ++d) {
                window.channels[c][missing - d] = edge.beyond(c, d);
            }
        }
    }
    return window;
}

}  // namespace cadral
