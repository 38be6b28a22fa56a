#include "ui/ModuleRowLayout.h"

namespace ambrelo
{
namespace
{
constexpr int gap = 11;

float rowWeight (const Module& m)
{
    // Room for the title and the IN switch beside the card's own content.
    auto w = m.preferredWeight() + 0.85f;
    if (m.getInSwitch() != nullptr)
        w += 0.85f;
    return w + 0.6f * (float) juce::jlimit (0, 5, m.getTitle().length() - 4);
}
} // namespace

void layoutModuleRow (juce::Rectangle<int> rect, const ModuleRow& modules)
{
    if (modules.empty())
        return;
    float sum = 0.0f;
    for (const auto& m : modules)
        sum += rowWeight (*m);
    const auto share = (float) (rect.getWidth() - gap * ((int) modules.size() - 1));

    auto x = (float) rect.getX();
    for (const auto& m : modules)
    {
        const auto w = sum > 0.0f ? rowWeight (*m) * share / sum : 0.0f;
        const auto left = juce::roundToInt (x);
        m->setBounds (left, rect.getY(), juce::roundToInt (x + w) - left, rect.getHeight());
        x += w + (float) gap;
    }
}
} // namespace ambrelo
