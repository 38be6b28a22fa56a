// The built "Ambrelo Drum Bus.vst3", loaded as a user's host loads it.
#include "PluginHost.h"
#include "plugins/drumbus/BusParamCases.h"
#include "support/Plugins.h"

#include <gtest/gtest.h>

#ifdef AMBRELO_BUNDLE_DRUMBUS
using namespace ambrelo;

// What the host sees of every parameter, in order: ID, name, unit, default and steps.
TEST (DrumBusBundle, ShowsItsParametersAsTheTableSays)
{
    auto bus = test::loadBundle (AMBRELO_BUNDLE_DRUMBUS, 48000, 512);
    ASSERT_NE (bus, nullptr);
    const auto& params = bus->getParameters();
    ASSERT_EQ (params.size(), (int) std::size (test::drumbus::busParams));
    for (int i = 0; i < params.size(); ++i)
    {
        const auto& c = test::drumbus::busParams[i];
        SCOPED_TRACE (c.id);
        EXPECT_EQ (host::findParameter (*bus, c.id), params[i]);
        EXPECT_EQ (params[i]->getName (100), c.name);
        EXPECT_EQ (params[i]->getLabel(), c.label);
        const juce::NormalisableRange<float> range (c.start, c.end, c.step, c.skew);
        EXPECT_NEAR (params[i]->getDefaultValue(), range.convertTo0to1 (c.def), 1.0e-4f);
        if (c.kind != test::drumbus::F)
        {
            EXPECT_EQ (params[i]->getNumSteps(), (int) (c.end - c.start) + 1);
        }
    }
    EXPECT_EQ (host::findParameter (*bus, "noSuchId"), nullptr);
}
#endif
