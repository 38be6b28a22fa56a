#include "ui/ModuleRowLayout.h"

#include <vector>

namespace ambrelo
{
namespace
{
constexpr int gap = 11;

float rowWeight (const Module& m)
{
    // Room for the title and the IN switch beside the card's own content.
    auto w = m.preferredWeight() + 0.85f + m.extraWeight;
    if (m.getInSwitch() != nullptr)
        w += 0.85f;
    return w + 0.6f * (float) juce::jlimit (0, 5, m.getTitle().length() - 4);
}

/** Each card's width: its weight's share, except that a card whose share would cut its title
    gets the width the title needs, the others sharing the rest by weight. When not even the
    titles fit, the plain shares stand. */
std::vector<float> cardWidths (const ModuleRow& modules, float share)
{
    const auto n = modules.size();
    std::vector<float> weights (n), widths (n, 0.0f);
    std::vector<bool> pinned (n, false);
    for (size_t i = 0; i < n; ++i)
        weights[i] = rowWeight (*modules[i]);

    for (size_t round = 0; round <= n; ++round)
    {
        float free = share, weightLeft = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            if (pinned[i])
                free -= widths[i];
            else
                weightLeft += weights[i];
        }
        bool changed = false;
        for (size_t i = 0; i < n; ++i)
        {
            if (pinned[i])
                continue;
            widths[i] = weightLeft > 0.0f ? weights[i] * free / weightLeft : 0.0f;
            const auto need = (float) modules[i]->minimumWidth();
            if (widths[i] < need)
            {
                widths[i] = need;
                pinned[i] = true;
                changed = true;
            }
        }
        if (! changed)
        {
            if (free >= 0.0f)
                return widths;
            break;
        }
    }

    float sum = 0.0f;
    for (auto w : weights)
        sum += w;
    for (size_t i = 0; i < n; ++i)
        widths[i] = sum > 0.0f ? weights[i] * share / sum : 0.0f;
    return widths;
}
} // namespace

void layoutModuleRow (juce::Rectangle<int> rect, const ModuleRow& modules)
{
    if (modules.empty())
        return;
    const auto share = (float) (rect.getWidth() - gap * ((int) modules.size() - 1));
    const auto widths = cardWidths (modules, share);

    auto x = (float) rect.getX();
    for (size_t i = 0; i < modules.size(); ++i)
    {
        const auto left = juce::roundToInt (x);
        modules[i]->setBounds (left, rect.getY(), juce::roundToInt (x + widths[i]) - left, rect.getHeight());
        x += widths[i] + (float) gap;
    }
}
} // namespace ambrelo
