#pragma once

#include "UiTestSupport.h"

#include "bus/SyncLink.h"
#include "ui/EditorFrame.h"
#include "ui/Vaikutukset.h"

#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <vector>

namespace ambrelo::test
{
/** Hands out an editor's help texts by key, remembering which were asked for, and checks a card's
    widgets against them: the card, its knobs, its in switch and its choice row. */
class HelpTextCheck
{
public:
    explicit HelpTextCheck (const HelpTexts& texts) : help (texts) {}

    /** The text for key; a missing entry comes back as a text no widget shows. */
    juce::String text (const juce::String& key)
    {
        const auto it = help.find (key);
        if (it == help.end())
            return "<no entry for " + key + ">";
        used.insert (key);
        return juce::String::fromUTF8 (it->second);
    }

    void card (Module& m, bool hasCardText)
    {
        if (hasCardText)
        {
            EXPECT_EQ (m.getTooltip(), text ("#" + m.getTitle()));
        }
        else
        {
            EXPECT_TRUE (m.getTooltip().isEmpty()) << m.getTitle();
        }
        for (const auto& k : m.getKnobs())
        {
            EXPECT_EQ (k->getTooltip(), text (k->getParamID()));
            if (sliders)
            {
                EXPECT_EQ (k->getSlider().getTooltip(), text (k->getParamID()));
            }
        }
        if (auto* in = m.getInSwitch())
        {
            if (generatedSwitches.count (m.getOnParamID()) > 0)
            {
                EXPECT_EQ (in->getTooltip(), "Switches the " + m.getTitle() + " module in or out.");
            }
            else
            {
                EXPECT_EQ (in->getTooltip(), text (m.getOnParamID())) << m.getTitle();
            }
        }
        if (auto* choice = m.getChoiceRow())
        {
            for (const auto& b : choice->getButtons())
                EXPECT_EQ (b->getTooltip(), text (m.getChoiceParamID()));
        }
    }

    void expectEveryTextUsed() const { EXPECT_EQ (used.size(), help.size()) << "help texts no widget shows"; }

    void expectValidUtf8() const
    {
        for (const auto& [key, t] : help)
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (t, (int) std::strlen (t))) << key;
    }

    /** The knobs' sliders carry the text too. */
    bool sliders = false;
    /** In switches without an entry of their own: their text is made from the card's title. */
    std::set<juce::String> generatedSwitches;

private:
    const HelpTexts& help;
    std::set<juce::String> used;
};

/** A sync link's fields as the audio thread and the analyser store them, and what the sync lamp
    shows for them. */
struct SyncLampCase
{
    bool active, reference;
    int analyserState;
    float polarity;
    int shown;
    const char* text;
};

/** A place of a Super Easy macro and the value, in the parameter's own units, one of its
    parameters takes there. */
