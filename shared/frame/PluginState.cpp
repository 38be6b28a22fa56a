#include "frame/PluginState.h"

#include "frame/Utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace ambrelo::state
{
namespace
{
    const juce::Identifier versio ("versio");
    const juce::Identifier param ("PARAM");
    const juce::Identifier idKey ("id");
    const juce::Identifier valueKey ("value");

    /** Every '&' opens one of the five predefined entities or a numeric character reference,
        each closed by ';': all the framework's writer emits. Other references make its parser
        expand them as markup, and some of those it never returns from. */
    bool entityReferencesAreSimple (const juce::String& text)
    {
        const std::string_view s (text.toRawUTF8());
        for (std::size_t i = s.find ('&'); i != std::string_view::npos; i = s.find ('&', i + 1))
        {
            const auto rest = s.substr (i + 1);
            bool simple = false;
            for (const std::string_view name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                simple = simple || rest.substr (0, name.size()) == name;
            if (! simple && rest.size() > 1 && rest[0] == '#')
            {
                const bool hex = rest[1] == 'x' || rest[1] == 'X';
                std::size_t j = hex ? 2 : 1, digits = 0;
                while (j < rest.size() && digits < 8
                       && (hex ? std::isxdigit ((unsigned char) rest[j]) : std::isdigit ((unsigned char) rest[j])))
                    ++j, ++digits;
                simple = digits > 0 && j < rest.size() && rest[j] == ';';
            }
            if (! simple)
                return false;
        }
        return true;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magic)
        return nullptr;

    // The stored length is trusted only as far as the blob reaches.
    const auto stored = juce::ByteOrder::littleEndianInt (bytes + 4);
    const int length = (int) std::min<juce::uint32> (stored, (juce::uint32) (sizeInBytes - 8));
    if (length <= 0)
        return nullptr;

    // Our own blobs are well-formed UTF-8; the framework's parser overruns its buffer on some
    // malformed text, so such a blob is not ours.
    if (! isWellFormedUtf8 (bytes + 8, (std::size_t) length))
        return nullptr;
    const auto text = juce::String::fromUTF8 (bytes + 8, length).trimEnd();
    // The framework's parser loops for ever on a processing instruction followed by text inside
    // an element; ours carry none but the declaration they start with.
    if (text.indexOf (1, "<?") >= 0 || ! entityReferencesAreSimple (text))
        return nullptr;
    juce::XmlDocument doc (text);
    auto xml = doc.getDocumentElement();
    if (xml == nullptr || doc.getLastParseError().isNotEmpty())
        return nullptr;

    // JUCE's parser accepts an element cut short at the end of the text: insist on its closing tag.
    const bool closed = text.endsWith ("</" + xml->getTagName() + ">")
                        || (xml->getNumChildElements() == 0 && text.endsWith ("/>"));
    return closed ? std::move (xml) : nullptr;
}

int versionOf (const juce::ValueTree& tree)
{
    return (int) tree.getProperty (versio, 1);
}

void stampStateVersion (juce::ValueTree& tree)
{
    tree.setProperty (versio, currentVersion, nullptr);
}

juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id)
{
    for (auto child : tree)
        if (child.hasType (param) && child.getProperty (idKey).toString() == id)
            return child;
    return {};
}

double paramValue (const juce::ValueTree& p, double fallback)
{
    return p.isValid() && p.hasProperty (valueKey) ? (double) p.getProperty (valueKey) : fallback;
}

void upgradeLegacyState (juce::ValueTree& tree, const juce::String& sqrtId, const juce::String& scaledId, float factor)
{
    const int version = versionOf (tree);
    if (version >= currentVersion)
        return;

    for (auto child : tree)
    {
        if (! child.hasType (param))
            continue;
        const auto id = child.getProperty (idKey).toString();

        if (version <= 1 && sqrtId.isNotEmpty() && id == sqrtId)
        {
            const double v = paramValue (child, 0.0);
            child.setProperty (valueKey, juce::jlimit (0.0, 100.0, 100.0 * std::sqrt (std::max (0.0, 0.025 * v))), nullptr);
        }
        if (version <= 2 && scaledId.isNotEmpty() && id == scaledId)
            child.setProperty (valueKey, juce::jlimit (0.0, 100.0, (double) factor * paramValue (child, 0.0)), nullptr);
    }
    stampStateVersion (tree);
}

void dropNonFiniteValues (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (child.hasType (param) && child.hasProperty (valueKey) && ! std::isfinite ((double) child.getProperty (valueKey)))
            tree.removeChild (i, nullptr);
    }
}

bool isReadableNumberText (const juce::String& text)
{
    // The same leading number the framework's reader takes: sign, digits, point, digits, exponent.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '+' || *p == '-')
        ++p;
    bool mantissa = false;
    for (bool point = false;; ++p)
    {
        if (p.isDigit())
            mantissa = true;
        else if (*p == '.' && ! point)
            point = true;
        else
            break;
    }
    if (! mantissa || (*p != 'e' && *p != 'E'))
        return true;
    ++p;
    if (*p == '+' || *p == '-')
        ++p;
    while (*p == '0')
        ++p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    return digits < 10;
}

void dropUnreadableNumbers (juce::ValueTree& tree)
{
    for (int i = tree.getNumProperties(); --i >= 0;)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        if (value.isString() && ! isReadableNumberText (value.toString()))
            tree.removeProperty (name, nullptr);
    }
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        const auto& value = child.getProperty (valueKey);
        if (child.hasType (param) && value.isString() && ! isReadableNumberText (value.toString()))
            tree.removeChild (i, nullptr);
        else
            dropUnreadableNumbers (child);
    }
}

void addMissingDefaults (juce::ValueTree& tree, const juce::AudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        auto entry = findParam (tree, ranged->getParameterID());
        if (entry.hasProperty (valueKey))
            continue;
        if (! entry.isValid())
        {
            entry = juce::ValueTree (param);
            entry.setProperty (idKey, ranged->getParameterID(), nullptr);
            tree.appendChild (entry, nullptr);
        }
        entry.setProperty (valueKey, ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
    }
}
} // namespace ambrelo::state
