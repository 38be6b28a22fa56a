#pragma once

#include "UiTestSupport.h"

#include "ui/EditorFrame.h"

#include <memory>
#include <set>
#include <vector>

namespace ambrelo::test
{
/** The fixture of a plug-in's editor tests: one processor, and helpers that open its editor and
    find its cards and knobs. They use only what every editor has from EditorFrame. */
template <typename Processor, typename Editor>
class EditorTest : public UiTest
{
protected:
    /** A new editor as the host makes one; its own timers stay off, ticks are driven by hand. */
    static std::unique_ptr<Editor> open (Processor& p)
    {
        std::unique_ptr<Editor> e (dynamic_cast<Editor*> (p.createEditor()));
        EXPECT_NE (e, nullptr);
        if (e != nullptr)
            e->stopTimer();
        return e;
    }
    std::unique_ptr<Editor> open() { return open (processor); }

    static void clickDeep (Editor& e, bool on)
    {
        e.getDeepButton().setToggleState (on, juce::dontSendNotification);
        e.getDeepButton().onClick();
    }

    static void clickSuperEasy (Editor& e, bool on)
    {
        e.getSuperEasyButton().setToggleState (on, juce::dontSendNotification);
        e.getSuperEasyButton().onClick();
    }

    static std::vector<Module*> cards (Editor& e)
    {
        std::vector<Module*> all;
        for (int row = 1; row <= 3; ++row)
            for (const auto& m : e.getRow (row))
                all.push_back (m.get());
        return all;
    }

    static ParamKnob* knob (Editor& e, const juce::String& id)
    {
        for (auto* m : cards (e))
            for (const auto& k : m->getKnobs())
                if (k->getParamID() == id)
                    return k.get();
        return nullptr;
    }

    static Module* card (Editor& e, const juce::String& title)
    {
        for (auto* m : cards (e))
            if (m->getTitle() == title)
                return m;
        return nullptr;
    }

    /** The knobs that light and the cards that glow ("#" + title) right now. */
    static std::set<juce::String> lit (Editor& e)
    {
        std::set<juce::String> on;
        for (auto* m : cards (e))
        {
            if (m->isGlowing())
                on.insert ("#" + m->getTitle());
            for (const auto& k : m->getKnobs())
                if (k->isHighlighted())
                    on.insert (k->getParamID());
        }
        return on;
    }

    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    Processor processor;
};
} // namespace ambrelo::test
