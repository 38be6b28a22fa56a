#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <span>
#include <string_view>

namespace ambrelo
{
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** A float parameter with its unit label; the ID is also the automation name and the state key. */
void addFloatParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                    juce::NormalisableRange<float> range, float defaultValue, const juce::String& label);

void addBoolParam (ParameterLayout& layout, const juce::String& id, const juce::String& name, bool defaultValue);

void addChoiceParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                     const juce::StringArray& choices, int defaultIndex);

//==============================================================================
enum class ParamKind
{
    real,
    toggle,
    choice
};

/** One row of a plug-in's parameter table: all the host sees of one parameter. A table lists its
    rows in the host's order; IDs, order, ranges and defaults are stored in users' projects. */
struct ParamSpec
{
    const char* id = "";
    const char* name = "";
    ParamKind kind = ParamKind::real;
    // A float's range; switches and choices have their own.
    float start = 0.0f, end = 1.0f, step = 1.0f, skew = 1.0f;
    /** Plain: a float's value, a switch's 0 or 1, a choice's index. */
    float defaultValue = 0.0f;
    /** A float's unit label. */
    const char* unit = "";
    std::span<const char* const> choices {};
};

constexpr ParamSpec floatParam (const char* id, const char* name, float start, float end, float step, float skew,
                                float defaultValue, const char* unit)
{
    return { id, name, ParamKind::real, start, end, step, skew, defaultValue, unit, {} };
}

constexpr ParamSpec boolParam (const char* id, const char* name, bool defaultOn)
{
    return { id, name, ParamKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f, "", {} };
}

constexpr ParamSpec choiceParam (const char* id, const char* name, std::span<const char* const> choices, int defaultIndex)
{
    return { id, name, ParamKind::choice, 0.0f, (float) choices.size() - 1.0f, 1.0f, 1.0f, (float) defaultIndex, "", choices };
}

/** Unique, non-empty IDs; every range rising with a positive step and skew, every default inside
    it; switches off or on; choices of two names at least, with a default among them. Meant for
    a static_assert. */
constexpr bool isValidTable (std::span<const ParamSpec> table)
{
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto& p = table[i];
        const std::string_view id (p.id);
        if (id.empty())
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (id == std::string_view (table[j].id))
                return false;

        switch (p.kind)
        {
            case ParamKind::real:
                if (! (p.start < p.end && p.step > 0.0f && p.skew > 0.0f && p.start <= p.defaultValue
                       && p.defaultValue <= p.end && p.choices.empty()))
                    return false;
                break;
            case ParamKind::toggle:
                if (p.defaultValue != 0.0f && p.defaultValue != 1.0f)
                    return false;
                break;
            case ParamKind::choice:
                if (p.choices.size() < 2 || p.defaultValue < 0.0f || p.defaultValue >= (float) p.choices.size()
                    || p.defaultValue != (float) (int) p.defaultValue)
                    return false;
                break;
        }
    }
    return true;
}

/** The range the host parameter of a row has (a switch's 0 .. 1, a choice's 0 .. count - 1). */
juce::NormalisableRange<float> rangeOf (const ParamSpec& spec);

/** The layout of a table, in its order, every ID with version hint 1. */
ParameterLayout createLayout (std::span<const ParamSpec> table);

/** The raw value the engine reads for an ID of the state's layout. */
std::atomic<float>* rawValueOf (juce::AudioProcessorValueTreeState& state, const char* id);

namespace param
{
/** A handle's value as the chain reads it once per chunk (a plain relaxed read). */
inline float read (const std::atomic<float>* p) noexcept { return p->load (std::memory_order_relaxed); }
/** A switch is on above 0.5. */
inline bool on (const std::atomic<float>* p) noexcept { return read (p) > 0.5f; }
} // namespace param
} // namespace ambrelo

//==============================================================================
// A plug-in writes its rows once, as a list macro whose every row is (id, kind, the kind's
// arguments after the id), and declares its table from it:
//
//     #define AMBRELO_TOM_PARAMETERS(row) row (input, floatParam, "Input", -24.0f, ...) row (eqOn, boolParam, "EQ", true)
//     AMBRELO_PARAMETER_TABLE (TomParams, AMBRELO_TOM_PARAMETERS);
//
// TomParams then holds the constexpr `table` of the rows and the `layout()` built from it, and,
// constructed on the processor's value-tree state, one handle per row named after its ID
// (`std::atomic<float>* const input`) to the raw value the chain reads.
#define AMBRELO_PARAMETER_ROW(id, kind, ...) ::ambrelo::kind (#id, __VA_ARGS__),
#define AMBRELO_PARAMETER_HANDLE(id, kind, ...) std::atomic<float>* const id = ::ambrelo::rawValueOf (state, #id);

#define AMBRELO_PARAMETER_TABLE(Name, ROWS)                                                                  \
    struct Name                                                                                              \
    {                                                                                                        \
        static constexpr ::ambrelo::ParamSpec table[] { ROWS (AMBRELO_PARAMETER_ROW) };                      \
        static ::ambrelo::ParameterLayout layout() { return ::ambrelo::createLayout (table); }               \
                                                                                                             \
        explicit Name (juce::AudioProcessorValueTreeState& s) : state (s) {}                                \
                                                                                                             \
    private:                                                                                                 \
        juce::AudioProcessorValueTreeState& state; /* first: the handles below are looked up in it */       \
                                                                                                             \
    public:                                                                                                  \
        ROWS (AMBRELO_PARAMETER_HANDLE)                                                                      \
    };                                                                                                       \
    static_assert (::ambrelo::isValidTable (Name::table), #Name ": every ID once, every default in range")
