/*
 * Turns a name into an outline and into a pair of sampled edges. statePolygon picks a fixed
 * polygon, stateOutlinePath projects it and fits it into a rectangle, and stateProfile measures
 * the top and bottom of such a path, made at a large size for precision. An unknown name passes
 * through as an empty polygon, then an empty path, then an empty profile. Polygons and profiles
 * live in statics, so the references returned stay valid for later calls.
 */
#include "ui/easy/StateShapes.h"

#include <cmath>
#include <map>

namespace easy
{
namespace
{
using Polygon = std::vector<juce::Point<float>>;

// The points run clockwise with north up, and the first is not repeated at the end, because
// stateOutlinePath closes the shape. The same holds for the other polygons here.
const Polygon& florida()
{
    static const Polygon p { { -87.6f, 31.0f }, { -85.0f, 31.0f }, { -84.86f, 30.71f }, { -82.2f, 30.57f },
                             { -82.0f, 30.78f }, { -81.45f, 30.7f }, { -81.3f, 29.9f }, { -80.9f, 29.0f },
                             { -80.5f, 28.4f }, { -80.55f, 28.0f }, { -80.05f, 26.9f }, { -80.1f, 25.8f },
                             { -80.4f, 25.2f }, { -81.1f, 25.15f }, { -81.7f, 25.9f }, { -82.2f, 26.7f },
                             { -82.7f, 27.5f }, { -82.8f, 28.2f }, { -82.65f, 28.9f }, { -83.3f, 29.5f },
                             { -83.9f, 30.05f }, { -84.4f, 30.0f }, { -85.3f, 29.7f }, { -85.6f, 30.1f },
                             { -86.4f, 30.4f }, { -87.4f, 30.3f }, { -87.6f, 30.4f } };
    return p;
}

const Polygon& texas()
{
    static const Polygon p { { -106.65f, 32.0f }, { -103.06f, 32.0f }, { -103.04f, 36.5f }, { -100.0f, 36.5f },
                             { -100.0f, 34.56f }, { -99.2f, 34.3f }, { -98.1f, 34.1f }, { -97.2f, 33.85f },
                             { -96.2f, 33.8f }, { -95.2f, 33.95f }, { -94.48f, 33.64f }, { -94.04f, 33.55f },
                             { -94.04f, 31.99f }, { -93.53f, 31.1f }, { -93.7f, 30.1f }, { -93.85f, 29.7f },
                             { -94.7f, 29.4f }, { -95.2f, 29.0f }, { -96.4f, 28.4f }, { -97.2f, 27.7f },
                             { -97.4f, 26.9f }, { -97.15f, 25.96f }, { -97.6f, 25.85f }, { -98.2f, 26.06f },
                             { -99.1f, 26.4f }, { -99.5f, 27.5f }, { -100.3f, 28.3f }, { -100.8f, 29.2f },
                             { -101.4f, 29.77f }, { -102.3f, 29.88f }, { -102.7f, 29.7f }, { -103.15f, 28.97f },
                             { -104.0f, 29.3f }, { -104.5f, 29.6f }, { -104.9f, 30.6f }, { -106.0f, 31.4f },
                             { -106.5f, 31.75f } };
    return p;
}

const Polygon& nevada()
{
    static const Polygon p { { -120.0f, 42.0f }, { -114.05f, 42.0f }, { -114.05f, 36.2f },
                             { -114.75f, 36.1f }, { -114.63f, 35.0f }, { -120.0f, 39.0f } };
    return p;
}

const Polygon& arizona()
{
    static const Polygon p { { -114.05f, 37.0f }, { -109.05f, 37.0f }, { -109.05f, 31.33f }, { -111.07f, 31.33f },
                             { -114.8f, 32.5f }, { -114.72f, 32.72f }, { -114.5f, 33.0f }, { -114.7f, 33.4f },
                             { -114.5f, 33.9f }, { -114.14f, 34.3f }, { -114.6f, 34.9f }, { -114.63f, 35.0f },
                             { -114.75f, 36.1f }, { -114.05f, 36.2f } };
    return p;
}

const Polygon& kansas()
{
    static const Polygon p { { -102.05f, 40.0f }, { -95.3f, 40.0f }, { -94.9f, 39.8f },
                             { -94.6f, 39.1f }, { -94.62f, 37.0f }, { -102.05f, 37.0f } };
    return p;
}

const Polygon& mississippi()
{
    static const Polygon p { { -90.3f, 35.0f }, { -88.2f, 35.0f }, { -88.1f, 34.9f }, { -88.45f, 31.9f },
                             { -88.4f, 30.4f }, { -89.6f, 30.2f }, { -89.8f, 30.6f }, { -89.75f, 31.0f },
                             { -91.6f, 31.0f }, { -91.4f, 31.6f }, { -90.9f, 32.3f }, { -91.15f, 33.0f },
                             { -91.2f, 33.7f }, { -90.6f, 34.4f } };
    return p;
}
} // namespace

const std::vector<juce::Point<float>>& statePolygon (const juce::String& name)
{
    // Static, so the reference returned for an unknown name outlives the call.
    static const Polygon none;
    const auto upper = name.toUpperCase();
    // Tested in this order, so a name that merely contains one of them selects it.
    if (upper.contains ("FLORIDA"))
        return florida();
    if (upper.contains ("TEXAS"))
        return texas();
    if (upper.contains ("NEVADA"))
        return nevada();
    if (upper.contains ("ARIZONA"))
        return arizona();
    if (upper.contains ("KANSAS"))
        return kansas();
    if (upper.contains ("MISSISSIPPI"))
        return mississippi();
    return none;
}

void stateOutlinePath (juce::Path& path, const juce::String& name, juce::Rectangle<float> area)
{
    // Cleared before the lookup, so an unknown name leaves an empty path even if the caller passed
    // in a used one. stateProfile tests for that.
    path.clear();
    const auto& poly = statePolygon (name);
    if (poly.empty())
        return;

    float meanLatitude = 0.0f;
    for (auto p : poly)
        meanLatitude += p.y;
    meanLatitude /= (float) poly.size();
    // Equirectangular, corrected at the mean latitude so the shape is not stretched east-west.
    const auto k = std::cos (juce::degreesToRadians (meanLatitude));

    // Latitude grows northwards while y grows downwards, hence the minus. For Kansas the mean
    // latitude is about 38.8 degrees, so k is about 0.78 and 7.45 by 3 degrees become 5.8 by 3.
    path.startNewSubPath (poly[0].x * k, -poly[0].y);
    for (size_t i = 1; i < poly.size(); ++i)
        path.lineTo (poly[i].x * k, -poly[i].y);
    path.closeSubPath();
    path.applyTransform (path.getTransformToScaleToFit (area, true, juce::Justification::centred));
}

// The key is the upper-case name, so spellings that differ only in case share an entry, and an
// unknown name is stored too. Inserting into a std::map does not move existing entries, so
// references handed out earlier stay good. The map has no lock, so callers have to stay on one
// thread, as painting does.
const StateProfile& stateProfile (const juce::String& name)
{
    static std::map<juce::String, StateProfile> cache;
    const auto key = name.toUpperCase();
    if (auto it = cache.find (key); it != cache.end())
        return it->second;

    StateProfile profile;
    juce::Path outline;
    stateOutlinePath (outline, key, { 0.0f, 0.0f, 1000.0f, 1000.0f });
    if (! outline.isEmpty())
    {
        const auto b = outline.getBounds();
        // The fit kept the proportions, so Kansas gives about 3 / 5.8 = 0.52.
        profile.aspect = b.getHeight() / juce::jmax (b.getWidth(), 1.0f);

        // The closed outline as straight edges, normalised to its bounds.
        std::vector<juce::Line<float>> edges;
        auto norm = [b] (float x, float y) {
            return juce::Point<float> ((x - b.getX()) / juce::jmax (b.getWidth(), 1e-6f),
                                       (y - b.getY()) / juce::jmax (b.getHeight(), 1e-6f));
        };
        for (juce::PathFlatteningIterator it (outline); it.next();)
            edges.emplace_back (norm (it.x1, it.y1), norm (it.x2, it.y2));

        profile.lower.resize (97);
        profile.upper.resize (97);
        for (int i = 0; i <= 96; ++i)
        {
            // The ends are pulled in slightly: exactly at 0 or 1 a vertical line only touches the
            // outline, and the test below might find no edge there.
            const auto x = juce::jlimit (0.004f, 0.996f, (float) i / 96.0f);
            bool any = false;
            float top = 0.0f, bottom = 0.0f;
            for (const auto& e : edges)
            {
                const auto a = e.getStart(), c = e.getEnd();
                // The half-open ranges give a corner to just one of two edges that run on in the
                // same direction. They also reject a vertical edge, so the division by c.x - a.x
                // cannot be by zero.
                if (! ((a.x <= x && x < c.x) || (c.x <= x && x < a.x)))
                    continue;
                const auto y = a.y + (x - a.x) / (c.x - a.x) * (c.y - a.y);
                // The smallest y is the top, since y grows downwards. Only the outermost crossings
                // survive, so a bay or overhang between them does not show in the profile.
                top = any ? juce::jmin (top, y) : y;
                bottom = any ? juce::jmax (bottom, y) : y;
                any = true;
            }
            profile.upper[(size_t) i] = top;
            profile.lower[(size_t) i] = bottom;
        }
    }
    return cache.emplace (key, std::move (profile)).first->second;
}
} // namespace easy
