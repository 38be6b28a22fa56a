#include "dsp/AdaaTanh.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ambrelo
{
namespace
{
/** log1p (exp (-2a)) for 0 <= a < limit as a polynomial per piece of the range: a dozen
    multiply-adds instead of two library calls, within a unit in the last place of the library's
    value. The pieces are fitted in extended precision so that the fit's own rounding stays below
    that. */
struct SoftplusTable
{
    static constexpr int degree = 11;
    static constexpr double width = 0.25;
    /** Beyond this exp (-2a) is below half a unit in the last place of a: a + it is a itself. */
    static constexpr double limit = 18.5;
    static constexpr int pieces = 75;

    std::array<std::array<double, degree + 1>, pieces> coefficients {};

    SoftplusTable()
    {
        using Wide = long double;
        constexpr int n = degree + 1;
        constexpr Wide pi = 3.14159265358979323846264338L;
        // Chebyshev polynomials T_k as monomials, to turn each piece's series into Horner form.
        std::array<std::array<Wide, n>, n> chebyshev {};
        chebyshev[0][0] = 1.0;
        chebyshev[1][1] = 1.0;
        for (int k = 2; k < n; ++k)
            for (int i = 0; i < n; ++i)
                chebyshev[(size_t) k][(size_t) i] = (i > 0 ? 2.0L * chebyshev[(size_t) k - 1][(size_t) i - 1] : 0.0L)
                                                    - chebyshev[(size_t) k - 2][(size_t) i];

        for (int p = 0; p < pieces; ++p)
        {
            const Wide centre = ((Wide) p + 0.5L) * (Wide) width, radius = 0.5L * (Wide) width;
            std::array<Wide, n> series {};
            for (int k = 0; k < n; ++k)
            {
                Wide sum = 0.0L;
                for (int j = 0; j < n; ++j)
                {
                    const Wide angle = pi * ((Wide) j + 0.5L) / n;
                    sum += std::log1p (std::exp (-2.0L * (centre + radius * std::cos (angle)))) * std::cos ((Wide) k * angle);
                }
                series[(size_t) k] = (k == 0 ? 1.0L : 2.0L) * sum / n;
            }
            std::array<Wide, n> monomial {};
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < n; ++i)
                    monomial[(size_t) i] += series[(size_t) k] * chebyshev[(size_t) k][(size_t) i];
            // In powers of (a - centre) rather than of the unit variable.
            Wide scale = 1.0L;
            for (int i = 0; i < n; ++i)
            {
                coefficients[(size_t) p][(size_t) i] = (double) (monomial[(size_t) i] * scale);
                scale /= radius;
            }
        }
    }

    double operator() (double a) const noexcept
    {
        const int p = (int) (a * (1.0 / width));
        const double d = a - (p + 0.5) * width;
        const auto& c = coefficients[(size_t) p];
        double y = c[degree];
        // Unrolled: the same operations in the same order, without the loop's own work.
#pragma GCC unroll 16
        for (int i = degree - 1; i >= 0; --i)
            y = y * d + c[(size_t) i];
        return y;
    }
};

// Built when the library loads, before any audio thread runs.
const SoftplusTable softplus;

inline double lnCosh (double v) noexcept
{
    const double a = std::abs (v);
    if (! (a < SoftplusTable::limit))
        return a - (double) 0.6931472f;
    return a + softplus (a) - (double) 0.6931472f;
}
} // namespace

double AdaaTanh::antiderivative (double v) noexcept
{
    return lnCosh (v);
}

float AdaaTanh::process (float x) noexcept
{
    // NaN becomes silence and infinities the clamp, so the state never holds either.
    if (std::isnan (x)) [[unlikely]]
        x = 0.0f;
    x = std::clamp (x, -inputLimit, inputLimit);

    if (std::abs (x - lastX) < minStep)
    {
        // A short step reads no antiderivative, so F(x) is left until a long step needs it.
        // Near rest (a quiet or silent input through a biased stage) the midpoints keep coming
        // back to the same few values: the last two tanh values are kept.
        const float mid = 0.5f * (x + lastX);
        float y;
        if (mid == heldX[0])
            y = heldTanh[0];
        else if (mid == heldX[1])
            y = heldTanh[1];
        else
        {
            y = std::tanh (mid);
            heldX[1] = heldX[0];
            heldTanh[1] = heldTanh[0];
            heldX[0] = mid;
            heldTanh[0] = y;
        }
        lastX = x;
        lastFPending = true;
        return y;
    }

    if (lastFPending)
    {
        lastF = lnCosh (lastX);
        lastFPending = false;
    }
    const double fx = lnCosh (x);
    const float y = (float) ((fx - lastF) / ((double) x - (double) lastX));
    lastX = x;
    lastF = fx;
    return y;
}
} // namespace ambrelo
