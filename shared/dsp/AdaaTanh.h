#pragma once

namespace ambrelo
{
/** tanh with first-order antiderivative anti-aliasing: the output is the mean of tanh over the
    segment from the previous input to this one, (F(x) - F(lastX)) / (x - lastX), F = ln cosh. */
struct AdaaTanh
{
    /** Below this input step the quotient is ill-conditioned; the midpoint tanh stands in. */
    static constexpr float minStep = 1.0e-5f;
    /** Inputs beyond this are clamped: tanh is flat there, and the quotient stays finite. */
    static constexpr float inputLimit = 1.0e6f;

    float lastX = 0.0f;
    /** F(lastX); kept in double because the quotient of two close values of F loses most of a
        float's digits for small steps at high levels. Owners that rest the shaper on a point
        write both lastX and this. */
    double lastF = 0.0;
    /** Set by a step below minStep, which needs no F: lastF is then F(lastX), computed when the
        next long step needs it (the same value the step would have stored). A fresh or reset
        shaper rests at 0 this way too: F(0) as computed is not exactly 0, and a first long step
        measured from 0 instead of F(0) would be off by that over the (possibly tiny) step. */
    bool lastFPending = true;
    /** The last two midpoints of short steps and std::tanh of them (a memo: valid whatever the
        state, and a zero step's midpoint is its input). */
    float heldX[2] {};
    float heldTanh[2] {};
    /** Behind those, std::tanh of earlier midpoints by the low bits of their pattern (a resting
        stage's midpoints keep to a few dozen neighbouring floats): a midpoint is looked up by its
        exact bits, so an entry gives what std::tanh gives. Every entry starts as tanh(+0) = +0. */
    static constexpr int memoSize = 64;
    unsigned int memoBits[memoSize] {};
    float memoTanh[memoSize] {};

    /** ln cosh v = |v| + log1p(exp(-2|v|)) - ln 2, without overflow for large |v|. */
    static double antiderivative (double v) noexcept;

    float process (float x) noexcept;
    /** process on four shapers at once, each with its own input: the same results and states bit
        for bit, with the antiderivatives and quotients of long steps computed two at a time. */
    static void processFour (AdaaTanh (&shapers)[4], const float (&x)[4], float (&y)[4]) noexcept;
    /** process on each of n inputs in turn (in and out may be the same): the same results and
        state bit for bit, with the antiderivatives and quotients of the run's long steps computed
        several at a time. */
    void processRun (const float* in, float* out, int n) noexcept;
    void reset() noexcept { lastX = 0.0f; lastF = 0.0; lastFPending = true; }

private:
    float shortStep (float x) noexcept;
    /** The stretch a run works in, and the most steps shortRun takes. */
    static constexpr int maxShortRun = 128;
    /** shortStep on x[1..m] in turn (m <= maxShortRun) after x[0], which is lastX: the same
        results and state bit for bit. */
    void shortRun (const float* x, float* out, int m) noexcept;
};
} // namespace ambrelo
