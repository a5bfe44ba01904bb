#pragma once

#include "InputSequence.h"

#include <cstdint>
#include <string>
#include <vector>

// What encoding each frame of the stream costs, relative to a frame of sound in every channel,
// so that the cuts give every thread as much work. FFmpeg's encoder spends within a third as
// much on any channel with sound in it, loud or faint, tone or noise, and a sixth of that on
// one of digital silence; but its rate control gives the bits that silence leaves unused to the
// sound around it, and sound given more bits costs more: in bursts between silence, several
// times what the same sound costs heard throughout. These are the differences worth finding
// before the encode. A sample of the frames, evenly spaced, stands for the others, so the look
// costs little whatever the input's size.
struct TFrameCosts {
    // A silent channel of a frame, against one with sound.
    static constexpr double SilentChannel = 0.15;
    // What a channel of sound costs more for each share of silence among the channel frames
    // around it, within NearFrames either way.
    static constexpr double SilenceNearby = 2;
    static constexpr std::int64_t NearFrames = 64;

    // Frames each entry stands for, from frame Stride * i on.
    std::int64_t Stride = 1;
    std::vector<float> Cost;

    // The cost of each frame, the same for all without entries.
    double At(std::int64_t frame) const;
    // Reads the frames to look at; false with error set when an input cannot be read.
    static bool Measure(const TInputSequence& inputs, TFrameCosts& costs, std::string& error);
};