struct MacroCase
{
    size_t macro;
    float position;
    const char* id;
    float expected;
};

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

    /** One view of a size table: "normal", "deep" or "easy", and its size at scale 1. */
    struct View
    {
        const char* name;
        int baseW, baseH;
    };

    /** An editor on p opened in a view at a stored scale, as a saved state reopens it. */
    static std::unique_ptr<Editor> openIn (Processor& p, const char* view, double scale)
    {
        p.apvts.state.setProperty ("uiNakyma", juce::String (view) == "easy" ? 1 : 0, nullptr);
        p.apvts.state.setProperty ("uiSkaala", scale, nullptr);
        auto e = open (p);
        if (e != nullptr && juce::String (view) == "deep")
            clickDeep (*e, true);
        return e;
    }

    static juce::String viewAt (const char* view, double scale) { return juce::String (view) + " at " + juce::String (scale); }

    /** The base size of the view, and the editor's own size at the scale shown. */
    static void expectSize (Editor& e, const View& v, double shown, const juce::String& where)
    {
        EXPECT_EQ (e.getBaseWidth(), v.baseW) << where;
        EXPECT_EQ (e.getBaseHeight(), v.baseH) << where;
        EXPECT_EQ (e.getWidth(), juce::roundToInt (v.baseW * shown)) << where;
        EXPECT_EQ (e.getHeight(), juce::roundToInt (v.baseH * shown)) << where;
    }

    /** The canvas keeps the base size and is scaled as a whole; the host may resize within the
        limits at the view's own aspect; the state keeps the scale shown. */
    static void expectScaledCanvas (Editor& e, Processor& p, const View& v, double shown, const juce::String& where)
    {
        EXPECT_EQ (e.getKangas().getBounds(), juce::Rectangle<int> (0, 0, v.baseW, v.baseH)) << where;
        EXPECT_NEAR (e.getKangas().getTransform().mat00, shown, 0.001) << where;
        EXPECT_NEAR (e.getKangas().getTransform().mat11, shown, 0.001) << where;

        auto* c = e.getConstrainer();
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getMinimumWidth(), juce::roundToInt (0.6 * v.baseW)) << where;
        EXPECT_EQ (c->getMaximumWidth(), juce::roundToInt (2.2 * v.baseW)) << where;
        EXPECT_EQ (c->getMinimumHeight(), juce::roundToInt (0.6 * v.baseH)) << where;
        EXPECT_EQ (c->getMaximumHeight(), juce::roundToInt (2.2 * v.baseH)) << where;
        EXPECT_DOUBLE_EQ (c->getFixedAspectRatio(), (double) v.baseW / v.baseH) << where;
        EXPECT_NEAR ((double) p.apvts.state.getProperty ("uiSkaala"), shown, 0.001) << where;
    }

    /** The editor rendered at its own size: painted up to its last pixel. */
    static juce::Image expectOpaqueToTheCorner (Editor& e, const juce::String& where)
    {
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (image.getWidth() - 1, image.getHeight() - 1).getAlpha(), 255) << where;
        return image;
    }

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

    /** Sets the link to each case in turn and ticks the lamp: it shows the case's state and text. */
    static void expectSyncLamp (Editor& e, virveli::SyncLink& link, std::span<const SyncLampCase> cases)
    {
        auto& lamp = e.getSyncLamp();
        lamp.stopTimer();
        for (const auto& c : cases)
        {
            link.syncActive = c.active;
            link.isReference = c.reference;
            link.analyser.state = c.analyserState;
            link.analyser.polarity = c.polarity;
            lamp.timerCallback();
            EXPECT_EQ (lamp.getState(), c.shown) << c.text;
            EXPECT_EQ (lamp.getText(), juce::String::fromUTF8 (c.text));
        }
    }

    /** Moves each case's macro to its place: the parameter reads the case's value, to within
        tolerance (half a step of the parameter's grid). */
    void expectMacroCurves (Editor& e, std::span<const MacroCase> cases, float tolerance)
    {
        auto& nuppis = e.getNakyma()->getNuppis();
        for (const auto& c : cases)
        {
            ASSERT_LT (c.macro, nuppis.size());
            nuppis[c.macro]->getSlider().setValue (c.position, juce::sendNotificationSync);
            EXPECT_NEAR (value (c.id), c.expected, tolerance) << "macro " << c.macro << " at " << c.position << ": " << c.id;
        }
    }

    /** The parameter IDs the cards show: their knobs, in switches and choice rows. */
    static std::set<juce::String> shownParameterIDs (Editor& e)
    {
        std::set<juce::String> shown;
        for (auto* m : cards (e))
        {
            for (const auto& k : m->getKnobs())
                shown.insert (k->getParamID());
            if (m->getOnParamID().isNotEmpty())
                shown.insert (m->getOnParamID());
            if (m->getChoiceParamID().isNotEmpty())
                shown.insert (m->getChoiceParamID());
        }
        return shown;
    }

    /** The influence table written out an entry a line, "source: target target", against the
        lines the test writes by hand. */
    static void expectInfluenceLines (const std::vector<Vaikutus>& table, std::span<const char* const> expected)
    {
        ASSERT_EQ (table.size(), expected.size());
        for (size_t i = 0; i < table.size(); ++i)
        {
            juce::String line = table[i].source + ":";
            for (const auto& t : table[i].targets)
                line << " " << t;
            EXPECT_EQ (line, juce::String (expected[i])) << "entry " << i + 1;
        }
    }

    /** Hovers every entry's source in turn: it lights exactly its targets, each of which the editor
        shows, and leaving it lights nothing. With inHomeAccent the targets light in the accent
        of the hovered knob's own card. */
    static void expectInfluenceLights (Editor& e, const std::vector<Vaikutus>& table, bool inHomeAccent)
    {
        for (const auto& entry : table)
        {
            auto* source = knob (e, entry.source);
            ASSERT_NE (source, nullptr) << entry.source;
            ASSERT_TRUE (source->onInfluence) << entry.source;
            std::set<juce::String> expected;
            for (const auto& t : entry.targets)
            {
                EXPECT_TRUE (t.startsWith ("#") ? card (e, t.substring (1)) != nullptr : knob (e, t) != nullptr)
                    << entry.source << " names no " << t;
                expected.insert (t);
            }

            source->onInfluence (entry.source, true);
            EXPECT_EQ (lit (e), expected) << entry.source;
            if (inHomeAccent)
            {
                Module* home = nullptr;
                for (auto* m : cards (e))
                    for (const auto& k : m->getKnobs())
                        if (k.get() == source)
                            home = m;
                for (const auto& t : entry.targets)
                {
                    const auto colour = t.startsWith ("#") ? card (e, t.substring (1))->getGlowColour()
                                                           : knob (e, t)->getHighlightColour();
                    EXPECT_EQ (colour, home->getAccent()) << entry.source << " -> " << t;
                }
            }
            source->onInfluence (entry.source, false);
            EXPECT_TRUE (lit (e).empty()) << entry.source;
        }
    }

    /** A knob that is the source of no entry lights nothing; the Super Easy cards' knobs take no
        part at all. */
    static void expectSourceOfNoEntryLightsNothing (Editor& e, const juce::String& id)
    {
        auto* k = knob (e, id);
        ASSERT_NE (k, nullptr) << id;
        ASSERT_TRUE (k->onInfluence) << id;
        k->onInfluence (id, true);
        EXPECT_TRUE (lit (e).empty()) << id;
        for (const auto& m : e.getNakyma()->getExtraModules())
            for (const auto& extra : m->getKnobs())
                EXPECT_FALSE (extra->onInfluence) << extra->getParamID();
    }

    float value (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    juce::RangedAudioParameter& param (const char* id) { return *processor.apvts.getParameter (id); }

    Processor processor;
};
} // namespace ambrelo::test
