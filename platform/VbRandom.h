#pragma once

#include <cstdint>

namespace platform {

/// Stands for the pseudo-random generator of the Visual Basic run-time (Rnd and Randomize),
/// reproduced bit for bit so that values encrypted by existing installations decrypt.
/// The state is a 24-bit integer; each object is an independent generator.
class VbRandom {
public:
    /// The state of a freshly started run-time.
    static constexpr uint32_t kInitialState = 327680;

    /// Rnd without argument: steps the generator and returns state / 2^24.
    float Next();
    /// Rnd(n): a negative n first restarts the sequence from n's single-precision bits; a
    /// non-zero n steps once; zero returns the last number again.
    float Draw(float n);
    /// Randomize m: folds the high 32 bits of m's double representation into the state
    /// without restarting the sequence.
    void Mix(double m);

    uint32_t State() const { return state_; }

private:
    void Step();
    float Current() const;

    uint32_t state_ = kInitialState;
};

}  // namespace platform
