/*
 * Estimates each frame's encoding cost from an evenly spaced sample of frames. Measure reads one
 * frame every Stride frames, keeps a running count of silent channels, then weighs each entry by
 * its own silence and the silence among nearby entries. At maps any frame to the entry covering
 * it.
 */
#include "FrameCosts.h"

#include "InputReader.h"
#include "SegmentPlan.h"

#include <algorithm>

namespace {

// About this many bytes of the inputs are looked at, however long and wide they are.
constexpr std::uint64_t LookBytes = std::uint64_t{16} << 20;

} // namespace

double TFrameCosts::At(std::int64_t frame) const {
    // Unmeasured or empty costs give every frame the same weight, 1.
    if (Cost.empty())
        return 1;
    // Frames past the last sampled entry take that entry's cost.
    const auto i = static_cast<std::size_t>(frame / Stride);
    return Cost[std::min(i, Cost.size() - 1)];
}

bool TFrameCosts::Measure(const TInputSequence& inputs, TFrameCosts& costs, std::string& error) {
    constexpr std::int64_t frame = TSegmentPlan::FrameSamples;
    const auto total = static_cast<std::int64_t>(inputs.TotalFrames());
    const std::int64_t frames = (total + frame - 1) / frame;
    const int channels = inputs.Channels();
    std::uint64_t bytes = 0;
    for (const auto& in : inputs.Inputs())
        bytes += in.Frames * static_cast<std::uint64_t>(in.Format.BlockAlign());
    // For example, 48 MiB of input gives Stride 3, so every third frame is read; under 32 MiB
    // every frame is read.
    costs.Stride = static_cast<std::int64_t>(std::max<std::uint64_t>(1, bytes / LookBytes));
    costs.Cost.clear();
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels),
                                           std::vector<float>(static_cast<std::size_t>(frame)));
    std::vector<float*> to;
    for (auto& p : planes)
        to.push_back(p.data());
    TInputReader reader(inputs);
    // Silent channels before each entry, and so within any run of entries.
    std::vector<std::int64_t> silentBefore = {0};
    for (std::int64_t f = 0; f < frames; f += costs.Stride) {
        const std::int64_t first = f * frame;
        // The stream's last frame may be partial, so only its n samples are read and tested.
        const int n = static_cast<int>(std::min(frame, total - first));
        if (!reader.Seek(static_cast<std::uint64_t>(first)) || !reader.Read(to.data(), n)) {
            error = reader.Error();
            return false;
        }
        // A prefix sum, so the silent count over any run of entries is one subtraction.
        silentBefore.push_back(
            silentBefore.back() + std::count_if(planes.begin(), planes.end(), [n](const auto& p) {
                return std::all_of(p.begin(), p.begin() + n, [](float v) { return v == 0; });
            }));
    }
    const auto silent = [&](std::size_t from, std::size_t past) {
        return static_cast<double>(silentBefore[past] - silentBefore[from]);
    };
    const std::size_t entries = silentBefore.size() - 1;
    const auto near =
        static_cast<std::size_t>(std::max<std::int64_t>(1, NearFrames / costs.Stride));
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t from = i > near ? i - near : 0;
        const std::size_t past = std::min(entries, i + near + 1);
        const double share = silent(from, past) / static_cast<double>((past - from) * channels);
        const double quiet = silent(i, i + 1);
        const double cost =
            quiet * SilentChannel + (channels - quiet) * (1 + SilenceNearby * share);
        costs.Cost.push_back(static_cast<float>(cost / channels));
    }
    return true;
}
