/*
 * Holds the editors' colours as 0xAARRGGBB values. All are fully opaque (alpha FF), so drawing
 * code that needs a translucent shade derives it where it is used, as the card does with withAlpha
 * for its dot's halo. Being inline, each colour is one object shared by the source files that
 * include this header, not a copy in each.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The named colours every Ambrelo editor shares; the seven plug-ins must look alike. */
namespace palette
{
inline const juce::Colour paperLight { 0xFFF0E9D9 };
inline const juce::Colour paperDark { 0xFFE9E1CF };
inline const juce::Colour card { 0xFFF6F1E4 };
inline const juce::Colour cardEdge { 0xFFD3C8AE };
inline const juce::Colour controlTrack { 0xFFDBD0B6 };
inline const juce::Colour knobTrack { 0xFFC4B89B };
inline const juce::Colour ink { 0xFF17150F };
inline const juce::Colour inkSoft { 0xFF6D6552 };
inline const juce::Colour red { 0xFFC94F36 };
// Copies red, so the two change together; red has to stay declared above it.
inline const juce::Colour hot = red;
inline const juce::Colour blue { 0xFF2A7BB8 };
inline const juce::Colour green { 0xFF2C9159 };
inline const juce::Colour amber { 0xFFA8790E };
inline const juce::Colour violet { 0xFF6A55D6 };
inline const juce::Colour grey { 0xFF6B6455 };
inline const juce::Colour screen { 0xFF090C0F };
inline const juce::Colour screenUnlit { 0xFF16212A };
inline const juce::Colour neon { 0xFF62E9FF };
inline const juce::Colour meterOver { 0xFFFF6A4D };
inline const juce::Colour flagRed { 0xFFB31942 };
inline const juce::Colour flagBlue { 0xFF0A3161 };
inline const juce::Colour badgeTop { 0xFFEEECE7 };
inline const juce::Colour badgeBottom { 0xFFDCDAD4 };
inline const juce::Colour badgeEdge { 0xFFBDBAB1 };
inline const juce::Colour spaceTop { 0xFF0B3D91 };
inline const juce::Colour spaceBottom { 0xFF061A44 };
} // namespace palette
